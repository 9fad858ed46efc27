/*
 * Tests the three steps that judge a photo in a tile of given millimetres: achievedDpi relates
 * pixels to printed size, cropFraction tells how much of the photo's area is lost when it covers
 * the tile, and rate sets a dpi against a target. Each is a table of cases run in a loop. Unusable
 * tile sizes map to the worst result, 0 dpi or a crop of 1, rather than to an infinite or NaN
 * value.
 */
#include "layout/resolution_advisor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tilora {
namespace {

CollagePhoto photo(std::int64_t width, std::int64_t height) {
    CollagePhoto p;
    p.pixelWidth = width;
    p.pixelHeight = height;
    return p;
}

TEST(ResolutionAdvisor, AchievedDpiIsTheSmallerAxis) {
    struct Case {
        std::int64_t pw, ph;
        double wMm, hMm;
        double dpi;
    };
    // Pixels divided by inches: 3000 / (254 / 25.4) = 300 and 2000 / (127 / 25.4) = 400, of which
    // the smaller counts. A side of zero or less, or a photo without pixels, gives 0.
    for (const Case& c : {
             Case{3000, 2000, 254, 127, 300},  // 300 across, 400 down
             Case{3000, 2000, 508, 254, 150},
             Case{2000, 3000, 254, 127, 200},
             Case{3000, 2000, 0, 127, 0},
             Case{3000, 2000, 254, 0, 0},
             Case{3000, 2000, -10, 127, 0},
             Case{0, 0, 254, 127, 0},
             // Photo sizes are 64-bit.
             Case{10000000000, 10000000000, 25400, 25400, 10000000},
         }) {
        EXPECT_NEAR(ResolutionAdvisor::achievedDpi(photo(c.pw, c.ph), c.wMm, c.hMm), c.dpi, 1e-9)
            << c.pw << "x" << c.ph << " in " << c.wMm << "x" << c.hMm;
    }
}

TEST(ResolutionAdvisor, CropFractionIsTheAreaTheCoverRuleCutsAway) {
    struct Case {
        std::int64_t pw, ph;
        double wMm, hMm;
        double crop;
    };
    // The kept share is the smaller aspect ratio over the larger. A 3:1 photo in a 100 x 150 tile
    // keeps (2/3) / 3 = 2/9 and loses 7/9.
    for (const Case& c : {
             Case{3000, 2000, 150, 100, 0},
             Case{3000, 2000, 30, 20, 0},          // the size does not matter, only the shape
             Case{3000, 2000, 100, 100, 1.0 / 3},  // a third of the width goes
             Case{2000, 3000, 100, 100, 1.0 / 3},  // a third of the height goes
             Case{3000, 1000, 100, 150, 1 - (100.0 / 150) / 3},
             Case{1000, 1000, 300, 100, 2.0 / 3},
             Case{0, 0, 100, 100, 0},  // unknown size: square
             Case{0, 0, 200, 100, 0.5},
             Case{3000, 2000, 0, 100, 1},
             Case{3000, 2000, 100, -1, 1},
             Case{3000, 2000, std::numeric_limits<double>::quiet_NaN(), 100, 1},
         }) {
        EXPECT_NEAR(ResolutionAdvisor::cropFraction(photo(c.pw, c.ph), c.wMm, c.hMm), c.crop, 1e-12)
            << c.pw << "x" << c.ph << " in " << c.wMm << "x" << c.hMm;
    }
}

TEST(ResolutionAdvisor, Rating) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CollagePhoto p = photo(3000, 2000);
    struct Case {
        double achieved;
        double target;
        PrintQuality expected;
    };
    // Reaching the target is good and reaching half of it acceptable: 150 passes against 300 but
    // fails against 301, whose half is 150.5. A target of zero or less counts as met, even at 0
    // dpi, while a NaN result ends as poor.
    for (const Case& c : {
             Case{ResolutionAdvisor::achievedDpi(p, 254, 127), 300, PrintQuality::good},
             Case{ResolutionAdvisor::achievedDpi(p, 254, 127), 600, PrintQuality::acceptable},
             Case{ResolutionAdvisor::achievedDpi(p, 508, 254), 300, PrintQuality::acceptable},
             Case{ResolutionAdvisor::achievedDpi(p, 508, 254), 301, PrintQuality::poor},
             Case{ResolutionAdvisor::achievedDpi(p, 0, 254), 150, PrintQuality::poor},
             Case{ResolutionAdvisor::achievedDpi(p, 508, 254), 0, PrintQuality::good},
             Case{0, 0, PrintQuality::good},
             Case{0, -1, PrintQuality::good},
             Case{299.999, 300, PrintQuality::acceptable},
             Case{149.999, 300, PrintQuality::poor},
             Case{nan, 300, PrintQuality::poor},
         }) {
        EXPECT_EQ(ResolutionAdvisor::rate(c.achieved, c.target), c.expected)
            << c.achieved << " against " << c.target;
    }
}

}  // namespace
}  // namespace tilora
