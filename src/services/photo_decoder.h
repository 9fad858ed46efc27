#pragma once

#include <cstdint>
#include <memory>

#include "models/collage_photo.h"
#include "services/photo_image.h"

namespace tilora {

// What a photo's header tells without decoding its pixels.
struct PhotoProbe {
    bool jpeg = false;
    int jpegComponents = 0;  // 1 grey, 3 colour, 4 CMYK
    std::int64_t width = 0;  // full size as stored, before the orientation tag
    std::int64_t height = 0;
    int orientation = 1;  // Exif 1..8

    double orientedWidth() const;
    double orientedHeight() const;
};

// Turns a photo's encoded bytes into something to paint. Reading the orientation tag the same
// way as the editor keeps the export and the screen showing the same picture.
class PhotoDecoder {
  public:
    // Throws ExportError when the bytes are no image this program can read.
    static PhotoProbe probe(const CollagePhoto& photo);

    // Pixels for the raster export: at least minScale × the full size along each axis (capped at
    // the full size). JPEGs are reduced while decoding (DCT scaling), which is far cheaper than
    // decoding everything and throwing most of it away. Throws ExportError.
    static std::unique_ptr<PhotoImage> decode(const CollagePhoto& photo, const PhotoProbe& probe,
                                              double minScale);

    // For the PDF: a JPEG gets no pixels at all, only a pixel-less surface of its full size that
    // carries the file's bytes, so cairo embeds them unchanged; other formats are decoded at full
    // size and embedded losslessly. Throws ExportError.
    static std::unique_ptr<PhotoImage> forPdf(const CollagePhoto& photo, const PhotoProbe& probe);

    // The DCT scale numerator (of 8) the raster export uses for minScale.
    static int jpegScaleNumerator(double minScale);
};

}  // namespace tilora
