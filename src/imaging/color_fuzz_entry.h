#pragma once

#include <cstddef>
#include <cstdint>

namespace tilora {

// One fuzzing input through everything that reads colour from untrusted bytes: as a photo (its
// JPEG APP2 profile, PNG iCCP, sRGB, gAMA and cHRM chunks, or what Qt's readers find), decoded
// small into sRGB and into Display P3 perceptually; and as a bare ICC profile, with a ramp of
// colours converted through it both ways. Never throws; returns 0 (libFuzzer's convention).
int fuzzColorInput(const std::uint8_t* data, std::size_t size);

}  // namespace tilora
