#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "support/model_setup.h"
#include "support/ui_test_support.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/collage_tile.h"
#include "widgets/editor/editor_body.h"
#include "widgets/editor/page_viewport.h"
#include "widgets/editor/tile_hit_registry.h"

namespace tilora {
namespace {

using namespace tilora::testing;

// The page's point under a view point, in fractions of the page.
QPointF pagePointAt(const QRectF& page, QPointF at) {
    return {(at.x() - page.left()) / page.width(), (at.y() - page.top()) / page.height()};
}

// A page larger than the view along an axis covers it there; a smaller one is centred.
void expectPlaced(const PageViewport& viewport) {
    const QRectF page = viewport.page();
    const QSizeF view = viewport.view();
    if (page.width() > view.width()) {
        EXPECT_LE(page.left(), 1e-9);
        EXPECT_GE(page.right(), view.width() - 1e-9);
    } else {
        EXPECT_NEAR(page.center().x(), view.width() / 2, 1e-9);
    }
    if (page.height() > view.height()) {
        EXPECT_LE(page.top(), 1e-9);
        EXPECT_GE(page.bottom(), view.height() - 1e-9);
    } else {
        EXPECT_NEAR(page.center().y(), view.height() / 2, 1e-9);
    }
}

TEST(PageViewport, ZoomingKeepsThePagePointUnderTheAnchor) {
    struct Case {
        double zoom;
        QPointF anchor;
    };
    // Inside the page, at its corners, and zooming out again from a zoomed page.
    const Case cases[] = {{2, {400, 300}}, {3, {200, 100}}, {1.5, {620, 560}},
                          {8, {300, 40}},  {4, {100, 500}}, {2.5, {500, 250}}};
    PageViewport viewport;
    viewport.setView(QSizeF(800, 600), 210.0 / 297.0);
    const QRectF fitted = viewport.page();
    EXPECT_NEAR(fitted.height(), 600 - 2 * PageViewport::kMargin, 1e-9);
    int keptAcross = 0;
    int keptDown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        const QPointF before = pagePointAt(viewport.page(), c.anchor);
        viewport.zoomAt(c.zoom, c.anchor);
        EXPECT_DOUBLE_EQ(viewport.zoom(), c.zoom);
        EXPECT_NEAR(viewport.page().width(), fitted.width() * c.zoom, 1e-9);
        const QPointF after = pagePointAt(viewport.page(), c.anchor);
        // Where the covering rule allows: a page narrower than the view is centred, and one
        // pushed against its edge stays there.
        const QRectF page = viewport.page();
        if (page.left() < -1e-9 && page.right() > 800 + 1e-9) {
            EXPECT_NEAR(after.x(), before.x(), 1e-9);
            ++keptAcross;
        }
        if (page.top() < -1e-9 && page.bottom() > 600 + 1e-9) {
            EXPECT_NEAR(after.y(), before.y(), 1e-9);
            ++keptDown;
        }
        expectPlaced(viewport);
    }
    // The table reaches both rules on both axes.
    EXPECT_GE(keptAcross, 2);
    EXPECT_GE(keptDown, 3);
    viewport.fit();
    EXPECT_EQ(viewport.page(), fitted);
}

TEST(PageViewport, PansNoFurtherThanThePageAndKeepsItsLimits) {
    PageViewport viewport;
    viewport.setView(QSizeF(800, 600), 210.0 / 297.0);
    viewport.zoomAt(3, QPointF(400, 300));
    for (const QPointF delta : {QPointF(5000, 0), QPointF(-5000, 0), QPointF(0, 5000),
                                QPointF(0, -5000), QPointF(37, -12)}) {
        viewport.panBy(delta);
        expectPlaced(viewport);
    }
    viewport.panBy(QPointF(-5000, -5000));
    EXPECT_NEAR(viewport.page().right(), 800, 1e-9);
    EXPECT_NEAR(viewport.page().bottom(), 600, 1e-9);
    // A larger view keeps the page point at its centre.
    const QPointF centre = pagePointAt(viewport.page(), QPointF(400, 300));
    viewport.setView(QSizeF(1000, 800), 210.0 / 297.0);
    EXPECT_DOUBLE_EQ(viewport.zoom(), 3);
    const QRectF page = viewport.page();
    EXPECT_NEAR(pagePointAt(page, QPointF(500, 400)).x(), centre.x(), 1e-9);
    EXPECT_NEAR(pagePointAt(page, QPointF(500, 400)).y(), centre.y(), 1e-9);
    expectPlaced(viewport);

    viewport.zoomAt(0.2, QPointF(10, 10));
    EXPECT_DOUBLE_EQ(viewport.zoom(), 1) << "never smaller than fitted";
    viewport.zoomAt(1000, QPointF(10, 10));
    EXPECT_DOUBLE_EQ(viewport.zoom(), PageViewport::kMaxZoom);
    // The real size: 210 mm at 4 px/mm is 840 px.
    viewport.fit();
    const double zoom = viewport.zoomForScale(210, 4);
    viewport.zoomAt(zoom, QPointF(500, 400));
    EXPECT_NEAR(viewport.page().width(), 840, 1e-9);
}

// The page's far edges scroll clear of the scroll bars; a bar takes its room only where the page
// is longer than the view across it.
TEST(PageViewport, ScrollBarsLeaveThePageEdgesInSight) {
    PageViewport viewport;
    viewport.setScrollBarThickness(15);
    viewport.setView(QSizeF(800, 600), 210.0 / 297.0);
    EXPECT_EQ(viewport.shown(), QSizeF(800, 600)) << "a fitted page needs no bar";
    viewport.zoomAt(1.5, QPointF(400, 300));
    ASSERT_GT(viewport.page().height(), 600);
    ASSERT_LT(viewport.page().width(), 785);
    EXPECT_EQ(viewport.shown(), QSizeF(785, 600)) << "taller only: the bar down the right";
    viewport.zoomAt(3, QPointF(400, 300));
    EXPECT_EQ(viewport.shown(), QSizeF(785, 585));
    viewport.panBy(QPointF(-5000, -5000));
    EXPECT_NEAR(viewport.page().right(), 785, 1e-9);
    EXPECT_NEAR(viewport.page().bottom(), 585, 1e-9);
    viewport.panBy(QPointF(5000, 5000));
    EXPECT_NEAR(viewport.page().left(), 0, 1e-9);
    EXPECT_NEAR(viewport.page().top(), 0, 1e-9);
}

// An A4 page of a small tile beside a large one in the editor's body.
struct BodyFixture {
    BodyFixture() {
        small = std::make_shared<TileNode>("small", makePhoto("p1", 4000, 3000));
        large = std::make_shared<TileNode>("large", makePhoto("p2", 4000, 3000));
        auto root = std::make_shared<LinearNode>(
            Axis::horizontal, std::vector<LayoutNodePtr>{small, large}, std::vector<double>{1, 12},
            std::vector<std::string>{"default"});
        model = std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[4]);
        setLayout(*model, root);
        body = new EditorBody(model, &window);
        canvas = new CollageCanvas(model, &registry, {}, body);
        body->setPage(canvas, nullptr);
        body->setGeometry(0, 0, 800, 600);
        showWindow(&window, QSize(800, 600));
    }
    // Delivers a wheel turn as the window system's would be: to the widget under the pointer,
    // then up through its parents while they ignore it (Qt passes only spontaneous wheel events
    // on by itself). True once one took it.
    bool wheel(QWidget* at, QPoint local, int angle, Qt::KeyboardModifiers modifiers) {
        const QPointF global = at->mapToGlobal(QPointF(local));
        for (QWidget* w = at; w; w = w->parentWidget()) {
            QWheelEvent event(w->mapFromGlobal(global), global, QPoint(), QPoint(0, angle),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &event);
            if (event.isAccepted())
                return true;
        }
        return false;
    }
    CollageTile* tileOf(const TileNodePtr& node) const { return canvas->tileWidget(node.get()); }

