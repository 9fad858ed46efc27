#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace tilora {

// Writes a ZIP archive, in memory or in order to a sink (a file being written), every entry
// DEFLATE-compressed at level 1 with exact CRC and sizes in both headers, UTF-8 names, no data
// descriptors, extra fields or comments. ZIP64 records appear only when a size, an offset or the
// entry count no longer fits the classic fields. Entries compressed elsewhere (in the archive a
// project was opened from) can be taken over as they are stored.
class ZipWriter {
  public:
    // Takes the archive's bytes in order; throws when they cannot be written.
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;

    // An entry's data as another archive stores it: stored (0) or DEFLATE (8).
    struct Stored {
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
    };

    // The modification time of every entry, taken as local time. Without a sink the archive is
    // kept in memory and finish() returns it.
    explicit ZipWriter(std::time_t modified, Sink sink = {});
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const std::string& name, const std::uint8_t* data, std::size_t size);
    // An entry whose data is taken over as stored: copy(out) passes exactly
    // stored.compressedSize bytes to out, in order, and throws when they cannot be read whole
    // (or fail a check of its own). Throws ZipError when it passes another number of bytes.
    void addStored(const std::string& name, const Stored& stored,
                   const std::function<void(const Sink& out)>& copy);
    // Appends the central directory; the writer is spent afterwards. Returns the archive when it
    // was kept in memory, else nothing.
    std::vector<std::uint8_t> finish();

    // MS-DOS time (high 16 bits: date, low 16 bits: time) of a moment in local time, clamped to
    // the years the format can hold (1980 to 2107).
    static std::uint32_t dosDateTime(std::time_t moment);

  private:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;
    };

    void _deflate(const std::uint8_t* data, std::size_t size);
    // Writes the local header of an entry whose sizes are known and records the entry.
    void _header(const std::string& name, const Stored& stored);
    void _emit(const std::uint8_t* data, std::size_t size);

    Sink sink_;
    std::uint64_t written_ = 0;
    std::vector<std::uint8_t> out_;       // the archive, when there is no sink
    std::vector<std::uint8_t> deflated_;  // one entry's compressed data
    std::vector<Entry> entries_;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
    void* stream_ = nullptr;  // z_stream, reused across entries
};

}  // namespace tilora
