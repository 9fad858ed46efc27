#pragma once

// Makes mutated archives worth reading: every entry's CRC-32 in the central directory is set to
// that of the content it describes. A mutation of project.json or of a photo's bytes would
// otherwise end at the CRC check nearly every time (the fuzzer cannot compute CRCs), and the code
// behind it would never see the mutated content. The check itself is covered by the tests.

#include <cstdint>
#include <vector>

namespace tilora::fuzz {

// Leaves the archive as it is where it cannot be read that far. Entries inflating to more than
// maxContent bytes keep their CRC.
void repairCrcs(std::vector<std::uint8_t>& archive, std::size_t maxContent = 64 << 20);

// Where TILORA_FUZZ_REPAIRED names a file, the input as the target reads it is written there, so
// a finding's reproducer for a test is the repaired bytes.
void keepRepaired(const std::vector<std::uint8_t>& archive);

}  // namespace tilora::fuzz