    QWidget window;
    TileHitRegistry registry;
    std::shared_ptr<CollageModel> model;
    TileNodePtr small, large;
    EditorBody* body;
    CollageCanvas* canvas;
};

TEST(EditorBody, CtrlWheelZoomsThePageAroundThePointerAndAPlainWheelThePhoto) {
    BodyFixture f;
    CollageTile* tile = f.tileOf(f.large);
    ASSERT_NE(tile, nullptr);
    const QPoint inTile(tile->width() / 3, tile->height() / 4);
    const QPointF anchor = f.body->mapFromGlobal(tile->mapToGlobal(QPointF(inTile)));
    const QPointF before = pagePointAt(f.body->pageRect(), anchor);
    // Turned over the tile, the wheel travels up to the body.
    EXPECT_TRUE(f.wheel(tile, inTile, 480, Qt::ControlModifier));
    EXPECT_NEAR(f.body->zoom(), std::pow(PageViewport::kStep, 4), 1e-9);
    ASSERT_GT(f.body->pageRect().width(), 800) << "larger than the view both ways";
    EXPECT_DOUBLE_EQ(f.large->photo->zoom, 1.0) << "Ctrl+wheel is the page's, not the photo's";
    const QPointF after = pagePointAt(f.body->pageRect(), anchor);
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);
    const QRectF shown = f.body->pageRect();
    EXPECT_NEAR(f.canvas->x(), shown.left(), 0.5);
    EXPECT_NEAR(f.canvas->y(), shown.top(), 0.5);
    EXPECT_NEAR(f.canvas->width(), shown.width(), 1);
    EXPECT_NEAR(f.canvas->height(), shown.height(), 1);
    EXPECT_TRUE(f.body->findChild<QScrollBar*>("pageScrollDown")->isVisible());

    // A plain wheel over a tile zooms its photo; over the surround it scrolls the zoomed page.
    tile = f.tileOf(f.large);
    EXPECT_TRUE(f.wheel(tile, QPoint(20, 20), 120, Qt::NoModifier));
    EXPECT_GT(f.large->photo->zoom, 1.0);
    const QRectF page = f.body->pageRect();
    QScrollBar* down = f.body->findChild<QScrollBar*>("pageScrollDown");
    const int value = down->value();
    EXPECT_TRUE(f.wheel(f.body, QPoint(2, 2), -120, Qt::NoModifier));
    EXPECT_LT(f.body->pageRect().top(), page.top());
    EXPECT_GT(down->value(), value) << "the scroll bar follows";
    down->setValue(0);
    EXPECT_NEAR(f.body->pageRect().top(), 0, 1);

    f.body->fitPage();
    EXPECT_DOUBLE_EQ(f.body->zoom(), 1);
    EXPECT_FALSE(f.body->findChild<QScrollBar*>("pageScrollDown")->isVisible());
    EXPECT_FALSE(f.wheel(f.body, QPoint(2, 2), -120, Qt::NoModifier)) << "a fitted page stays";
}

