#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tilora {

class ReadOnlyFile;
class ZipEntryStream;

// Reads a ZIP archive through its central directory (ZIP64 included), held in memory or read
// piece by piece from a file. Entries may be stored or deflated, with or without data
// descriptors. Every offset and size is checked against the archive; inflating stops at the size
// the directory claims, which must be reachable from the compressed size and fit into the memory
// the system can still hand out; every entry's CRC-32 is verified. Hostile input ends in a
// ZipError instead of a crash or an exhausted machine.
//
// There is no fixed cap on an entry: whatever our writer stores (a flat-colour bitmap compresses
// a thousandfold), the reader takes back as long as the machine has the memory for it.
class ZipReader {
  public:
    struct Entry {
        std::string name;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;
        // Its place in entries().
        std::size_t index = 0;
    };

    // Bytes the process may still allocate; injected by tests.
    using MemoryProbe = std::uint64_t (*)();

    static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

    // The archive must outlive the reader. Throws ZipError when no central directory can be read.
    ZipReader(const std::uint8_t* data, std::size_t size, MemoryProbe availableMemory = nullptr);
    // The archive in a file: only its directory is held; entries are read when asked for. Throws
    // ZipError as above, and what the file throws when it changes while it is read.
    explicit ZipReader(std::shared_ptr<const ReadOnlyFile> file,
                       MemoryProbe availableMemory = nullptr);
    ~ZipReader();

    const std::vector<Entry>& entries() const { return entries_; }
    // The first entry with exactly this name, or null.
    const Entry* find(std::string_view name) const;

    // The entry's content, its CRC checked. maxSize is a cap for callers that know better; the
    // memory available when the read starts always is one.
    std::vector<std::uint8_t> read(const Entry& entry, std::uint64_t maxSize = kNoLimit) const;
    // Where the entry's stored or compressed data starts in the archive. Throws when its header or
    // its data lie outside it.
    std::uint64_t dataOffset(const Entry& entry) const;
    // The same as a pointer into an archive held in memory; null for one read from a file.
    const std::uint8_t* rawData(const Entry& entry) const {
        return file_ ? nullptr : data_ + dataOffset(entry);
    }

    // The entry's content piece by piece, for readers that want its bytes in order and may stop
    // early; its size and CRC are checked once it has passed whole. An archive in memory must
    // outlive the stream; a file is kept open by it.
    std::unique_ptr<ZipEntryStream> stream(const Entry& entry) const;

    // Passes the entry's data to out exactly as the archive stores it (compressed or not), for a
    // writer that takes it over with its CRC and sizes. With checkContent the data is also
    // inflated on the way and its size and CRC compared, throwing ZipError once they differ (out
    // may have had part of it by then); without, a damaged entry is copied as it is. A file that
    // became too short fails as every read of it does.
    void copyStored(const Entry& entry,
                    const std::function<void(const std::uint8_t*, std::size_t)>& out,
                    bool checkContent) const;

    // The entry's whole content passed its CRC check since the archive was opened, and the file
    // it is read from has not been touched since: a copy of it needs no check of its own.
    bool trusted(const Entry& entry) const;
    // Takes every entry as checked: for an archive this process has just written and verified.
    void trustAll() const;

  private:
    void _checkReadable(const Entry& entry, std::uint64_t maxSize) const;
    void _readCentralDirectory();
    // The bytes [offset, offset + length), which must lie inside the archive: in place for an
    // archive in memory, else read into scratch.
    const std::uint8_t* _bytes(std::uint64_t offset, std::size_t length,
                               std::vector<std::uint8_t>& scratch) const;
    void _ensureMemory(const std::string& name, std::uint64_t bytes) const;

    const std::uint8_t* data_ = nullptr;
    std::shared_ptr<const ReadOnlyFile> file_;
    std::uint64_t size_ = 0;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> byName_;
    MemoryProbe availableMemory_;
    // Per entry: its content passed a CRC check (set from any reading thread).
    std::shared_ptr<std::atomic<bool>[]> verified_;
    // The flag of entry, shared with the flags of all others; null for an entry not of ours.
    std::shared_ptr<std::atomic<bool>> _verifiedFlag(const Entry& entry) const;
};

}  // namespace tilora
