#include <gtest/gtest.h>

#include <QBuffer>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QMenu>
#include <QSemaphore>
#include <QThreadPool>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <thread>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "platform/background_pool.h"
#include "support/model_setup.h"
#include "support/ui_test_support.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/collage_tile.h"
#include "widgets/editor/photo_image_cache.h"
#include "widgets/editor/resolution_badge.h"
#include "widgets/editor/tile_controls_layout.h"
#include "widgets/editor/tile_drag_feedback.h"
#include "widgets/editor/tile_hit_registry.h"
#include "widgets/editor/tile_icon_button.h"
#include "widgets/editor/tile_navigation.h"
#include "widgets/editor/tile_zoom.h"

namespace tilora {
namespace {

using namespace tilora::testing;

TileNodePtr tile(const std::string& id, PhotoPtr photo = nullptr) {
    return std::make_shared<TileNode>(id, std::move(photo));
}

// Two 200 x 200 tiles side by side: 209 x 106 mm at scale 2 (6-px frame, 6-px gap).
struct TwoTiles {
    explicit TwoTiles(PhotoPtr left, PhotoPtr right = nullptr) {
        a = tile("a", std::move(left));
        b = tile("b", std::move(right));
        root = std::make_shared<LinearNode>(Axis::horizontal, std::vector<LayoutNodePtr>{a, b},
                                            std::vector<double>{1, 1},
                                            std::vector<std::string>{"default"});
        model = std::make_shared<CollageModel>(PaperFormatRegistry::custom(209, 106));
        setLayout(*model, root);
        canvas = new CollageCanvas(
            model, &registry,
            [this](QWidget*, std::function<void(PhotoPtr)> done) {
                ++pickerOpened;
                done(nextPick);
            },
            &window);
        canvas->setGeometry(20, 20, 418, 212);
        showWindow(&window, QSize(460, 260));
    }
    CollageTile* tileA() const { return canvas->tileWidget(a.get()); }
    CollageTile* tileB() const { return canvas->tileWidget(b.get()); }

