// Embedded colour profiles and the conversion through them: the bytes as a photo that may carry
// a profile (JPEG APP2, PNG iCCP, sRGB, gAMA and cHRM) and as a bare ICC profile.
#include <QColorSpace>
#include <QImage>
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"
#include "imaging/color_fuzz_entry.h"
#include "imaging/color_profile.h"
#include "seed_photos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tilora::fuzzColorInput(data, size);
}

namespace tilora::fuzz {

void writeSeeds(const std::string& dir) {
    // Bare profiles: matrix-and-curve RGB ones we build, and a press CMYK one where installed.
    saveSeed(dir, "srgb.icc", ColorProfile::srgb()->icc());
    saveSeed(dir, "display-p3.icc", ColorProfile::displayP3()->icc());
    saveSeed(dir, "adobe-rgb.icc", ColorProfile::adobeRgb()->icc());
    if (const ColorProfilePtr press = ColorProfile::defaultPress())
        saveSeed(dir, "press-cmyk.icc", press->icc());
    // Photos that carry colour information in their own ways.
    const QImage picture = seedPicture(24, 16);
    saveSeed(dir, "plain.jpg", seedJpeg(picture));
    saveSeed(dir, "cmyk.jpg", seedJpeg(picture, {.components = 4}));
    saveSeed(dir, "plain.png", seedEncoded(picture, "png"));
    QImage p3 = picture;
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    saveSeed(dir, "display-p3.png", seedEncoded(p3, "png"));
}

}  // namespace tilora::fuzz
