#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace tilora {

// Writes a ZIP archive in memory, every entry DEFLATE-compressed at level 1 with exact CRC and
// sizes in both headers, UTF-8 names, no data descriptors, extra fields or comments. ZIP64 records
// appear only when a size, an offset or the entry count no longer fits the classic fields.
class ZipWriter {
  public:
    // The modification time of every entry, taken as local time.
    explicit ZipWriter(std::time_t modified);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const std::string& name, const std::uint8_t* data, std::size_t size);
    // Appends the central directory and returns the archive; the writer is spent afterwards.
    std::vector<std::uint8_t> finish();

    // MS-DOS time (high 16 bits: date, low 16 bits: time) of a moment in local time, clamped to
    // the years the format can hold (1980 to 2107).
    static std::uint32_t dosDateTime(std::time_t moment);

  private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;
    };

    void _deflate(const std::uint8_t* data, std::size_t size);

    std::vector<std::uint8_t> out_;
    std::vector<Entry> entries_;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
    void* stream_ = nullptr;  // z_stream, reused across entries
};

}  // namespace tilora
