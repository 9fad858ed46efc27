#pragma once

// What every fuzz target file provides besides its libFuzzer entry, and what its seeds are made
// with.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tilora::fuzz {

// Writes the inputs the target starts from into dir, which exists: small, valid ones that reach
// each path the target is about. Defined by each target; run by its NAME_seeds program.
void writeSeeds(const std::string& dir);

inline void saveSeed(const std::string& dir, const std::string& name,
                     const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tilora::fuzz