    QWidget window;
    TileHitRegistry registry;
    std::shared_ptr<CollageModel> model;
    TileNodePtr a, b;
    LinearNodePtr root;
    CollageCanvas* canvas;
    int pickerOpened = 0;
    PhotoPtr nextPick;
};

PhotoPtr bigPhoto(const std::string& id) {
    return makePhoto(id, 4000, 3000);
}

TEST(CollageTile, CoverOverflowOfALandscapePhotoInASquare) {
    CollagePhoto photo;
    photo.pixelWidth = 4000;
    photo.pixelHeight = 3000;
    const QPointF overflow = CollageTile::coverOverflow(QSizeF(200, 200), photo);
    EXPECT_NEAR(overflow.x(), 66.6667, 1e-3);
    EXPECT_NEAR(overflow.y(), 0.0, 1e-9);
}

TEST(CollageTile, CropDragFollowsThePointerAndWritesOnlyOnRelease) {
    TwoTiles f(bigPhoto("p1"));
    ASSERT_EQ(f.tileA()->size(), QSize(200, 200));
    const QPoint centre(100, 100);
    QPoint at = dragBy(f.tileA(), centre, QPoint(-20, 0));
    ASSERT_TRUE(f.tileA()->isDragging());
    EXPECT_NEAR(f.tileA()->shownAlignment()->x, 0.5 + 20 / 66.6667, 1e-4);
    EXPECT_DOUBLE_EQ(f.a->photo->alignment.x, 0.5) << "nothing written during the drag";
    EXPECT_FALSE(f.model->hasUnsavedChanges());

    // 34 px in all: past the 33.3 px that bring the right edge in; further left changes nothing,
    // and up/down never moves a photo without vertical overflow.
    moveInWindow(f.tileA(), at + QPoint(-14, 0));
    moveInWindow(f.tileA(), at + QPoint(-40, 30));
    EXPECT_DOUBLE_EQ(f.tileA()->shownAlignment()->x, 1.0);
    EXPECT_DOUBLE_EQ(f.tileA()->shownAlignment()->y, 0.5);
    // Moving back moves at once.
    moveInWindow(f.tileA(), at + QPoint(-30, 30));
    EXPECT_NEAR(f.tileA()->shownAlignment()->x, 1.0 - 10 / 66.6667, 1e-4);
    moveInWindow(f.tileA(), at + QPoint(-40, 30));
    releaseInWindow(f.tileA(), at + QPoint(-40, 30));
    EXPECT_DOUBLE_EQ(f.a->photo->alignment.x, 1.0);
    EXPECT_DOUBLE_EQ(f.a->photo->alignment.y, 0.5);
    EXPECT_TRUE(f.model->hasUnsavedChanges());
    EXPECT_FALSE(f.tileA()->isDragging());
}

TEST(CollageTile, ShowsThePartAroundTheFocusAndADragStartsThere) {
    auto photo = bigPhoto("p1");
    // 3000 of 4000 columns show in a square tile; faces around column 2400 put its left edge at
    // 900, an alignment of 0.9.
    photo->focus = FocusBox{0.55, 0.3, 0.65, 0.5};
    TwoTiles f(photo);
    EXPECT_NEAR(f.tileA()->shownAlignment()->x, 0.9, 1e-9);
    EXPECT_DOUBLE_EQ(f.tileA()->shownAlignment()->y, 0.5);

    const QPoint at = dragBy(f.tileA(), QPoint(100, 100), QPoint(20, 0));
    EXPECT_NEAR(f.tileA()->shownAlignment()->x, 0.9 - 20 / 66.6667, 1e-4);
    releaseInWindow(f.tileA(), at);
    EXPECT_NEAR(photo->alignment.x, 0.9 - 20 / 66.6667, 1e-4);
    EXPECT_TRUE(photo->croppedByHand) << "the hand's crop wins from now on";
    EXPECT_NEAR(f.tileA()->shownAlignment()->x, 0.9 - 20 / 66.6667, 1e-4);

    // The zoom enlarges what the drag can move: at zoom 2 the photo overflows the square tile
    // by 333 pixels across and 200 down.
    f.model->zoomPhoto(f.a, 2.0);
    const QPointF overflow = CollageTile::coverOverflow(QSizeF(200, 200), *photo);
    EXPECT_NEAR(overflow.x(), 333.333, 1e-3);
    EXPECT_NEAR(overflow.y(), 200.0, 1e-9);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

TEST(CollageTile, CropDragRepaintsOnlyItsOwnTile) {
    TwoTiles f(bigPhoto("p1"), bigPhoto("p2"));
    for (int i = 0; i < 3; ++i) {  // both pictures decoded, smoothly scaled and shown
        f.canvas->repaint();
        f.canvas->imageCache()->waitForPending();
        backgroundPool().waitForDone();
        QCoreApplication::processEvents();
    }
    PaintCounter other, page, feedback;
    f.tileB()->installEventFilter(&other);
    f.canvas->installEventFilter(&page);
    // The drag's picture lies over the page once the drag has begun; only it is drawn anew.
    const QPoint at =
        dragBy(f.tileA(), QPoint(100, 100), QPoint(-QApplication::startDragDistance() - 4, 0));
    QCoreApplication::processEvents();
    auto* over = f.window.findChild<TileDragFeedback*>();
    ASSERT_NE(over, nullptr);
    over->installEventFilter(&feedback);
    other.count = page.count = 0;
    for (int step = 1; step <= 4; ++step)
        moveInWindow(f.tileA(), at + QPoint(-4 * step, 0));
    QCoreApplication::processEvents();
    EXPECT_GT(feedback.count, 0);
    EXPECT_EQ(other.count, 0);
    EXPECT_EQ(page.count, 0);
    releaseInWindow(f.tileA(), at + QPoint(-16, 0));
}

TEST(CollageTile, ANewPictureShowsAtOnceAndItsSmoothScaleArrivesFromThePool) {
    QImage red(400, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "JPEG", 95);
    TwoTiles f(makePhoto("red", 400, 300, Bytes(jpeg.begin(), jpeg.end())));
    // Whatever showing the window started settles first: had the decode arrived during it, the
    // tile would already hold its smooth picture and nothing would be left to arrive.
    f.canvas->repaint();
    f.canvas->imageCache()->waitForPending();
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    // So the tile meets a picture it has never shown: the cache forgets the photo and decodes it
    // anew.
    f.canvas->imageCache()->retainOnly({});
    f.canvas->repaint();
    f.canvas->imageCache()->waitForPending();

    // Every worker of the pool busy: a paint that waited for the scaling would never return.
    QThreadPool& pool = backgroundPool();
    QSemaphore started, release;
    const int workers = pool.maxThreadCount();
    for (int i = 0; i < workers; ++i) {
        pool.start([&] {
            started.release();
            release.acquire();
        });
    }
    started.acquire(workers);
    // Frees the workers after 3 s should the test not get that far, so it fails, not hangs.
    std::atomic<bool> freed = false;
    std::thread safety([&] {
        for (int i = 0; i < 300 && !freed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!freed.exchange(true))
            release.release(workers);
    });
    QElapsedTimer clock;
    clock.start();
    const QImage first = f.tileA()->grab().toImage();
    EXPECT_LT(clock.elapsed(), 2500) << "the paint waited for the pool";
    const QColor shown = first.pixelColor(first.width() / 2, first.height() / 2);
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.green(), 60) << "the decoded picture is drawn while the smooth one is made";

    QCoreApplication::processEvents();  // whatever repaint was due anyway
    PaintCounter repaints;
    f.tileA()->installEventFilter(&repaints);
    if (!freed.exchange(true))
        release.release(workers);
    safety.join();
    pool.waitForDone();
    // Generous: on a loaded machine the scaling may take a while to get a core.
    for (int i = 0; i < 1000 && repaints.count == 0; ++i)
        QTest::qWait(10);
    EXPECT_GT(repaints.count, 0) << "the smooth picture repaints the tile when it is ready";
    const QImage settled = f.tileA()->grab().toImage();
    const QColor after = settled.pixelColor(settled.width() / 2, settled.height() / 2);
    EXPECT_GT(after.red(), 200);
    EXPECT_LT(after.green(), 60);
}

TEST(CollageTile, ReleaseOverAnotherTileSwapsAndKeepsAlignments) {
    auto p1 = bigPhoto("p1");
    auto p2 = bigPhoto("p2");
    p2->alignment = {0.2, 0.5};
    TwoTiles f(p1, p2);
    const QPoint at = dragBy(f.tileA(), QPoint(100, 100), QPoint(220, 0));
    releaseInWindow(f.tileA(), at);
    EXPECT_EQ(f.a->photo, p2);
    EXPECT_EQ(f.b->photo, p1);
    EXPECT_DOUBLE_EQ(p1->alignment.x, 0.5) << "the crop movement of a swap is dropped";
    EXPECT_DOUBLE_EQ(p2->alignment.x, 0.2);
}

TEST(CollageTile, DropOnAnEmptyTileMovesThePhoto) {
    auto p1 = bigPhoto("p1");
    TwoTiles f(p1);
    releaseInWindow(f.tileA(), dragBy(f.tileA(), QPoint(100, 100), QPoint(200, 0)));
    EXPECT_EQ(f.a->photo, nullptr);
    EXPECT_EQ(f.b->photo, p1);
    EXPECT_TRUE(f.tileA()->findChild<QWidget*>("addPhotoButton")->isVisible());
    // An empty tile cannot start a swap.
    releaseInWindow(f.tileA(), dragBy(f.tileA(), QPoint(100, 100), QPoint(200, 0)));
    EXPECT_EQ(f.b->photo, p1);
}

TEST(CollageTile, ReleaseOverTheGapOrTheFrameStoresTheAlignment) {
    struct Case {
        const char* where;
        QPoint windowPoint;  // canvas at (20, 20): gap spans x 226..232, frame y 20..26
    };
    for (const Case& c : {Case{"gap", QPoint(229, 120)}, Case{"frame", QPoint(120, 22)},
                          Case{"surround", QPoint(5, 5)}}) {
        SCOPED_TRACE(c.where);
        auto p1 = bigPhoto("p1");
        auto p2 = bigPhoto("p2");
        TwoTiles f(p1, p2);
        const QPoint start = inWindow(f.tileA(), QPoint(100, 100));
        press(f.tileA(), QPoint(100, 100));
        moveInWindow(f.tileA(), start + QPoint(-12, 0));
        moveInWindow(f.tileA(), start + QPoint(-20, 0));
        const double live = f.tileA()->shownAlignment()->x;
        moveInWindow(f.tileA(), c.windowPoint);
        const double atRelease = f.tileA()->shownAlignment()->x;
        releaseInWindow(f.tileA(), c.windowPoint);
        EXPECT_GT(live, 0.5);
        EXPECT_EQ(f.a->photo, p1) << "no swap";
        EXPECT_EQ(f.b->photo, p2);
        EXPECT_DOUBLE_EQ(p1->alignment.x, atRelease);
        EXPECT_TRUE(f.model->hasUnsavedChanges());
    }
}

TEST(CollageTile, TapSelectsAndShowsTheControls) {
    TwoTiles f(bigPhoto("p1"));
    click(f.tileB(), QPoint(100, 150));
    EXPECT_EQ(f.model->selectedTile(), f.b);
    EXPECT_FALSE(f.model->hasUnsavedChanges());
    EXPECT_TRUE(f.tileB()->controlsVisible());
    auto* remove = f.tileB()->findChild<QWidget*>("removeTileButton");
    EXPECT_TRUE(remove->isVisible());
    EXPECT_EQ(remove->geometry(), QRect(200 - 4 - 24, 4, 24, 24));
    EXPECT_FALSE(f.tileB()->findChild<QWidget*>("replacePhotoButton")->isVisible())
        << "an empty tile has no replace button";
    EXPECT_FALSE(f.tileB()->findChild<QWidget*>("resolutionBadge")->isVisible());
    EXPECT_EQ(f.tileB()->findChild<QWidget*>("plusRight")->geometry().topLeft(),
              QPoint(200 - 2 - 22, (200 - 22) / 2));
    EXPECT_EQ(f.tileB()->findChild<QWidget*>("plusTop")->geometry().topLeft(),
              QPoint((200 - 22) / 2, 2));
    // Tapping the selected tile keeps it selected.
    click(f.tileB(), QPoint(100, 150));
    EXPECT_EQ(f.model->selectedTile(), f.b);
}

TEST(CollageTile, PlusButtonInsertsAndSelectsTheNewTile) {
    auto only = tile("only");
    auto model = std::make_shared<CollageModel>(PaperFormatRegistry::custom(106, 106));
    setLayout(*model, only);
    model->selectTile(only);
    QWidget window;
    TileHitRegistry registry;
    auto* canvas = new CollageCanvas(model, &registry, {}, &window);
    canvas->setGeometry(0, 0, 212, 212);
    showWindow(&window, QSize(212, 212));
    auto* plus = canvas->tileWidget(only.get())->findChild<QWidget*>("plusRight");
    ASSERT_TRUE(plus && plus->isVisible());
    EXPECT_EQ(plus->accessibleName(), "Insert tile here");
    click(plus);
    ASSERT_FALSE(model->layout()->isTile());
    auto root = std::static_pointer_cast<LinearNode>(model->layout());
    EXPECT_EQ(root->axis, Axis::horizontal);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(root->children[0], only);
    EXPECT_EQ(root->flexes, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(model->selectedTile(), root->children[1]);
    QCoreApplication::processEvents();
    auto* fresh = canvas->tileWidget(model->selectedTile().get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->findChild<QWidget*>("plusLeft")->isVisible());
}

TEST(CollageTile, RemoveWorksWithoutAPhoto) {
    TwoTiles f(bigPhoto("p1"));
    click(f.tileB(), QPoint(100, 100));
    click(f.tileB()->findChild<QWidget*>("removeTileButton"));
    EXPECT_EQ(f.model->layout(), f.a);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.canvas->tileWidget(f.b.get()), nullptr);
}

TEST(CollageTile, ReplaceAndAddPhotoGoThroughThePicker) {
    TwoTiles f(bigPhoto("p1"));
    auto chosen = bigPhoto("chosen");
    f.nextPick = chosen;
    click(f.tileB()->findChild<QWidget*>("addPhotoButton"));
    EXPECT_EQ(f.pickerOpened, 1);
    EXPECT_EQ(f.b->photo, chosen);
    EXPECT_EQ(f.model->photos().size(), 1u) << "the picked photo joins the library";
    // Leaving the picker without a choice changes nothing.
    f.nextPick = nullptr;
    click(f.tileA(), QPoint(100, 100));
    click(f.tileA()->findChild<QWidget*>("replacePhotoButton"));
    EXPECT_EQ(f.pickerOpened, 2);
    EXPECT_EQ(f.a->photo->id, "p1");
}

TEST(ResolutionBadge, RatesAgainstTheTargetAndNamesItInBothLanguages) {
    // 260 x 133 mm with the 3-mm frame: one tile printed 254 x 127 mm (10 x 5 in).
    auto photo = makePhoto("p", 3000, 2000);
    auto only = tile("only", photo);
    auto model = std::make_shared<CollageModel>(PaperFormatRegistry::custom(260, 133));
    setLayout(*model, only);
    QWidget window;
    TileHitRegistry registry;
    auto* canvas = new CollageCanvas(model, &registry, {}, &window);
    canvas->setGeometry(0, 0, 520, 266);
    showWindow(&window, QSize(600, 300));
    moveInWindow(&window, QPoint(590, 290));  // not hovering: only the badge in the corner
    auto* badge = canvas->tileWidget(only.get())->findChild<ResolutionBadge*>("resolutionBadge");
    ASSERT_TRUE(badge && badge->isVisible());
    EXPECT_EQ(badge->quality(), PrintQuality::good);
    EXPECT_EQ(badge->toolTip(), QString::fromUtf8("Print resolution sufficient\n≈ 300 DPI (target "
                                                  "300 DPI)\nPhoto 3000×2000 px"));
    EXPECT_EQ(badge->geometry().topRight(), QPoint(520 - 12 - 4 - 1, 4))
        << "4 px from the tile's top and right edges";

    model->setTargetPrintDpi(600);
    EXPECT_EQ(badge->quality(), PrintQuality::acceptable);
    EXPECT_EQ(ResolutionBadge::colorOf(*badge->quality()), QColor(0xFFF9A825));
    const QString english = QString::fromUtf8(
        "Print resolution borderline\n≈ 300 DPI (target 600 DPI)\nPhoto 3000×2000 px");
    EXPECT_EQ(badge->toolTip(), english);
    EXPECT_EQ(badge->accessibleName(), english);
    // The painted dot carries the rating colour.
    const QImage shot = badge->grab().toImage();
    EXPECT_EQ(shot.pixelColor(9, 9), QColor(0xFFF9A825));

    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
    model->setTargetPrintDpi(1000);
    EXPECT_EQ(badge->quality(), PrintQuality::poor);
    EXPECT_EQ(badge->toolTip(),
              QString::fromUtf8("Druckauflösung zu niedrig\n≈ 300 DPI (Ziel 1000 DPI)\nFoto "
                                "3000×2000 px"));
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
}

TEST(TileHitRegistry, AnswersFromTheRectanglesOnScreenWithoutRightAndBottomEdges) {
    TwoTiles f(nullptr);
    // Canvas at (20, 20); tile a spans window x 26..225, tile b 232..431, y 26..225.
    EXPECT_EQ(f.registry.tileAt(QPointF(26, 26)), f.a);
    EXPECT_EQ(f.registry.tileAt(QPointF(225.9, 225.9)), f.a);
    EXPECT_EQ(f.registry.tileAt(QPointF(226, 100)), nullptr) << "right edge excluded";
    EXPECT_EQ(f.registry.tileAt(QPointF(100, 226)), nullptr) << "bottom edge excluded";
    EXPECT_EQ(f.registry.tileAt(QPointF(232, 100)), f.b);
    EXPECT_EQ(&f.registry.keyFor(f.a), &f.registry.keyFor(f.a));
    f.model->removeTile(f.b);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.registry.tileAt(QPointF(300, 100)), f.a) << "a now fills the page";
}

TEST(TileHitRegistry, ForgetsTilesThatLeftTheLayout) {
    TwoTiles f(nullptr);
    EXPECT_EQ(f.registry.size(), 2u);
    // Grow the page and shrink it again: every tile ever shown must not pile up.
    for (int i = 0; i < 5; ++i) {
        f.model->insertTile(f.a, TileEdge::right);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(f.registry.size(), 7u);
    while (!f.model->layout()->isTile()) {
        f.model->removeTile(f.model->layout()->tiles().back());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(f.registry.size(), 1u);
}

TEST(PhotoImageCache, DecodesAtTheShownSizeOnceAndAgainOnlyWhenTheTileGrows) {
    auto photo = makePhoto("p", 1600, 1200, syntheticJpeg(1600, 1200));
    PhotoImageCache cache;
    EXPECT_TRUE(cache.image(photo, QSize(200, 150)).isNull()) << "the first decode runs aside";
    cache.waitForPending();
    const QImage first = cache.image(photo, QSize(200, 150));
    ASSERT_FALSE(first.isNull());
    EXPECT_GE(first.width(), 200);
    EXPECT_LT(first.width(), 800) << "decoded near the shown size, not at full size";
    // A slightly larger tile reuses the picture; a much larger one asks for a new decode.
    EXPECT_EQ(cache.image(photo, QSize(230, 173)).cacheKey(), first.cacheKey());
    const QImage stillOld = cache.image(photo, QSize(800, 600));
    EXPECT_EQ(stillOld.cacheKey(), first.cacheKey()) << "the old picture stays while decoding";
    cache.waitForPending();
    EXPECT_GE(cache.image(photo, QSize(800, 600)).width(), 800);
}

TEST(PhotoImageCache, StaysWithinItsBudgetDroppingTheLeastRecentlyUsedPicture) {
    auto a = makePhoto("a", 400, 300, syntheticJpeg(400, 300, 1));
    auto b = makePhoto("b", 400, 300, syntheticJpeg(400, 300, 2));
    auto c = makePhoto("c", 400, 300, syntheticJpeg(400, 300, 3));
    const std::int64_t one = 400 * 300 * 4;  // a full-size RGB32 picture
    PhotoImageCache cache(nullptr, 2 * one + one / 2);
    const QSize full(400, 300);
    cache.image(a, full);
    cache.image(b, full);
    cache.waitForPending();
    EXPECT_EQ(cache.usedBytes(), 2 * one);
    ASSERT_FALSE(cache.image(a, full).isNull()) << "a is now the most recently used";
    cache.image(c, full);
    cache.waitForPending();
    EXPECT_TRUE(cache.contains(a.get()));
    EXPECT_FALSE(cache.contains(b.get())) << "b was used least recently";
    EXPECT_TRUE(cache.contains(c.get()));
    EXPECT_LE(cache.usedBytes(), cache.budgetBytes());
    EXPECT_FALSE(cache.image(c, full).isNull());

    // A budget below one picture keeps just the newest one.
    cache.setBudgetBytes(one / 2);
    EXPECT_EQ(cache.usedBytes(), 0);
    cache.image(b, full);
    cache.waitForPending();
    EXPECT_FALSE(cache.image(b, full).isNull()) << "the picture just decoded is kept";
    EXPECT_EQ(cache.usedBytes(), one);
}

TEST(PhotoImageCache, DropsPhotosThatLeftTheLayout) {
    auto left = makePhoto("left", 800, 600, syntheticJpeg(800, 600, 1));
    auto right = makePhoto("right", 800, 600, syntheticJpeg(800, 600, 2));
    TwoTiles f(left, right);
    PhotoImageCache* cache = f.canvas->imageCache();
    f.tileA()->repaint();
    f.tileB()->repaint();
    cache->waitForPending();
    ASSERT_TRUE(cache->contains(left.get()));
    ASSERT_TRUE(cache->contains(right.get()));
    const std::int64_t both = cache->usedBytes();

    // Another photo in tile b: the one it showed is no longer on the page.
    f.model->fillTile(f.b, makePhoto("other", 320, 240));
    EXPECT_FALSE(cache->contains(right.get()));
    EXPECT_TRUE(cache->contains(left.get()));
    EXPECT_LT(cache->usedBytes(), both);

    f.model->removeTile(f.a);
    EXPECT_FALSE(cache->contains(left.get()));
}

TEST(PhotoImageCache, GoesAwayWithoutWaitingForItsDecoders) {
    // Occupy every worker of the pool so the decode stays queued.
    QThreadPool& pool = backgroundPool();
    QSemaphore started, release;
    const int workers = pool.maxThreadCount();
    for (int i = 0; i < workers; ++i) {
        pool.start([&] {
            started.release();
            release.acquire();
        });
    }
    started.acquire(workers);
    // Let the workers go eventually even when the cache does wait, so the test fails, not hangs.
    std::thread safety([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        release.release(workers);
    });

    auto photo = makePhoto("p", 1600, 1200, syntheticJpeg(1600, 1200));
    {
        PhotoImageCache cache;
        EXPECT_TRUE(cache.image(photo, QSize(400, 300)).isNull());
    }
    // Neither waited for nor ran on this thread: the queued decode still holds the photo.
    EXPECT_EQ(photo.use_count(), 2);
    safety.join();
    pool.waitForDone();
    EXPECT_EQ(photo.use_count(), 1);
}

TEST(PhotoImageCache, HonoursTheExifOrientation) {
    // A 40 x 20 JPEG marked "rotate 90": shown 20 wide and 40 high.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    const QImage decoded = PhotoImageCache::decode(Bytes(data.begin(), data.end()), QSize(20, 40));
    EXPECT_EQ(decoded.size(), QSize(20, 40));
}

}  // namespace
}  // namespace tilora

namespace tilora {
namespace {

using namespace tilora::testing;

// One tile of a given size on screen, selected so that all its controls show.
struct SizedTile {
    SizedTile(QSize size, PhotoPtr photo) {
        node = tile("t", std::move(photo));
        model = std::make_shared<CollageModel>(PaperFormatRegistry::custom(200, 200));
        setLayout(*model, node);
        widget = new CollageTile(
            model, node, nullptr, nullptr,
            [](QWidget*, std::function<void(PhotoPtr)> done) { done({}); }, &window);
        widget->setGeometry(10, 10, size.width(), size.height());
        showWindow(&window, size + QSize(20, 20));
    }
    // The controls shown now, with their names.
    std::vector<std::pair<QString, QRect>> shown() const {
        std::vector<std::pair<QString, QRect>> out;
        for (QWidget* child :
             widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const bool control =
                qobject_cast<TileIconButton*>(child) || qobject_cast<ResolutionBadge*>(child);
            if (control && child->isVisible())
                out.emplace_back(child->objectName(), child->geometry());
        }
        return out;
    }
    QRect badge() const { return widget->findChild<ResolutionBadge*>()->geometry(); }

