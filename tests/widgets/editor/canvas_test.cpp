/*
 * Checks the page canvas in whole pixels, mostly through real pointer events, against rectangles
 * and flexes worked out by hand. CanvasFixture puts a layout into a model and shows it at a known
 * scale; the tests then look up tile widgets, gap strips and divider bands on the canvas. The
 * model works on the very nodes a test passes in, so the effect of a drag is read directly from
 * root->flexes. The last tests cover the guide lines, first as computed geometry and then as
 * painted pixels.
 */
#include <gtest/gtest.h>

#include <QCursor>

#include "support/model_setup.h"
#include "support/ui_test_support.h"
#include "widgets/controls/theme.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/guides_overlay.h"
#include "widgets/editor/split_divider.h"
#include "widgets/editor/tile_hit_registry.h"

namespace tilora {
namespace {

using namespace tilora::testing;

TileNodePtr tile(const std::string& id, PhotoPtr photo = nullptr) {
    return std::make_shared<TileNode>(id, std::move(photo));
}

// A page shown at exactly `scale` pixels per millimetre inside a plain window.
struct CanvasFixture {
    CanvasFixture(PaperFormat format, double scale, LayoutNodePtr layout) {
        model = std::make_shared<CollageModel>(format);
        setLayout(*model, std::move(layout));
        canvas = new CollageCanvas(model, &registry, {}, &window);
        // Rounded to whole pixels: 209 x 297 mm at scale 2 gives 418 x 594. The window is 20 px
        // larger each way, which leaves a 10-px margin around the canvas.
        canvas->setGeometry(10, 10, int(std::lround(format.widthMm() * scale)),
                            int(std::lround(format.heightMm() * scale)));
        showWindow(&window, QSize(canvas->width() + 20, canvas->height() + 20));
    }
    // Each linear node numbers its gaps from 0, so nested layouts need the node as well as the
    // index. Without a node the first band with that index is returned, and null if there is none.
    SplitDivider* divider(std::int64_t index = 0, const LinearNode* node = nullptr) const {
        for (auto* d : canvas->dividers()) {
            if (d->index() == index && (!node || d->node().get() == node))
                return d;
        }
        return nullptr;
    }

