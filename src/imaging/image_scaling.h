#pragma once

#include <QImage>
#include <QSize>

namespace tilora {

// Resizes RGB32 and premultiplied ARGB32 pictures on the calling thread alone: each axis is
// reduced by averaging the area every new pixel covers, or enlarged with a Catmull-Rom cubic (the
// export's kernel), pixel centres kept in place and the edges repeated. Unlike QImage::scaled it
// never hands work to Qt's shared threads, which the UI thread waits on for its own conversions.
// Other formats are converted first. Throws std::bad_alloc.
QImage scaledImage(const QImage& image, QSize size);

}  // namespace tilora
