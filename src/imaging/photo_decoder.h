#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "imaging/color_profile.h"
#include "imaging/color_target.h"
#include "imaging/photo_image.h"
#include "models/collage_photo.h"

namespace tilora {

// Encoded bytes, owned by whoever calls.
using ByteSpan = std::span<const std::uint8_t>;

// What a photo's header tells without decoding its pixels.
struct PhotoProbe {
    bool jpeg = false;
    int jpegComponents = 0;  // 1 grey, 3 colour, 4 CMYK (or YCCK)
    // A 4-component JPEG with an APP14 "Adobe" marker: its inks are stored inverted (0 = full
    // ink), as Photoshop and libjpeg write them. Without the marker the values are plain inks.
    bool adobeInverted = false;
    std::int64_t width = 0;  // full size as stored, before the orientation tag
    std::int64_t height = 0;
    int orientation = 1;  // Exif 1..8
    // The colour profile the file carries (JPEG APP2, PNG iCCP, sRGB or gAMA + cHRM), when it
    // fits the picture's channels; none means sRGB, or for CMYK the default press profile.
    ColorProfilePtr profile;

    double orientedWidth() const;
    double orientedHeight() const;
};

// The one photo decoder of the program: the import's check, the thumbnails, the editor's pictures
// and the export all read photos through it, so they agree on the size, the orientation, the
// colours (every picture comes out converted from its own profile into the caller's target) and
// which photos are too large to decode at all.
class PhotoDecoder {
  public:
    // The one size rule: a photo whose full picture takes more than this at 4 bytes a pixel is
    // refused everywhere (a 108-megapixel photo still fits). Each reader gets it as its own limit;
    // the process-wide QImageReader limit is left alone. A decode also needs the memory to be
    // available now (MemoryBudget).
    static constexpr int kAllocationLimitMb = 2048;
    static bool withinAllocationLimit(std::int64_t width, std::int64_t height);

    // Throws ExportError when the bytes are no image this program can read.
    static PhotoProbe probe(const CollagePhoto& photo);
    // The same for bare bytes; none when they are no image this program can read.
    static std::optional<PhotoProbe> probeBytes(ByteSpan bytes);

    // The upright picture (orientation tag applied), at least `target` upright pixels along both
    // axes with the photo's aspect ratio, never larger than the photo; an empty target means the
    // full size. JPEGs are reduced while decoding (DCT scaling to 1/2, 1/4 or 1/8), the rest of a
    // reduction is an area average. Format_RGB32, or Format_ARGB32_Premultiplied with alpha. Null
    // when the bytes do not decode, break the size rule or the memory is not there. Any thread.
    static QImage decodeImage(ByteSpan bytes, QSize target, const ColorTarget& color = {});
    static QImage decodeImage(ByteSpan bytes, const PhotoProbe& probe, QSize target,
                              const ColorTarget& color = {});

    // The picture at `size`: reduced by area averaging, enlarged with a Catmull-Rom cubic (sharper
    // than bilinear, and what the export paints with). Null when the memory is not there.
    static QImage resized(const QImage& image, QSize size);

    // The upright picture for the raster export: at least 2 × minScale × the full size along
    // each axis (capped at the full size), so that the export's own filter does the last step.
    // JPEGs are reduced while decoding (DCT scaling). Throws ExportError.
    static QImage decode(const CollagePhoto& photo, const PhotoProbe& probe, double minScale,
                         const ColorTarget& color = {});

    // For the PDF: a JPEG the PDF can carry unchanged gets no pixels at all, only a pixel-less
    // surface of its full size that carries the file's bytes, so cairo embeds them unchanged;
    // everything else is decoded at full size, converted into `color` and embedded losslessly.
    // passJpegBytes false decodes JPEGs too (a print converted for one printer). Throws
    // ExportError.
    static std::unique_ptr<PhotoImage> forPdf(const CollagePhoto& photo, const PhotoProbe& probe,
                                              const ColorTarget& color = {},
                                              bool passJpegBytes = true);
    // Whether forPdf embeds this JPEG's bytes unchanged.
    static bool pdfTakesJpegBytes(const PhotoProbe& probe);
};

}  // namespace tilora
