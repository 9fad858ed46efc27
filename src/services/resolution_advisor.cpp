/*
 * Computes the print density a photo reaches at a given size and grades it against a target.
 */
#include "services/resolution_advisor.h"

#include <algorithm>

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
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(w > 0))
        return 0;
    const double h = heightMm / 25.4;
    if (!(h > 0))
        return 0;
    // The weaker axis decides: 3000 x 1000 pixels on 254 x 254 mm gives min(300, 100) = 100.
    return std::min(static_cast<double>(photo.pixelWidth) / w,
                    static_cast<double>(photo.pixelHeight) / h);
}

PrintQuality ResolutionAdvisor::rate(double achievedDpi, double targetDpi) {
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
