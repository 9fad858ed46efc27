#pragma once

#include <cstdint>
#include <span>

#include "imaging/color_profile.h"

namespace tilora {

// The colour description a photo file carries, read from its bytes without decoding pixels.
class EmbeddedProfile {
  public:
    // A PNG's iCCP profile, else its sRGB chunk, else gAMA with cHRM (sRGB's primaries and white
    // when cHRM is missing): the order the PNG standard gives them. Null when the PNG has none of
    // them, or they are unusable, or the bytes are no PNG, and (as libpng has it) when its iCCP
    // profile is of another colour space than the picture's channels (grey for grey pictures, RGB
    // for the rest): then none of its colour chunks counts.
    static ColorProfilePtr ofPng(std::span<const std::uint8_t> bytes);

    // The profile of a picture with `components` channels (1 grey, 3 RGB, 4 CMYK) from the ICC
    // bytes its file carries: null when there are none or they do not describe such pictures.
    static ColorProfilePtr forComponents(std::span<const std::uint8_t> icc, int components);
};

}  // namespace tilora
