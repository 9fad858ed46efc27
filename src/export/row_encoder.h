#pragma once

#include <cstdint>

namespace tilora {

// Encodes a page handed over in bands of rows, top to bottom, as cairo renders them: 32-bit
// native-endian premultiplied ARGB (cairo's ARGB32).
class RowEncoder {
  public:
    virtual ~RowEncoder() = default;
    virtual void writeRows(const std::uint8_t* data, int stride, int rows) = 0;
    // After the last row; throws on failure like writeRows.
    virtual void finish() = 0;

    // Premultiplied ARGB32 to straight 8-bit R, G, B (and A when withAlpha): the colour a PNG
    // stores, also for the JPEG, which drops alpha without compositing over anything.
    static void unpremultiplyRow(const std::uint8_t* argb, int width, std::uint8_t* out,
                                 bool withAlpha);
};

}  // namespace tilora