    QWidget window;
    TileHitRegistry registry;
    std::shared_ptr<CollageModel> model;
    CollageCanvas* canvas;
};

TEST(CollageCanvas, PageBoxIsTheLargestCentredRectOfTheAspect) {
    const PaperFormat a4 = PaperFormatRegistry::predefined()[4];
    // Guards the fixed index above: if the list of formats changes, the test stops here and not at
    // a puzzling size below.
    ASSERT_EQ(a4.name, "A4");
    // Here the width is the limit: 420 x 297 / 210 = 594 high, and the remaining 106 px are split
    // into 53 above and below.
    const QRectF box = CollageCanvas::pageBox(QRectF(0, 0, 420, 700), a4.aspectRatio());
    EXPECT_DOUBLE_EQ(box.width(), 420);
    EXPECT_DOUBLE_EQ(box.height(), 594);
    EXPECT_DOUBLE_EQ(box.top(), 53);
    // Now the height is the limit: the page is 420 wide, which leaves (1000 - 420) / 2 = 290 on
    // the left.
    const QRectF wide = CollageCanvas::pageBox(QRectF(0, 0, 1000, 594), a4.aspectRatio());
    EXPECT_DOUBLE_EQ(wide.height(), 594);
    EXPECT_DOUBLE_EQ(wide.left(), 290);
}

TEST(CollageCanvas, LaysOutFrameGapAndBandsByTheDivisionRule) {
    // 209 mm at scale 2: 418 px, 6-px frame, 406 px for the node, 6-px gap, 400 px shared 1:3.
    auto a = tile("a"), b = tile("b");
    auto root = std::make_shared<LinearNode>(Axis::horizontal, std::vector<LayoutNodePtr>{a, b},
                                             std::vector<double>{1, 3},
                                             std::vector<std::string>{"default"});
    CanvasFixture f(PaperFormatRegistry::custom(209, 297), 2.0, root);
    EXPECT_DOUBLE_EQ(f.canvas->scale(), 2.0);
    // The height is 594 less a 6-px frame at the top and bottom, 582. Tile a gets 400 x 1/4 = 100
    // px, the gap starts at 106 and tile b at 112.
    EXPECT_EQ(f.canvas->tileWidget(a.get())->geometry(), QRect(6, 6, 100, 582));
    EXPECT_EQ(f.canvas->tileWidget(b.get())->geometry(), QRect(112, 6, 300, 582));
    ASSERT_EQ(f.canvas->gapStrips().size(), 1u);
    EXPECT_EQ(f.canvas->gapStrips()[0].rect, QRect(106, 6, 6, 582));
    EXPECT_EQ(f.canvas->gapStrips()[0].color, QColor::fromRgba(0xFF1A1A1A));
    SplitDivider* band = f.divider();
    ASSERT_NE(band, nullptr);
    // 100 + 3 - 9 from the node's start at x = 6.
    EXPECT_EQ(band->geometry(), QRect(6 + 94, 6, 18, 582));
    // The length shared by the two children, without the gap. It is the basis for turning pointer
    // movement into flex.
    EXPECT_DOUBLE_EQ(band->mainExtent(), 400);
    EXPECT_EQ(band->cursor().shape(), Qt::SizeHorCursor);
}

TEST(CollageCanvas, DraggingADividerFollowsThePointerAndStopsAtTheLimit) {
    auto a = tile("a"), b = tile("b");
    auto root = std::make_shared<LinearNode>(Axis::horizontal, std::vector<LayoutNodePtr>{a, b},
                                             std::vector<double>{1, 3},
                                             std::vector<std::string>{"default"});
    CanvasFixture f(PaperFormatRegistry::custom(209, 297), 2.0, root);
    SplitDivider* band = f.divider();
    QPoint at = dragBy(band, QPoint(9, 300), QPoint(40, 0));  // from the middle of the band
    releaseInWindow(band, at);
    // The pair's flexes add up to 4 over 400 px, so 40 px are worth 0.4. What one child gains the
    // other loses, and the sum stays 4.
    EXPECT_NEAR(root->flexes[0], 1.4, 1e-9);
    EXPECT_NEAR(root->flexes[1], 2.6, 1e-9);
    EXPECT_TRUE(f.model->hasUnsavedChanges());
    EXPECT_FALSE(f.model->selectedDivider()) << "dragging does not select";

    // Far to the left: the left child stops at 5 % of the pair; moving back moves at once.
    band = f.divider();
    // The left child is 140 px wide and its limit is 5 % of 400, or 20 px, so the last 30 px of
    // this drag have no effect.
    at = dragBy(band, QPoint(9, 300), QPoint(-150, 0));
    EXPECT_NEAR(root->flexes[0], 0.2, 1e-9);
    EXPECT_NEAR(root->flexes[1], 3.8, 1e-9);
    moveInWindow(band, at + QPoint(20, 0));
    // 20 px back add 0.2 to the limit of 0.2. Measured from the original press, the child would be
    // at 10 px and still held at the limit, so the overshoot must be forgotten.
    EXPECT_NEAR(root->flexes[0], 0.4, 1e-9);
    releaseInWindow(band, at + QPoint(20, 0));
}

TEST(CollageCanvas, VerticalMovementOnAHorizontalGapIsIgnoredAndTapSelects) {
    auto a = tile("a"), b = tile("b");
    auto root = std::make_shared<LinearNode>(Axis::horizontal, std::vector<LayoutNodePtr>{a, b},
                                             std::vector<double>{1, 1},
                                             std::vector<std::string>{"default"});
    CanvasFixture f(PaperFormatRegistry::custom(209, 297), 2.0, root);
    SplitDivider* band = f.divider();
    // A press that travels 60 px is a drag, not a tap, so it selects nothing, even though no
    // movement along the gap's axis reaches the flexes.
    releaseInWindow(band, dragBy(band, QPoint(9, 100), QPoint(0, 60)));
    EXPECT_DOUBLE_EQ(root->flexes[0], 1.0);
    EXPECT_FALSE(f.model->selectedDivider());

    click(f.divider(), QPoint(9, 100));
    ASSERT_TRUE(f.model->selectedDivider());
    // The extra parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the comma inside the braces.
    EXPECT_TRUE((*f.model->selectedDivider() == DividerRef{root, 0}));
    EXPECT_EQ(f.canvas->gapStrips()[0].color, theme::primary);
    // A tap on a tile returns the gap to its class colour.
    click(f.canvas->tileWidget(a.get()), QPoint(50, 50));
    EXPECT_EQ(f.model->selectedTile(), a);
    EXPECT_EQ(f.canvas->gapStrips()[0].color, QColor::fromRgba(0xFF1A1A1A));
}

TEST(CollageCanvas, OuterBandsLieAboveInnerBandsAndTiles) {
    // Horizontal root [a, vertical [b, c]]: the inner horizontal gap's band ends at the outer
    // vertical gap, where the outer band must take the pointer.
    auto a = tile("a"), b = tile("b"), c = tile("c");
    auto inner = std::make_shared<LinearNode>(Axis::vertical, std::vector<LayoutNodePtr>{b, c},
                                              std::vector<double>{1, 1},
                                              std::vector<std::string>{"default"});
    auto root = std::make_shared<LinearNode>(Axis::horizontal, std::vector<LayoutNodePtr>{a, inner},
                                             std::vector<double>{1, 1},
                                             std::vector<std::string>{"default"});
    CanvasFixture f(PaperFormatRegistry::custom(209, 297), 2.0, root);
    SplitDivider* outer = f.divider(0, root.get());
    SplitDivider* innerBand = f.divider(0, inner.get());
    ASSERT_TRUE(outer && innerBand);
    EXPECT_EQ(innerBand->cursor().shape(), Qt::SizeVerCursor);
    const QPoint crossing = outer->geometry().center();
    // A point where both bands overlap. The outer band covers x = 200 to 217 and the inner node
    // starts at 212, so x = 216 lies in both.
    const QPoint where(outer->geometry().right() - 1, innerBand->geometry().center().y());
    EXPECT_EQ(f.canvas->childAt(where), outer);
    EXPECT_EQ(f.canvas->childAt(
                  QPoint(innerBand->geometry().center().x(), innerBand->geometry().center().y())),
              innerBand);
    // x = 201 is still inside tile a, which ends at 205, yet the band on top receives the pointer.
    EXPECT_EQ(f.canvas->childAt(QPoint(outer->geometry().left() + 1, 50)), outer)
        << "a band reaches into the neighbouring tile";
    (void)crossing;
}

TEST(CollageCanvas, WideGapIsOnlyCoveredInItsMiddle) {
    // A 20-mm class at scale 2 is 40 px wide; only the middle 18 px react.
    auto a = tile("a"), b = tile("b");
    auto root =
        std::make_shared<LinearNode>(Axis::horizontal, std::vector<LayoutNodePtr>{a, b},
                                     std::vector<double>{1, 1}, std::vector<std::string>{"wide"});
    auto model = std::make_shared<CollageModel>(PaperFormatRegistry::custom(209, 297));
    // The layout and the class it refers to are applied in one step, so the model is never given a
    // node with an unknown class id. The new class is added to those the model already has.
    setDocument(*model, [&](ProjectData& d) {
        d.layout = root;
        d.borderClasses.classes.push_back(
            std::make_shared<BorderClass>(BorderClass{"wide", "Wide", 20, 0xFF1565C0, true}));
    });
    QWidget window;
    TileHitRegistry registry;
    auto* canvas = new CollageCanvas(model, &registry, {}, &window);
    canvas->setGeometry(0, 0, 418, 594);
    showWindow(&window, QSize(418, 594));
    ASSERT_EQ(canvas->gapStrips().size(), 1u);
    const QRect gap = canvas->gapStrips()[0].rect;
    EXPECT_EQ(gap.width(), 40);
    const auto dividers = canvas->dividers();
    ASSERT_EQ(dividers.size(), 1u);
    EXPECT_EQ(dividers[0]->geometry().width(), 18);
    // Both widths are even, so the integer centres agree: the band starts (40 - 18) / 2 = 11 px
    // into the gap.
    EXPECT_EQ(dividers[0]->geometry().center().x(), gap.center().x());
    // 2 px into the gap is outside the band and outside both tiles, so the canvas has no child
    // there.
    EXPECT_EQ(canvas->childAt(QPoint(gap.left() + 2, 100)), nullptr);
}

TEST(CollageCanvas, SingleTileHasNoDividerAndFollowsRemoval) {
    auto a = tile("a"), b = tile("b");
    auto root = std::make_shared<LinearNode>(Axis::horizontal, std::vector<LayoutNodePtr>{a, b},
                                             std::vector<double>{1, 1},
                                             std::vector<std::string>{"default"});
    CanvasFixture f(PaperFormatRegistry::custom(209, 297), 2.0, root);
    f.model->removeTile(b);
    // Lets pending events run first, so that the widgets are compared after any update that waits
    // for the event loop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.canvas->dividers().empty());
    // With one child left there is no gap to subtract: the tile fills the page inside the frame,
    // 418 - 12 by 594 - 12.
    EXPECT_EQ(f.canvas->tileWidget(a.get())->geometry(), QRect(6, 6, 406, 582));
    // The local b still holds the removed tile, so its address remains valid as a key for the
    // lookup.
    EXPECT_EQ(f.canvas->tileWidget(b.get()), nullptr);
}

TEST(GuidesOverlay, ThirdsAtSixHundredByFourHundred) {
    const auto lines = GuidesOverlay::lines({GuideType::thirds}, QSizeF(600, 400));
    // The vertical lines come first, from left to right, followed by the horizontal ones from top
    // to bottom.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], QLineF(200, 0, 200, 400));
    EXPECT_EQ(lines[1], QLineF(400, 0, 400, 400));
    EXPECT_DOUBLE_EQ(lines[2].y1(), 400.0 / 3);
    EXPECT_DOUBLE_EQ(lines[3].y1(), 800.0 / 3);
    EXPECT_EQ(lines[2].x2(), 600);

    // Painted: the cyan core sits on x = 200, nothing between the lines.
    GuidesOverlay overlay;
    overlay.resize(600, 400);
    overlay.setGuides({GuideType::thirds});
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // render() paints into the image without the overlay being shown, so no window is needed. The
    // image has the overlay's size, which makes pixel and widget coordinates the same.
    overlay.render(&image);
    const QColor onLine = image.pixelColor(200, 50);
    EXPECT_LT(onLine.red(), 200) << "the line darkens white";
    // White has equal red and blue, so more blue than red can only come from the painted line.
    EXPECT_GT(onLine.blue(), onLine.red()) << "light cyan core";
    EXPECT_EQ(image.pixelColor(300, 50), QColor(Qt::white));
    // The overlay must let the pointer through, or it would take the clicks meant for the widgets
    // below it.
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(GuidesOverlay, AllKindsInOrderMeetAtTheCentre) {
    const auto lines = GuidesOverlay::lines(
        {GuideType::thirds, GuideType::cross, GuideType::crosshair}, QSizeF(300, 200));
    // Two diagonals, two centre lines and four thirds. Thirds are named first in the call but
    // don't come first in the result.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], QLineF(0, 0, 300, 200)) << "cross first, whatever the switching order";
    EXPECT_EQ(lines[2], QLineF(150, 0, 150, 200));
    QPointF meet;
    // A bounded intersection means that the point lies on both segments and not just on their
    // extensions.
    ASSERT_EQ(lines[0].intersects(lines[1], &meet), QLineF::BoundedIntersection);
    EXPECT_EQ(meet, QPointF(150, 100));
    EXPECT_TRUE(GuidesOverlay::lines({}, QSizeF(300, 200)).empty());
}

}  // namespace
}  // namespace tilora
