/*
 * Works out which rectangle of a picture a tile shows, in picture coordinates. cropWindow turns
 * the cover scale and zoom into a visible length and an overflow per axis, shownAlignment picks
 * the fraction of that overflow to cut, and visibleRect turns the fractions into edges.
 * alignmentForZoom goes the other way, from a wanted window start to an alignment. The functions
 * share no state, so they can be called in any order.
 */
#include "models/crop_geometry.h"

#include <algorithm>
#include <cmath>

namespace tilora {

namespace {

double cropFiniteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// The visible length along one axis, and the room it has to move in.
struct CropSpan {
    double shown;
    double overflow;
};

// Where the window starts along one axis for alignment a, kept inside the picture.
double cropStart(const CropSpan& axis, double a) {
    return std::clamp(axis.overflow * cropFiniteOr(a, 0.5), 0.0, axis.overflow);
}

// The alignment that centres the window on c (a picture coordinate), as far as the picture allows.
double cropCentredOn(const CropSpan& axis, double c, double keep) {
    // Without overflow the window cannot move and the division below would be by zero, so the
    // caller's value stays.
    if (!(axis.overflow > 0))
        return keep;
    // The inverse of cropStart. With shown 100, overflow 300 and c 200 the window starts at 150,
    // which gives 0.5; c 20 would start at -30 and is clamped to 0.
    return std::clamp((c - axis.shown / 2) / axis.overflow, 0.0, 1.0);
}

bool cropWindow(double iw, double ih, double tw, double th, double zoom, CropSpan* x, CropSpan* y) {
    const double s = CropGeometry::coverScale(iw, ih, tw, th) * CropGeometry::usableZoom(zoom);
    if (!(s > 0) || !std::isfinite(s))
        return false;
    // A 400 x 300 picture in a 100 x 100 tile has the scale 1/3, so 300 x 300 shows and 100
    // overflows sideways. The min keeps rounding from making the overflow negative, which would be
    // an invalid upper bound for the clamp in cropStart.
    const double sw = std::min(tw / s, iw);
    const double sh = std::min(th / s, ih);
    *x = CropSpan{sw, iw - sw};
    *y = CropSpan{sh, ih - sh};
    return true;
}

}  // namespace

double CropGeometry::coverScale(double imageWidth, double imageHeight, double tileWidth,
                                double tileHeight) {
    // Written as negated comparisons so that NaN is turned away too.
    if (!(imageWidth > 0) || !(imageHeight > 0) || !(tileWidth > 0) || !(tileHeight > 0))
        return 0;
    return std::max(tileWidth / imageWidth, tileHeight / imageHeight);
}

double CropGeometry::usableZoom(double zoom) {
    // std::clamp would let NaN through, so it is caught first; infinities clamp to 1 or kMaxZoom.
    if (std::isnan(zoom))
        return 1.0;
    return std::clamp(zoom, 1.0, CollagePhoto::kMaxZoom);
}

Alignment CropGeometry::shownAlignment(double imageWidth, double imageHeight, double tileWidth,
                                       double tileHeight, const Framing& framing) {
    const Alignment own{cropFiniteOr(framing.alignment.x, 0.5),
                        cropFiniteOr(framing.alignment.y, 0.5)};
    CropSpan x{}, y{};
    if (!framing.followsFocus() ||
        !cropWindow(imageWidth, imageHeight, tileWidth, tileHeight, framing.zoom, &x, &y)) {
        return own;
    }
    const FocusBox f = framing.focus->clamped();
    return Alignment{cropCentredOn(x, (f.left + f.right) / 2 * imageWidth, own.x),
                     cropCentredOn(y, (f.top + f.bottom) / 2 * imageHeight, own.y)};
}

RectF CropGeometry::visibleRect(double imageWidth, double imageHeight, double tileWidth,
                                double tileHeight, const Framing& framing) {
    CropSpan x{}, y{};
    if (!cropWindow(imageWidth, imageHeight, tileWidth, tileHeight, framing.zoom, &x, &y))
        return RectF{};
    const Alignment a = shownAlignment(imageWidth, imageHeight, tileWidth, tileHeight, framing);
    const double left = cropStart(x, a.x);
    const double top = cropStart(y, a.y);
    return RectF{left, top, left + x.shown, top + y.shown};
}

Alignment CropGeometry::alignmentForZoom(double imageWidth, double imageHeight, double tileWidth,
                                         double tileHeight, const Framing& framing, double newZoom,
                                         double atX, double atY) {
    const Alignment before =
        shownAlignment(imageWidth, imageHeight, tileWidth, tileHeight, framing);
    const RectF now = visibleRect(imageWidth, imageHeight, tileWidth, tileHeight, framing);
    CropSpan x{}, y{};
    if (now.width() <= 0 || now.height() <= 0 ||
        !cropWindow(imageWidth, imageHeight, tileWidth, tileHeight, newZoom, &x, &y)) {
        return before;
    }
    const double fx = std::clamp(cropFiniteOr(atX, 0.5), 0.0, 1.0);
    const double fy = std::clamp(cropFiniteOr(atY, 0.5), 0.0, 1.0);
    // The picture point under the pointer, and where the new window must start to keep it there.
    const double px = now.left + fx * now.width();
    const double py = now.top + fy * now.height();
    auto align = [](const CropSpan& axis, double from, double keep) {
        return axis.overflow > 0 ? std::clamp(from / axis.overflow, 0.0, 1.0) : keep;
    };
    // Zooming a 400 x 400 picture from 1 to 2 in a square tile with the pointer at 0.25: px is
    // 100, the new window shows 200, so it starts at 100 - 50 = 50, and 50 / 200 gives 0.25.
    return Alignment{align(x, px - fx * x.shown, before.x), align(y, py - fy * y.shown, before.y)};
}

}  // namespace tilora