    QWidget window;
    TileNodePtr node;
    std::shared_ptr<CollageModel> model;
    CollageTile* widget;
};

// Narrow, short and small tiles: the controls shrink or fold, but never cover one another or
// stick out of the tile, the badge stays where it is when the controls come, and the delete button
// or the fold-out menu is always there.
TEST(CollageTileControls, NeverOverlapOrLeaveTheTileAndKeepTheMenuReachable) {
    // Strips down to 26 px wide, as a random layout of many photos makes them.
    const QSize sizes[] = {{26, 120},  {32, 300},  {40, 40},   {40, 300},  {300, 40},
                           {48, 64},   {64, 48},   {60, 60},   {72, 120},  {90, 90},
                           {100, 60},  {120, 120}, {150, 80},  {150, 150}, {180, 100},
                           {190, 190}, {200, 90},  {260, 260}, {400, 120}, {120, 400}};
    for (const bool withPhoto : {true, false}) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(QString("%1 x %2, %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(withPhoto ? "photo" : "empty")
                             .toStdString());
            SizedTile f(size, withPhoto ? makePhoto("p", 3000, 2000) : nullptr);
            const QRect badgeBefore = withPhoto ? f.badge() : QRect();
            f.model->selectTile(f.node);
            f.widget->syncSelection();  // as the canvas does on a selection change
            ASSERT_TRUE(f.widget->controlsVisible());
            const auto controls = f.shown();
            // Every command stays reachable: the delete button, or the fold-out menu.
            const auto isShown = [&](const char* name) {
                return std::any_of(controls.begin(), controls.end(),
                                   [&](const auto& c) { return c.first == name; });
            };
            EXPECT_TRUE(isShown("removeTileButton") || isShown("tileCommandsButton"));
            const QRect inside(QPoint(0, 0), size);
            for (std::size_t i = 0; i < controls.size(); ++i) {
                EXPECT_TRUE(inside.contains(controls[i].second))
                    << controls[i].first.toStdString() << " leaves the tile";
                for (std::size_t j = i + 1; j < controls.size(); ++j) {
                    EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                        << controls[i].first.toStdString() << " covers "
                        << controls[j].first.toStdString();
                }
            }
            if (withPhoto) {
                EXPECT_EQ(f.badge(), badgeBefore) << "the badge jumped";
                EXPECT_TRUE(f.widget->findChild<ResolutionBadge*>()->isVisible());
            }
        }
    }
}

// A tile makes its buttons and selection frame when it first shows them, so a page of hundreds
// of tiles that nobody touches holds none of them; an empty tile shows its add button at once.
TEST(CollageTileControls, ButtonsAreMadeWhenFirstShown) {
    SizedTile f(QSize(260, 260), makePhoto("p", 3000, 2000));
    const auto buttons = [&] { return f.widget->findChildren<TileIconButton*>().size(); };
    EXPECT_EQ(buttons(), 0);
    EXPECT_TRUE(f.widget->findChild<ResolutionBadge*>()->isVisible());
    f.model->selectTile(f.node);
    f.widget->syncSelection();
    EXPECT_EQ(buttons(), 8) << "add, replace, remove, more and four plus signs";
    EXPECT_TRUE(f.widget->findChild<QWidget*>("removeTileButton")->isVisible());
    f.model->selectTile(nullptr);
    f.widget->syncSelection();
    EXPECT_FALSE(f.widget->findChild<QWidget*>("removeTileButton")->isVisible());

    SizedTile empty(QSize(260, 260), nullptr);
    const QWidget* add = empty.widget->findChild<QWidget*>("addPhotoButton");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
}

TEST(CollageTileControls, EveryControlHasATooltipInBothLanguages) {
    for (const bool german : {false, true}) {
        if (german)
            AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
        SizedTile f(QSize(260, 260), makePhoto("p", 3000, 2000));
        f.model->selectTile(f.node);
        f.widget->syncSelection();
        const auto tip = [&](const char* name) {
            return f.widget->findChild<QWidget*>(name)->toolTip();
        };
        EXPECT_EQ(tip("replacePhotoButton"),
                  german ? QString::fromUtf8("Foto ersetzen") : QString("Replace photo"));
        EXPECT_EQ(tip("removeTileButton"), german ? "Kachel entfernen" : "Remove tile");
        EXPECT_EQ(tip("plusTop"), german ? QString::fromUtf8("Kachel darüber einfügen")
                                         : QString("Insert tile above"));
        EXPECT_EQ(tip("plusRight"), german ? "Kachel rechts einfügen" : "Insert tile on the right");
        EXPECT_EQ(tip("tileCommandsButton"), german ? "Kachelbefehle" : "Tile commands");
        EXPECT_EQ(tip("addPhotoButton"),
                  german ? QString::fromUtf8("Foto hinzufügen") : QString("Add photo"));
        EXPECT_FALSE(tip("resolutionBadge").isEmpty());
    }
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
}

// The right-click menu offers every command, on a tile of any size.
TEST(CollageTileControls, TheMenuOffersEveryCommand) {
    SizedTile f(QSize(44, 44), makePhoto("p", 3000, 2000));
    const auto groups = f.widget->commands();
    std::vector<QString> texts;
    for (const auto& group : groups) {
        for (const auto& command : group)
            texts.push_back(command.text);
    }
    EXPECT_EQ(texts, (std::vector<QString>{"Replace photo", "Zoom in", "Zoom out", "Fit",
                                           "Insert tile above", "Insert tile below",
                                           "Insert tile on the left", "Insert tile on the right",
                                           "Remove tile"}));
    // Right click: the menu opens over the tile, which becomes the selected one.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            f.widget->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(f.widget, &event);
    EXPECT_EQ(f.model->selectedTile(), f.node);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* m : f.widget->findChildren<QMenu*>("tileMenu"))
            menu = m->isVisible() ? m : menu;
        return menu != nullptr;
    }));
    QAction* below = nullptr;
    for (QAction* action : menu->actions())
        below = action->text() == "Insert tile below" ? action : below;
    ASSERT_NE(below, nullptr);
    below->trigger();
    ASSERT_TRUE(waitUntil([&] { return !f.model->layout()->isTile(); }));
    auto root = std::static_pointer_cast<LinearNode>(f.model->layout());
    EXPECT_EQ(root->axis, Axis::vertical);
    EXPECT_EQ(root->children[0], f.node);
}

