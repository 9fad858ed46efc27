#pragma once

#include "models/collage_photo.h"

namespace tilora {

enum class PrintQuality { good, acceptable, poor };

// The print resolutions the editor and the export offer, in dots per inch.
inline constexpr double kPrintDpiChoices[] = {150, 300, 600};

const char* toString(PrintQuality quality);

class ResolutionAdvisor {
  public:
    // The DPI a photo reaches when it covers a tile of widthMm x heightMm, enlarged by its zoom.
    static double achievedDpi(const CollagePhoto& photo, double widthMm, double heightMm);
    // The most a photo may be enlarged in a tile of widthMm x heightMm: until its pixels fall to a
    // third of the target resolution. At least 1 (covering never counts as too far), at most
    // CollagePhoto::kMaxZoom.
    static double zoomLimit(const CollagePhoto& photo, double widthMm, double heightMm,
                            double targetDpi);
    // The share of the photo's area cut away when it covers a tile of widthMm x heightMm, enlarged
    // by its zoom: 0 when the shapes agree at zoom 1, 1 for a tile without area. A photo of unknown
    // size counts as square.
    static double cropFraction(const CollagePhoto& photo, double widthMm, double heightMm);
    static double cropFraction(double photoAspect, double widthMm, double heightMm);
    // good from the target up, acceptable from half of it, poor below (and for NaN).
    static PrintQuality rate(double achievedDpi, double targetDpi);
};

}  // namespace tilora
