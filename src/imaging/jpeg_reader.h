#pragma once

#include <QImage>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "imaging/color_profile.h"
#include "imaging/color_target.h"

namespace tilora {

// A JPEG that does not read, in libjpeg's words; the caller says which photo it is.
class JpegReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A JPEG read whole, for the photo decoder: its header, and its picture at a DCT reduction with
// the colours converted as the rows arrive. Grey, colour, CMYK and YCCK files all come out as the
// same kind of picture, so every caller shows them alike.
class JpegReader {
  public:
    struct Header {
        std::int64_t width = 0;
        std::int64_t height = 0;
        int components = 0;  // 1 grey, 3 colour, 4 CMYK (or YCCK)
        // 4 components with an APP14 "Adobe" marker: the inks are stored inverted (0 = full ink).
        bool adobeInverted = false;
        ColorProfilePtr profile;  // APP2, when it fits the components
    };

    // The smallest DCT reduction, in eighths, that keeps at least `scale` of the full size.
    static int scaleNumerator(double scale);

    // Throws JpegReadError.
    static Header header(std::span<const std::uint8_t> bytes);

    // The picture at scaleNum/8 as Format_RGB32, converted from the file's profile (sRGB without
    // one; CMYK without one: the default press profile) into `color`. Throws JpegReadError.
    static QImage decode(std::span<const std::uint8_t> bytes, int scaleNum,
                         const ColorTarget& color);
};

}  // namespace tilora