// A wheel turn over a tile, delivered as the window system does.
bool turnWheel(QWidget* widget, QPoint local, int angle,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(QPointF(local), QPointF(widget->mapToGlobal(local)), QPoint(),
                      QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// The photo's pixel under a point of the tile, by the crop rule the export uses too.
QPointF photoPointAt(const CollagePhoto& photo, QSizeF tile, QPointF at) {
    const RectF r = CropGeometry::visibleRect(photo, tile.width(), tile.height());
    return {r.left + at.x() / tile.width() * r.width(),
            r.top + at.y() / tile.height() * r.height()};
}

TEST(TileZoomInTheEditor, TheWheelZoomsAroundThePointerAndAGestureIsOneUndoStep) {
    TwoTiles f(bigPhoto("p1"));
    const CollagePhoto& photo = *f.a->photo;
    struct Case {
        QPoint at;
        int angle;
    };
    // Corners, the centre, an off-centre point, and the fractions a touchpad sends.
    const Case cases[] = {
        {{150, 40}, 120}, {{0, 0}, 240}, {{199, 199}, 120}, {{100, 100}, 360}, {{30, 170}, 60}};
    double expected = 1.0;
    for (const Case& c : cases) {
        const QPointF before = photoPointAt(photo, QSizeF(200, 200), QPointF(c.at));
        ASSERT_TRUE(turnWheel(f.tileA(), c.at, c.angle));
        expected *= std::pow(TileZoom::kStep, c.angle / 120.0);
        EXPECT_NEAR(photo.zoom, expected, 1e-9);
        const QPointF after = photoPointAt(photo, QSizeF(200, 200), QPointF(c.at));
        EXPECT_NEAR(after.x(), before.x(), 1e-6) << c.at.x() << "," << c.at.y();
        EXPECT_NEAR(after.y(), before.y(), 1e-6) << c.at.x() << "," << c.at.y();
    }
    EXPECT_TRUE(photo.croppedByHand);
    // Zooming out stops at the cover: no notch past it changes anything.
    for (int i = 0; i < 30; ++i)
        turnWheel(f.tileA(), QPoint(60, 60), -120);
    EXPECT_DOUBLE_EQ(photo.zoom, 1.0);

    // The whole gesture, in and out, is one step; a pause ends it.
    QTest::qWait(600);
    turnWheel(f.tileA(), QPoint(60, 60), 120);
    QTest::qWait(600);
    turnWheel(f.tileA(), QPoint(60, 60), 120);
    EXPECT_NEAR(photo.zoom, TileZoom::kStep * TileZoom::kStep, 1e-9);
    f.model->undo();
    EXPECT_NEAR(f.a->photo->zoom, TileZoom::kStep, 1e-9);
    f.model->undo();
    EXPECT_DOUBLE_EQ(f.a->photo->zoom, 1.0);
    f.model->undo();
    EXPECT_DOUBLE_EQ(f.a->photo->zoom, 1.0);
    EXPECT_FALSE(f.a->photo->croppedByHand) << "the first gesture's step restores the focus rule";
    EXPECT_FALSE(f.model->hasUnsavedChanges());
}

TEST(TileZoomInTheEditor, StopsAtTheResolutionLimitAndLeavesCtrlWheelToThePage) {
    TwoTiles f(bigPhoto("p1"));
    const double limit = TileZoom::limit(*f.model, f.a);
    // 4000 x 3000 px covering a 100 mm square: 762 DPI; a third of 300 DPI is reached at 7.62.
    EXPECT_NEAR(limit, 3000 / (100.0 / 25.4) / 100, 0.05);
    for (int i = 0; i < 40; ++i)
        turnWheel(f.tileA(), QPoint(100, 100), 120);
    EXPECT_NEAR(f.a->photo->zoom, limit, 1e-9);
    EXPECT_FALSE(turnWheel(f.tileA(), QPoint(100, 100), -120, Qt::ControlModifier));
    EXPECT_NEAR(f.a->photo->zoom, limit, 1e-9);
    // A higher target lowers the limit: the photo stays where it is but only zooms out.
    f.model->setTargetPrintDpi(600);
    turnWheel(f.tileA(), QPoint(100, 100), 120);
    EXPECT_NEAR(f.a->photo->zoom, limit, 1e-9);
    turnWheel(f.tileA(), QPoint(100, 100), -120);
    EXPECT_NEAR(f.a->photo->zoom, limit / TileZoom::kStep, 1e-9);
    // An empty tile takes no wheel.
    TwoTiles empty(nullptr);
    EXPECT_FALSE(turnWheel(empty.tileA(), QPoint(100, 100), 120));
}

TEST(TileZoomInTheEditor, MenuStepsFitAndADoubleClickResets) {
    auto photo = bigPhoto("p1");
    photo->focus = FocusBox{0.55, 0.3, 0.65, 0.5};
    TwoTiles f(photo);
    auto command = [&](const QString& text) {
        for (const auto& group : f.tileA()->commands())
            for (const auto& c : group)
                if (c.text == text)
                    return c;
        ADD_FAILURE() << text.toStdString();
        return TileCommand{};
    };
    EXPECT_TRUE(command("Zoom in").enabled);
    EXPECT_FALSE(command("Zoom out").enabled);
    EXPECT_FALSE(command("Fit").enabled);
    command("Zoom in").run();
    command("Zoom in").run();
    EXPECT_NEAR(photo->zoom, TileZoom::kStep * TileZoom::kStep, 1e-9);
    f.model->undo();
    EXPECT_NEAR(photo->zoom, TileZoom::kStep, 1e-9) << "each menu step is a step of its own";
    EXPECT_TRUE(command("Fit").enabled);
    command("Fit").run();
    EXPECT_DOUBLE_EQ(photo->zoom, 1.0);
    EXPECT_TRUE(photo->croppedByHand) << "Fit keeps the placement";

    // A double click gives the photo back to its focus at zoom 1, as one step.
    command("Zoom in").run();
    QTest::mouseDClick(f.tileA(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_DOUBLE_EQ(photo->zoom, 1.0);
    EXPECT_FALSE(photo->croppedByHand);
    EXPECT_NEAR(f.tileA()->shownAlignment()->x, 0.9, 1e-9);
    f.model->undo();
    EXPECT_NEAR(photo->zoom, TileZoom::kStep, 1e-9);
    EXPECT_TRUE(photo->croppedByHand);
}

TEST(TileNavigation, GoesToTheNeighbourOnThatSide) {
    // +---+---+
    // | 0 | 1 |
    // +---+---+
    // |   2   |
    // +---+---+
    // | 3 | 4 |   (4 is wider than 3)
    const std::vector<QRectF> rects = {
        {0, 0, 50, 40}, {52, 0, 48, 40}, {0, 42, 100, 20}, {0, 64, 30, 36}, {32, 64, 68, 36}};
    using D = TileNavigation::Direction;
    struct Case {
        int from;
        D direction;
        int to;
    };
    const Case cases[] = {{0, D::right, 1}, {1, D::left, 0}, {0, D::down, 2},  {1, D::down, 2},
                          {2, D::up, 0},    {2, D::down, 4}, {3, D::right, 4}, {4, D::up, 2},
                          {0, D::left, -1}, {1, D::up, -1},  {4, D::down, -1}, {4, D::left, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(TileNavigation::neighbour(rects, c.from, c.direction), c.to)
            << c.from << " " << int(c.direction);
}

// With a tile selected, the arrow keys move the selection; Delete removes the tile.
TEST(CollageCanvas, ArrowKeysMoveTheSelectionBetweenTiles) {
    TwoTiles f(bigPhoto("p1"));
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    click(f.tileA(), QPoint(100, 100));
    ASSERT_EQ(f.model->selectedTile(), f.a);
    EXPECT_EQ(QApplication::focusWidget(), f.canvas) << "a click on a tile focuses the page";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(f.model->selectedTile(), f.b);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(f.model->selectedTile(), f.b) << "nothing further right";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(f.model->selectedTile(), f.a);
    f.model->selectTile(nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(f.model->selectedTile(), f.a) << "the first tile when none is selected";
}

// While the button is down: a crop shows the hidden part of the photo, a swap the tile it lands
// on; nothing is left once it is released.
// The area that holds the page has children of its own (the canvas, the guides): the feedback
// found again must be the feedback, never another of them taken for it.
TEST(TileDragFeedback, IsFoundAgainAmongTheAreasOtherChildren) {
    QWidget area;
    area.resize(300, 200);
    auto* other = new QWidget(&area);
    TileDragFeedback* feedback = TileDragFeedback::over(&area);
    ASSERT_NE(static_cast<QWidget*>(feedback), other);
    EXPECT_EQ(feedback->objectName(), QStringLiteral("tileDragFeedback"));
    EXPECT_EQ(TileDragFeedback::over(&area), feedback);
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::red);
    feedback->showCrop(QRect(10, 10, 40, 30), QRectF(0, 10, 60, 30), photo);
    EXPECT_EQ(feedback->mode(), TileDragFeedback::Mode::crop);
    feedback->end();
}

TEST(CollageTile, DragShowsWhatTheReleaseWillDo) {
    TwoTiles f(bigPhoto("p1"), bigPhoto("p2"));
    const QPoint at = dragBy(f.tileA(), QPoint(100, 100), QPoint(-10, 0));
    auto* feedback = f.window.findChild<TileDragFeedback*>();
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(feedback->isVisible());
    EXPECT_EQ(feedback->mode(), TileDragFeedback::Mode::crop);

    // Over tile b: a swap, onto b's rectangle.
    const QPoint overB = f.tileB()->mapTo(&f.window, QPoint(100, 100));
    moveInWindow(f.tileA(), overB);
    EXPECT_EQ(feedback->mode(), TileDragFeedback::Mode::swap);
    EXPECT_EQ(feedback->target(),
              QRect(f.tileB()->mapTo(feedback->parentWidget(), QPoint(0, 0)), f.tileB()->size()));
    // Back over its own tile: a crop again.
    moveInWindow(f.tileA(), at);
    EXPECT_EQ(feedback->mode(), TileDragFeedback::Mode::crop);
    releaseInWindow(f.tileA(), at);
    EXPECT_FALSE(feedback->isVisible());
    EXPECT_EQ(feedback->mode(), TileDragFeedback::Mode::none);
}

}  // namespace
}  // namespace tilora
