#pragma once

#include <QImage>
#include <memory>

#include "imaging/color_target.h"
#include "imaging/tile_resampler.h"
#include "models/collage_photo.h"

namespace tilora {

// Where the raster export gets a photo's rows from.
namespace photorows {

// The size of a JPEG decoded at num/8, upright (after its orientation tag).
struct ScaledSize {
    int width = 0;
    int height = 0;
};
ScaledSize jpegScaled(std::int64_t storedWidth, std::int64_t storedHeight, int orientation,
                      int scaleNum);

// Where the num/8 picture's first pixel starts in the full upright picture, in full pixels. A side
// that is no multiple of 8 ends in a block that reaches beyond the picture's edge (libjpeg repeats
// the edge into it), so the reduced picture covers a little more than the full one; turned by the
// orientation tag, that overhang may come first, and the reduced pixels start before 0.
struct Origin {
    double x = 0;
    double y = 0;
};
Origin jpegOrigin(std::int64_t storedWidth, std::int64_t storedHeight, int orientation,
                  int scaleNum);

// Whether a JPEG's rows can be decoded in the order the page needs them: only when its stored
// rows run top to bottom in the upright picture too.
bool streams(int orientation);

// The JPEG sources hand out rows converted into the colour target.

// Decodes a JPEG's rows as they are asked for, in increasing order, holding one row at a time.
// span: the upright, num/8-scaled pixels that will be asked for. Orientation 1 or 2 only.
std::unique_ptr<RowSource> streamJpeg(const CollagePhoto& photo, std::int64_t storedWidth,
                                      std::int64_t storedHeight, int orientation, int scaleNum,
                                      const SourceSpan& span, const ColorTarget& color = {});

// Decodes the span of a JPEG at num/8 at once into memory, turned upright; rows in any order.
std::unique_ptr<RowSource> bufferJpeg(const CollagePhoto& photo, std::int64_t storedWidth,
                                      std::int64_t storedHeight, int orientation, int scaleNum,
                                      const SourceSpan& span, const ColorTarget& color = {});

// The rows of an already decoded, upright QImage (RGB32 or premultiplied ARGB32) of a
// fullWidth × fullHeight picture, without copying them.
std::unique_ptr<RowSource> fromImage(QImage image, double fullWidth, double fullHeight);

}  // namespace photorows

}  // namespace tilora