// The controls of a tile too small for them at the fitted page come back once the page is zoomed.
TEST(EditorBody, ControlsHiddenOnASmallTileComeBackWhenZoomedIn) {
    BodyFixture f;
    const auto shownButtons = [&] {
        int shown = 0;
        for (auto* child :
             f.tileOf(f.small)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString name = child->objectName();
            shown +=
                child->isVisible() && (name == "removeTileButton" || name == "replacePhotoButton");
        }
        return shown;
    };
    f.model->selectTile(f.small);
    ASSERT_LT(f.tileOf(f.small)->width(), 40);
    EXPECT_EQ(shownButtons(), 0);
    f.body->zoomAt(8, QPointF(50, 300));
    ASSERT_TRUE(waitUntil([&] { return f.tileOf(f.small)->width() > 150; }));
    EXPECT_EQ(shownButtons(), 2);
    f.body->fitPage();
    ASSERT_TRUE(waitUntil([&] { return f.tileOf(f.small)->width() < 40; }));
    EXPECT_EQ(shownButtons(), 0);
}

// A divider dragged to the view's edge scrolls the zoomed page, and the gap stays under the
// pointer held still there; letting go stops the scroll.
TEST(EditorBody, DraggingADividerToTheEdgeScrollsThePage) {
    BodyFixture f;
    QWidget* divider = f.canvas->findChild<QWidget*>("splitDivider");
    ASSERT_NE(divider, nullptr);
    const auto dividerX = [&] {
        return f.body->mapFromGlobal(divider->mapToGlobal(QPointF(divider->width() / 2.0, 0))).x();
    };
    f.body->zoomAt(4, QPointF(dividerX(), 300));
    ASSERT_GT(f.body->pageRect().right(), 1200) << "room to scroll to the right";
    const QPoint grip(divider->width() / 2, divider->height() / 2);
    QTest::mousePress(divider, Qt::LeftButton, {}, grip);
    const QPoint bodyGrip = f.body->mapFromGlobal(divider->mapToGlobal(grip));
    const int edge = f.body->width() - 6;
    for (int x = bodyGrip.x() + 20; x <= edge; x += 40) {
        QTest::mouseMove(
            divider,
            divider->mapFromGlobal(f.body->mapToGlobal(QPoint(std::min(x, edge), bodyGrip.y()))));
    }
    QTest::mouseMove(divider,
                     divider->mapFromGlobal(f.body->mapToGlobal(QPoint(edge, bodyGrip.y()))));
    const double left = f.body->pageRect().left();
    ASSERT_TRUE(waitUntil([&] { return f.body->pageRect().left() < left - 100; }))
        << "the page scrolls while the pointer rests at the edge";
    EXPECT_NEAR(dividerX(), edge, 4) << "the gap stays under the pointer";
    QTest::mouseRelease(divider, Qt::LeftButton, {},
                        divider->mapFromGlobal(f.body->mapToGlobal(QPoint(edge, bodyGrip.y()))));
    const double released = f.body->pageRect().left();
    QTest::qWait(100);
    EXPECT_EQ(f.body->pageRect().left(), released) << "letting go stops the scroll";
}

}  // namespace
}  // namespace tilora
