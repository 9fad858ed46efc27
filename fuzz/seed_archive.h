#pragma once

// Archives for seeds that our own writer never makes: stored entries (the export reads their
// bytes by position), data descriptors, ZIP64 fields and records, an archive comment. Other tools
// write such archives, and the reader takes them.

#include <cstdint>
#include <string>
#include <vector>

namespace tilora::fuzz {

struct SeedEntry {
    std::string name;
    std::vector<std::uint8_t> content;
    bool deflated = false;  // raw DEFLATE at level 9 instead of stored
};

struct SeedArchiveOptions {
    bool zip64 = false;           // sizes and offsets in ZIP64 extra fields, plus ZIP64 end records
    bool dataDescriptor = false;  // sizes and CRC after the data, zero in the local header
    std::string comment;
};

std::vector<std::uint8_t> seedArchive(const std::vector<SeedEntry>& entries,
                                      const SeedArchiveOptions& options = {});

}  // namespace tilora::fuzz
