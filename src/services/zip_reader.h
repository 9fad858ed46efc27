#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tilora {

// Reads a ZIP archive held in memory through its central directory (ZIP64 included). Entries may
// be stored or deflated, with or without data descriptors. Every offset and size is checked
// against the buffer, and inflating stops at the size the directory claims and at hard caps, so
// hostile input ends in a ZipError instead of a crash or an exhausted machine. CRCs are not
// verified.
class ZipReader {
  public:
    struct Entry {
        std::string name;
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;
    };

    // No single entry is inflated beyond this many bytes.
    static constexpr std::uint64_t kMaxEntrySize = std::uint64_t{1} << 30;

    // The archive must outlive the reader. Throws ZipError when no central directory can be read.
    ZipReader(const std::uint8_t* data, std::size_t size);

    const std::vector<Entry>& entries() const { return entries_; }
    // The first entry with exactly this name, or null.
    const Entry* find(std::string_view name) const;

    // The entry's content. maxSize lowers the per-entry cap for callers that know better. All reads
    // of one reader together stay below a budget tied to the archive size.
    std::vector<std::uint8_t> read(const Entry& entry, std::uint64_t maxSize = kMaxEntrySize);

  private:
    void _readCentralDirectory();
    std::uint64_t _dataOffset(const Entry& entry) const;

    const std::uint8_t* data_;
    std::size_t size_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> byName_;
    std::uint64_t inflatedBudget_;
};

}  // namespace tilora
