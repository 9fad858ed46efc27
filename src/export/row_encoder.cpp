/*
 * Converts a row of premultiplied pixels to straight colour bytes by dividing each channel by its
 * alpha.
 */
#include "export/row_encoder.h"

#include <cstring>

namespace tilora {

void RowEncoder::unpremultiplyRow(const std::uint8_t* argb, int width, std::uint8_t* out,
                                  bool withAlpha) {
    const auto* px = reinterpret_cast<const std::uint32_t*>(argb);
    for (int x = 0; x < width; ++x) {
        std::uint32_t p;
        // The whole word is read in native byte order, so the shifts below find alpha in the top
        // byte on any machine.
        std::memcpy(&p, px + x, sizeof p);
        const std::uint32_t a = p >> 24;
        std::uint32_t r = (p >> 16) & 0xFF;
        std::uint32_t g = (p >> 8) & 0xFF;
        std::uint32_t b = p & 0xFF;
        if (a != 255) {
            if (a == 0) {
                r = g = b = 0;
            } else {
                // Adding a / 2 rounds to nearest: r = 64 at a = 128 gives 16384 / 128 = 128.
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
                // A channel larger than its alpha would exceed 255 and wrap in the byte cast.
                r = r > 255 ? 255 : r;
                g = g > 255 ? 255 : g;
                b = b > 255 ? 255 : b;
            }
        }
        *out++ = static_cast<std::uint8_t>(r);
        *out++ = static_cast<std::uint8_t>(g);
        *out++ = static_cast<std::uint8_t>(b);
        if (withAlpha)
            *out++ = static_cast<std::uint8_t>(a);
    }
}

}  // namespace tilora
