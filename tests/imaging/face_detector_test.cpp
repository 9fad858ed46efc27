// The face search: which faces make the focus box, and what the detector finds in a real photo.

#include "imaging/face_detector.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <optional>
#include <vector>

namespace tilora {
namespace {

// A photo from Debian's python-matplotlib-data (a US Navy portrait in the public domain): one face,
// about x 160..370, y 140..330 of its 512 × 600 pixels.
constexpr const char* kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// A square face from its top left corner and its side, in pixels.
RectF face(double x, double y, double side) {
    return RectF{x, y, x + side, y + side};
}

TEST(FaceFocus, TheLargestGroupWithRoomForTheHeads) {
    struct Case {
        const char* what;
        std::vector<RectF> faces;
        std::optional<FocusBox> focus;  // in a 1000 × 500 picture
    };
    // Expected boxes are fractions of the picture. One face: left (600 - 15) / 1000 = 0.585, top
    // (200 - 40) / 500 = 0.32, bottom (300 + 15) / 500 = 0.63. The margins grow with the face:
    // side 80 gets 12 and 32, so the top is (100 - 32) / 500 = 0.136. Groups compare by summed
    // area: two of side 60 make 7200 and lose to 10000, two of side 80 make 12800 and win.
    const Case cases[] = {
        {"no faces", {}, std::nullopt},
        // 100 × 100: 15 each side, 40 above, 15 below.
        {"one face", {face(600, 200, 100)}, FocusBox{0.585, 0.32, 0.715, 0.63}},
        {"two faces side by side are one group",
         {face(100, 200, 100), face(250, 210, 100)},
         FocusBox{0.085, 0.32, 0.365, 0.65}},
        {"two groups: the one with more face area wins",
         {face(50, 100, 60), face(130, 100, 60), face(800, 200, 100)},
         FocusBox{0.785, 0.32, 0.915, 0.63}},
        {"two small faces together outweigh a larger one alone",
         {face(50, 100, 80), face(150, 100, 80), face(800, 200, 100)},
         FocusBox{0.038, 0.136, 0.242, 0.384}},
        {"a face far smaller than the largest is in the background",
         {face(600, 200, 100), face(720, 210, 20), face(750, 210, 20)},
         FocusBox{0.585, 0.32, 0.715, 0.63}},
        {"a face at the edge: the box stops at the picture's edge",
         {face(0, 0, 100)},
         FocusBox{0.0, 0.0, 0.115, 0.23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto focus = FaceDetector::focusOf(c.faces, 1000, 500);
        // After this both sides have a box or neither has, so one check of focus guards both
        // dereferences below.
        ASSERT_EQ(focus.has_value(), c.focus.has_value());
        if (!focus)
            continue;
        EXPECT_NEAR(focus->left, c.focus->left, 1e-9);
        EXPECT_NEAR(focus->top, c.focus->top, 1e-9);
        EXPECT_NEAR(focus->right, c.focus->right, 1e-9);
        EXPECT_NEAR(focus->bottom, c.focus->bottom, 1e-9);
    }
}

TEST(FaceSearch, FindsTheFaceOfAPortraitAtAnySize) {
    const QImage portrait(kPortrait);
    // The portrait is read from the system, not from the test's own data; without it the test
    // fails here instead of being skipped.
    ASSERT_FALSE(portrait.isNull()) << kPortrait << " (python-matplotlib-data)";
    for (int height : {300, 600, 1800}) {
        SCOPED_TRACE(height);
        const QImage picture = portrait.scaledToHeight(height, Qt::SmoothTransformation);
        // Scaling keeps the proportions, so one factor serves both axes: at height 300 it is 0.5
        // and the middle is expected at x 132.5, give or take 20.
        const double k = height / 600.0;
        const auto faces = FaceDetector::detect(picture);
        // A second, false find fails as well, and faces[0] needs the one entry.
        ASSERT_EQ(faces.size(), 1u);
        const RectF& f = faces[0];
        // The face's middle, in the picture's own pixels.
        EXPECT_NEAR((f.left + f.right) / 2, 265 * k, 40 * k);
        EXPECT_NEAR((f.top + f.bottom) / 2, 235 * k, 50 * k);
        // The face is about 210 pixels wide at the original size; the bounds leave room for how
        // tightly the detector frames it.
        EXPECT_GT(f.width(), 120 * k);
        EXPECT_LT(f.width(), 260 * k);
    }
}

TEST(FaceSearch, NoFacesInAPictureWithoutPeople) {
    QImage picture(900, 600, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x / 4, 100 + y / 6, ((x / 30 + y / 30) % 2) * 120));
    }
    // Smooth gradients under a checkerboard of 30-pixel squares give edges and contrast but no
    // face.
    EXPECT_TRUE(FaceDetector::detect(picture).empty());
    EXPECT_FALSE(FaceDetector::findFocus(picture).has_value());
    EXPECT_TRUE(FaceDetector::detect(QImage()).empty());
}

TEST(FaceSearch, AWidePhotoWithTheFaceAtOneEdge) {
    const QImage portrait(kPortrait);
    ASSERT_FALSE(portrait.isNull()) << kPortrait << " (python-matplotlib-data)";
    QImage wide(2400, 600, QImage::Format_RGB32);
    wide.fill(qRgb(120, 160, 200));
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // picture is searched.
    QPainter(&wide).drawImage(wide.width() - portrait.width(), 0, portrait);
    const auto focus = FaceDetector::findFocus(wide);
    ASSERT_TRUE(focus.has_value());
    // The portrait starts at 2400 - 512 = 1888, which puts the face's middle at 2153 / 2400, about
    // 0.897.
    const double faceX = (wide.width() - portrait.width() + 265.0) / wide.width();
    EXPECT_LT(focus->left, faceX);
    EXPECT_GT(focus->right, faceX);
    // Keeps the box tight: one spanning the whole width would also contain faceX.
    EXPECT_GT(focus->left, 0.8);
}

}  // namespace
}  // namespace tilora
