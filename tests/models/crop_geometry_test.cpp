// The crop rule every view and export shares: cover, zoom, alignment, and the focus that the crop
// follows until the user sets it by hand.

#include "models/crop_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace tilora {
namespace {

// A 2:1 photo; its focus boxes near either edge, in the middle, and wider than a tall tile shows.
constexpr double kW = 4000;
constexpr double kH = 2000;
const FocusBox kNearLeft{0.02, 0.3, 0.12, 0.5};
const FocusBox kRightOfCentre{0.6, 0.2, 0.7, 0.4};
const FocusBox kAtRightEdge{0.9, 0.1, 0.98, 0.3};
const FocusBox kWide{0.1, 0.2, 0.9, 0.6};

Framing following(FocusBox focus, double zoom = 1.0) {
    Framing f;
    f.focus = focus;
    f.zoom = zoom;
    return f;
}

std::string str(const RectF& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

void expectRect(const RectF& got, const RectF& want) {
    EXPECT_NEAR(got.left, want.left, 1e-6) << str(got);
    EXPECT_NEAR(got.top, want.top, 1e-6) << str(got);
    EXPECT_NEAR(got.right, want.right, 1e-6) << str(got);
    EXPECT_NEAR(got.bottom, want.bottom, 1e-6) << str(got);
}

TEST(CropGeometry, FocusStaysInViewAndAsCentralAsTheTileAllows) {
    struct Case {
        const char* what;
        double tileWidth, tileHeight;
        FocusBox focus;
        double zoom;
        RectF shown;  // in the photo's pixels
    };
    const Case cases[] = {
        // Tall tile: 1000 × 2000 of the photo show, it moves sideways only.
        {"tall, face near the left edge", 100, 200, kNearLeft, 1, {0, 0, 1000, 2000}},
        {"tall, right of centre", 100, 200, kRightOfCentre, 1, {2100, 0, 3100, 2000}},
        {"tall, face at the right edge", 100, 200, kAtRightEdge, 1, {3000, 0, 4000, 2000}},
        {"tall, focus wider than the tile shows: its middle",
         100,
         200,
         kWide,
         1,
         {1500, 0, 2500, 2000}},
        // Square tile: 2000 × 2000.
        {"square, near the left edge", 100, 100, kNearLeft, 1, {0, 0, 2000, 2000}},
        {"square, right of centre", 100, 100, kRightOfCentre, 1, {1600, 0, 3600, 2000}},
        {"square, at the right edge", 100, 100, kAtRightEdge, 1, {2000, 0, 4000, 2000}},
        {"square, wide focus: its middle", 100, 100, kWide, 1, {1000, 0, 3000, 2000}},
        // Wide tile (4:1): the whole width, 1000 rows; it moves up and down only.
        {"wide, near the left edge", 400, 100, kNearLeft, 1, {0, 300, 4000, 1300}},
        {"wide, right of centre", 400, 100, kRightOfCentre, 1, {0, 100, 4000, 1100}},
        {"wide, near the top", 400, 100, kAtRightEdge, 1, {0, 0, 4000, 1000}},
        // The photo's own shape: nothing to move at zoom 1.
        {"own shape", 200, 100, kNearLeft, 1, {0, 0, 4000, 2000}},
        // Zoomed: both axes overflow, the focus is followed along both.
        {"tall at zoom 2, near the left edge", 100, 200, kNearLeft, 2, {30, 300, 530, 1300}},
        {"own shape at zoom 4, at the right edge",
         200,
         100,
         kAtRightEdge,
         4,
         {3000, 150, 4000, 650}},
        {"wide at zoom 2, focus taller than shown: its middle",
         400,
         100,
         kWide,
         2,
         {1000, 550, 3000, 1050}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Framing framing = following(c.focus, c.zoom);
        const RectF shown = CropGeometry::visibleRect(kW, kH, c.tileWidth, c.tileHeight, framing);
        expectRect(shown, c.shown);
        // The same at any scale of the picture: the editor's decoded copy, the export's full one.
        const RectF half =
            CropGeometry::visibleRect(kW / 2, kH / 2, c.tileWidth * 7, c.tileHeight * 7, framing);
        expectRect(half,
                   RectF{c.shown.left / 2, c.shown.top / 2, c.shown.right / 2, c.shown.bottom / 2});
        // A focus that fits is wholly in view.
        const double fw = (c.focus.right - c.focus.left) * kW;
        const double fh = (c.focus.bottom - c.focus.top) * kH;
        if (fw <= shown.width() && fh <= shown.height()) {
            EXPECT_LE(shown.left, c.focus.left * kW + 1e-9);
            EXPECT_GE(shown.right, c.focus.right * kW - 1e-9);
            EXPECT_LE(shown.top, c.focus.top * kH + 1e-9);
            EXPECT_GE(shown.bottom, c.focus.bottom * kH - 1e-9);
        }
    }
}

TEST(CropGeometry, HandCropWinsOverTheFocus) {
    Framing framing = following(kNearLeft);
    framing.alignment = {1.0, 0.5};
    EXPECT_EQ(CropGeometry::visibleRect(kW, kH, 100, 200, framing).left, 0.0)
        << "followed: the face at the left edge shows";
    framing.croppedByHand = true;
    expectRect(CropGeometry::visibleRect(kW, kH, 100, 200, framing), {3000, 0, 4000, 2000});
    EXPECT_EQ(CropGeometry::shownAlignment(kW, kH, 100, 200, framing), (Alignment{1.0, 0.5}));

    // Without a focus the alignment decides, as it always did.
    Framing plain;
    plain.alignment = {0.25, 0.5};
    expectRect(CropGeometry::visibleRect(kW, kH, 100, 200, plain), {750, 0, 1750, 2000});
}

TEST(CropGeometry, ZoomShowsTheCoveringPartEnlarged) {
    struct Case {
        double zoom;
        Alignment alignment;
        RectF shown;
    };
    // A 4000 × 3000 photo in a square tile: 3000 × 3000 show at zoom 1.
    const Case cases[] = {
        {1, {0.5, 0.5}, {500, 0, 3500, 3000}},
        {2, {0.5, 0.5}, {1250, 750, 2750, 2250}},
        {2, {0, 0}, {0, 0, 1500, 1500}},
        {2, {1, 1}, {2500, 1500, 4000, 3000}},
        {3, {0.5, 0.5}, {1500, 1000, 2500, 2000}},
        // Below 1 and beyond the bound are what a file may hold; the crop never leaves the photo.
        {0.25, {0.5, 0.5}, {500, 0, 3500, 3000}},
        {1e9,
         {0.5, 0.5},
         {2000 - 1500 / CollagePhoto::kMaxZoom, 1500 - 1500 / CollagePhoto::kMaxZoom,
          2000 + 1500 / CollagePhoto::kMaxZoom, 1500 + 1500 / CollagePhoto::kMaxZoom}},
        {std::numeric_limits<double>::quiet_NaN(), {0.5, 0.5}, {500, 0, 3500, 3000}},
        {2, {-3, 7}, {0, 1500, 1500, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        Framing framing;
        framing.zoom = c.zoom;
        framing.alignment = c.alignment;
        expectRect(CropGeometry::visibleRect(4000, 3000, 1000, 1000, framing), c.shown);
    }
    EXPECT_EQ(CropGeometry::visibleRect(4000, 3000, 0, 1000, Framing{}), RectF{});
    EXPECT_EQ(CropGeometry::visibleRect(0, 3000, 10, 10, Framing{}), RectF{});
}

TEST(CropGeometry, ZoomAroundAPointKeepsThatPointInPlace) {
    struct Case {
        double tileWidth, tileHeight;
        Framing start;
        double zoom;
        double atX, atY;
    };
    Framing followed = following(kNearLeft, 1.5);
    Framing byHand;
    byHand.alignment = {0.2, 0.5};
    byHand.zoom = 2;
    byHand.croppedByHand = true;
    const Case cases[] = {
        {200, 100, Framing{}, 2, 0.25, 0.5},  // the photo's own shape: no overflow yet
        {200, 100, Framing{}, 2, 0.9, 0.1},
        {100, 200, followed, 3, 0.5, 0.5},   // leaves the focus for the pointer
        {100, 200, byHand, 1.25, 0.3, 0.7},  // zooming out around a point
        {300, 100, byHand, 8, 0.6, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.atX) + ", " + std::to_string(c.atY));
        const RectF before = CropGeometry::visibleRect(kW, kH, c.tileWidth, c.tileHeight, c.start);
        Framing after = c.start;
        after.alignment = CropGeometry::alignmentForZoom(kW, kH, c.tileWidth, c.tileHeight, c.start,
                                                         c.zoom, c.atX, c.atY);
        after.zoom = c.zoom;
        after.croppedByHand = true;
        const RectF now = CropGeometry::visibleRect(kW, kH, c.tileWidth, c.tileHeight, after);
        EXPECT_NEAR(now.width(), before.width() * c.start.zoom / c.zoom, 1e-6);
        EXPECT_NEAR(before.left + c.atX * before.width(), now.left + c.atX * now.width(), 1e-6);
        EXPECT_NEAR(before.top + c.atY * before.height(), now.top + c.atY * now.height(), 1e-6);
    }

    // At a corner of the photo the point cannot stay: the crop stops at the photo's edge.
    Framing corner;
    corner.alignment = {0, 0};
    const Alignment a = CropGeometry::alignmentForZoom(kW, kH, 200, 100, corner, 2, 0, 0);
    EXPECT_EQ(a, (Alignment{0, 0}));
    const Alignment b = CropGeometry::alignmentForZoom(kW, kH, 200, 100, corner, 2, 1, 1);
    EXPECT_EQ(b, (Alignment{1, 1}));
}

TEST(CropGeometry, FocusBoxesFromFilesAreClampedIntoThePicture) {
    struct Case {
        FocusBox given;
        FocusBox clamped;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}},
        {{-0.5, -1, 1.5, 2}, {0, 0, 1, 1}},
        {{0.8, 0.9, 0.2, 0.1}, {0.2, 0.1, 0.8, 0.9}},
        {{-inf, nan, inf, nan}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.given.clamped(), c.clamped);

    // A box outside the picture still gives a crop inside it.
    const RectF shown =
        CropGeometry::visibleRect(kW, kH, 100, 200, following(FocusBox{5, 5, 9, 9}));
    expectRect(shown, {3000, 0, 4000, 2000});
}

}  // namespace
}  // namespace tilora
