/*
 * Works out how finely a photo prints in a tile, how much of it is cut away and how far it may be
 * enlarged. All of it assumes that the photo covers the tile: achievedDpi includes the photo's
 * zoom, zoomLimit multiplies that zoom back out, and cropFraction for a photo applies it on top of
 * the crop from the shapes alone.
 */
#include "layout/resolution_advisor.h"

#include <algorithm>
#include <cmath>

#include "models/crop_geometry.h"

namespace tilora {

const char* toString(PrintQuality quality) {
    switch (quality) {
        case PrintQuality::good:
            return "good";
        case PrintQuality::acceptable:
            return "acceptable";
        case PrintQuality::poor:
            break;
    }
    return "poor";
}

double ResolutionAdvisor::achievedDpi(const CollagePhoto& photo, double widthMm, double heightMm) {
    const double w = widthMm / 25.4;
    // The negated test also catches NaN, which w <= 0 would let through.
    if (!(w > 0))
        return 0;
    const double h = heightMm / 25.4;
    if (!(h > 0))
        return 0;
    // A photo of 3000 x 2000 pixels on 254 x 254 mm offers 300 and 200 dots per inch; the lower
    // one decides when covering, and a usable zoom of 2 halves it to 100.
    return std::min(static_cast<double>(photo.pixelWidth) / w,
                    static_cast<double>(photo.pixelHeight) / h) /
           CropGeometry::usableZoom(photo.zoom);
}

double ResolutionAdvisor::zoomLimit(const CollagePhoto& photo, double widthMm, double heightMm,
                                    double targetDpi) {
    const double atCover =
        achievedDpi(photo, widthMm, heightMm) * CropGeometry::usableZoom(photo.zoom);
    if (!(targetDpi > 0) || !(atCover > 0))
        return 1.0;
    // With 300 at cover and a target of 300 the floor is 100, giving 3 before usableZoom bounds
    // it.
    return CropGeometry::usableZoom(atCover / (targetDpi / 3));
}

double ResolutionAdvisor::cropFraction(const CollagePhoto& photo, double widthMm, double heightMm) {
    const bool known = photo.pixelWidth > 0 && photo.pixelHeight > 0;
    const double covered = cropFraction(
        known ? static_cast<double>(photo.pixelWidth) / static_cast<double>(photo.pixelHeight)
              : 1.0,
        widthMm, heightMm);
    // Enlarging shows 1 / zoom² of what covering shows.
    const double zoom = CropGeometry::usableZoom(photo.zoom);
    // If covering cuts 0.25, a zoom of 2 shows 0.75 / 4 = 0.1875, so 0.8125 is cut.
    return 1 - (1 - covered) / (zoom * zoom);
}

double ResolutionAdvisor::cropFraction(double photoAspect, double widthMm, double heightMm) {
    if (!(widthMm > 0) || !(heightMm > 0) || !(photoAspect > 0))
        return 1;
    // Covering scales the photo until both sides reach the tile; what shows is the tile's share
    // of the scaled photo.
    const double ratio = (widthMm / heightMm) / photoAspect;
    // Too wide and too narrow count alike: ratios 2 and 0.5 both keep half.
    const double kept = ratio < 1 ? ratio : 1 / ratio;
    return std::isfinite(kept) ? 1 - kept : 1;
}

PrintQuality ResolutionAdvisor::rate(double achievedDpi, double targetDpi) {
    // Without a target nothing can fall short, and the division below never sees zero.
    if (targetDpi <= 0)
        return PrintQuality::good;
    const double r = achievedDpi / targetDpi;
    if (r >= 1)
        return PrintQuality::good;
    if (r >= 0.5)
        return PrintQuality::acceptable;
    return PrintQuality::poor;
}

}  // namespace tilora
