#include "host/badge_placement.h"

#include <gtest/gtest.h>

#include "host/window_geometry.h"

namespace tilora {
namespace {

// Classic Windows 10 metrics at 100 %.
constexpr BadgeMetrics kMetrics96{96, 4, 4, 4, 23, 16, 36};
constexpr BadgeTextMeasure kText{40, 250, 15};

TEST(BadgePlacementTest, CentresOverTheTitleBarOfAWideWindow) {
    const auto box = placeBadge(kMetrics96, {100, 100, 1380, 820}, kText);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, (BadgeBox{567, 109, 346, 21}));
}

TEST(BadgePlacementTest, HidesWhenTheRoomBetweenTitleAndButtonsIsTooSmall) {
    // Limits 184 and 474 leave 290 pixels, less than the 346 the badge needs.
    EXPECT_FALSE(placeBadge(kMetrics96, {100, 100, 600, 820}, kText).has_value());
    // Exactly enough room: right limit - left limit == width still shows it, at the left limit.
    const int exactRight = 656;  // right limit 656 - 126 = 530 = 184 + 346
    const auto exact = placeBadge(kMetrics96, {100, 100, exactRight, 820}, kText);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->x, 184);
    EXPECT_FALSE(placeBadge(kMetrics96, {100, 100, exactRight - 1, 820}, kText).has_value());
}

TEST(BadgePlacementTest, ClampsToTheLimits) {
    struct Case {
        const char* name;
        BadgeTextMeasure text;
        ScreenRect window;
        int expectedX;
    };
    const Case cases[] = {
        // A wide title pushes the centred badge (x = 467) right to the left limit 84 + 500.
        {"wide title", {500, 250, 15}, {0, 0, 1280, 720}, 4 + 4 + 16 + 20 + 500},
        // A title that leaves the centre free keeps the badge centred.
        {"short title", {10, 250, 15}, {0, 0, 1280, 720}, 467},
    };
    for (const Case& c : cases) {
        const auto box = placeBadge(kMetrics96, c.window, c.text);
        ASSERT_TRUE(box.has_value()) << c.name;
        EXPECT_EQ(box->x, c.expectedX) << c.name;
    }

    // Caption buttons far wider than usual pull the right limit left of the centred badge's end.
    BadgeMetrics wideButtons = kMetrics96;
    wideButtons.captionButtonWidth = 200;
    const auto box = placeBadge(wideButtons, {0, 0, 1280, 720}, kText);
    ASSERT_TRUE(box.has_value());
    const int rightLimit = 1280 - 600 - 10 - 4 - 4;
    EXPECT_EQ(box->x + box->width, rightLimit);
    EXPECT_EQ(box->x, rightLimit - 346);
}

TEST(BadgePlacementTest, TruncatesCentringTowardZero) {
    // Odd remainders are dropped toward zero: on a window left of the screen origin, and for a
    // caption lower than the badge, where flooring would lift the badge one pixel higher.
    BadgeMetrics small = kMetrics96;
    small.captionHeight = 18;  // (18 - 21) / 2 == -1, not -2
    const auto box = placeBadge(small, {-1001, -50, 300, 400}, kText);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->x, -1001 + (1301 - 346) / 2);  // 955 / 2 == 477
    EXPECT_EQ(box->x, -524);
    EXPECT_EQ(box->y, -50 + 4 + 4 - 1);
}

TEST(BadgePlacementTest, ScalesMarginsAndGapWithTheDpi) {
    struct Case {
        int dpi;
        BadgeMargins margins;
    };
    // 24*120/96 = 30, 3*120/96 = 3.75 -> 4, 10*120/96 = 12.5 -> 13 (half rounds up);
    // 24*144/96 = 36, 3*144/96 = 4.5 -> 5, 10*144/96 = 15.
    const Case cases[] = {{96, {24, 3, 10}}, {120, {30, 4, 13}}, {144, {36, 5, 15}}};
    for (const Case& c : cases) {
        const BadgeMargins m = badgeMargins(c.dpi);
        EXPECT_EQ(m.horizontal, c.margins.horizontal) << c.dpi;
        EXPECT_EQ(m.vertical, c.margins.vertical) << c.dpi;
        EXPECT_EQ(m.gap, c.margins.gap) << c.dpi;
    }

    // At 144 DPI the whole placement follows: w = 375 + 4*36, h = 23 + 2*5.
    const BadgeMetrics m144{144, 6, 6, 6, 34, 24, 54};
    const auto box = placeBadge(m144, {0, 0, 1920, 1080}, {60, 375, 23});
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, (BadgeBox{(1920 - 519) / 2, 6 + 6 + (34 - 33) / 2, 519, 33}));

    // At 120 DPI the gap of 13 (not 12) decides whether the badge still fits.
    const BadgeMetrics m120{120, 5, 5, 5, 29, 20, 45};
    const BadgeTextMeasure t120{50, 313, 19};  // w = 313 + 120 = 433
    // right limit = R - 135 - 13 - 10, left limit = L + 10 + 20 + 26 + 50 = L + 106
    const int fits = 106 + 433 + 158;
    EXPECT_TRUE(placeBadge(m120, {0, 0, fits, 600}, t120).has_value());
    EXPECT_FALSE(placeBadge(m120, {0, 0, fits - 1, 600}, t120).has_value());
}

TEST(MulDivTest, MatchesWindowsSemantics) {
    struct Case {
        int a, b, c, expected;
    };
    const Case cases[] = {
        {24, 96, 96, 24},
        {3, 120, 96, 4},
        {10, 120, 96, 13},
        {5, 1, 2, 3},
        {-5, 1, 2, -3},
        {5, -1, 2, -3},
        {5, 1, -2, -3},
        {-5, -1, -2, -3},
        {7, 1, 3, 2},
        {8, 1, 3, 3},
        {1, 1, 0, -1},
        {0, 5, 7, 0},
        // The product needs 64 bits, the quotient fits.
        {2000000000, 3, 4, 1500000000},
        // The quotient does not fit in 32 bits.
        {2000000000, 2, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(WindowGeometryTest, ScalesOriginAndSizeByTheMonitorFactor) {
    struct Case {
        double scale;
        WindowGeometry expected;
    };
    const Case cases[] = {{1.0, {10, 10, 1280, 720}},
                          {1.5, {15, 15, 1920, 1080}},
                          {1.25, {12, 12, 1600, 900}},
                          {1.75, {17, 17, 2240, 1260}}};
    for (const Case& c : cases) {
        EXPECT_EQ(scaleWindowGeometry(10, 10, 1280, 720, c.scale), c.expected) << c.scale;
    }
}

}  // namespace
}  // namespace tilora
