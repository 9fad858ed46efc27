#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tilora {

// Reads a ZIP archive held in memory through its central directory (ZIP64 included). Entries may
// be stored or deflated, with or without data descriptors. Every offset and size is checked
// against the buffer; inflating stops at the size the directory claims, which must be reachable
// from the compressed size and fit into the memory the system can still hand out; every entry's
// CRC-32 is verified. Hostile input ends in a ZipError instead of a crash or an exhausted machine.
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
    };

    // Bytes the process may still allocate; injected by tests.
    using MemoryProbe = std::uint64_t (*)();

    static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

    // The archive must outlive the reader. Throws ZipError when no central directory can be read.
    ZipReader(const std::uint8_t* data, std::size_t size, MemoryProbe availableMemory = nullptr);

    const std::vector<Entry>& entries() const { return entries_; }
    // The first entry with exactly this name, or null.
    const Entry* find(std::string_view name) const;

    // The entry's content, its CRC checked. maxSize is a cap for callers that know better; the
    // memory available when the read starts always is one.
    std::vector<std::uint8_t> read(const Entry& entry, std::uint64_t maxSize = kNoLimit) const;
    // Where the entry's stored or compressed data lies in the archive. Throws when outside it.
    const std::uint8_t* rawData(const Entry& entry) const { return data_ + _dataOffset(entry); }

    // A stored entry's content where it lies in the archive, its CRC checked: no copy. Null for
    // entries that are compressed (read() them). Throws like read().
    const std::uint8_t* storedData(const Entry& entry) const;

    // Inflates a deflated entry piece by piece, for a reader that wants its bytes in order and may
    // stop early (its CRC is checked by read(), which such readers have done once before).
    // read(out, max) returns up to max bytes, 0 at the end; it throws ZipError on damaged data.
    // The archive must outlive the function.
    std::function<std::size_t(std::uint8_t* out, std::size_t max)> inflater(
        const Entry& entry,
        std::function<void(const std::uint8_t* data, std::size_t size)> release = {}) const;

  private:
    void _checkReadable(const Entry& entry, std::uint64_t maxSize) const;
    void _readCentralDirectory();
    std::uint64_t _dataOffset(const Entry& entry) const;
    void _ensureMemory(const Entry& entry) const;
    void _checkCrc(const Entry& entry, const std::uint8_t* content, std::size_t size) const;

    const std::uint8_t* data_;
    std::size_t size_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> byName_;
    MemoryProbe availableMemory_;
};

}  // namespace tilora
