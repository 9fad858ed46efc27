#include "layout/fit_layout_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "layout/layout_generator.h"
#include "layout/layout_geometry.h"
#include "layout/resolution_advisor.h"
#include "project/project_json.h"

namespace tilora {
namespace {

PhotoPtr photo(const std::string& id, std::int64_t width, std::int64_t height) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->pixelWidth = width;
    p->pixelHeight = height;
    return p;
}

// Ordinary camera photos: 3:2 and 2:3 at 12 megapixels, every third one upright.
std::vector<PhotoPtr> cameraPhotos(int n) {
    std::vector<PhotoPtr> photos;
    for (int i = 0; i < n; ++i) {
        photos.push_back(i % 3 == 2 ? photo("p" + std::to_string(i), 2832, 4248)
                                    : photo("p" + std::to_string(i), 4248, 2832));
    }
    return photos;
}

// Every shape the generator meets, with pixel counts a factor of four apart.
std::vector<PhotoPtr> mixedPhotos(int n) {
    const std::pair<int, int> shapes[] = {{3, 2}, {2, 3}, {4, 3}, {3, 4}, {1, 1}, {3, 1}};
    std::vector<PhotoPtr> photos;
    for (int i = 0; i < n; ++i) {
        const auto [w, h] = shapes[(i * 5 + 1) % 6];
        const std::int64_t scale = 400 + 400 * (i % 4);
        photos.push_back(photo("m" + std::to_string(i), w * scale, h * scale));
    }
    return photos;
}

const PaperFormat& a4() {
    return PaperFormatRegistry::predefined()[4];
}

FitLayoutGenerator::Page a4Page() {
    return FitLayoutGenerator::pageOf(a4(), BorderClassRegistry::withDefault());
}

// Axis, flexes (rounded) and photo ids; tile ids left out since they differ on every run.
std::string shape(const LayoutNodePtr& node) {
    if (node->isTile()) {
        const auto& tile = static_cast<const TileNode&>(*node);
        return tile.photo ? tile.photo->id : "-";
    }
    const auto& linear = static_cast<const LinearNode&>(*node);
    std::ostringstream out;
    out << (linear.axis == Axis::horizontal ? "H[" : "V[");
    for (std::size_t i = 0; i < linear.children.size(); ++i) {
        out << shape(linear.children[i]) << ' ' << std::lround(linear.flexes[i] * 1000)
            << (i + 1 < linear.children.size() ? ", " : "]");
    }
    return out.str();
}

struct Figures {
    double meanCrop = 0;
    double maxCrop = 0;
    double minDpi = 1e300;
    std::map<std::string, double> areaById;
};

// Measured the way the editor and `tilora-cli info` see the page.
Figures measure(const LayoutNodePtr& root, double widthMm, double heightMm,
                const BorderClassRegistry& registry) {
    Figures f;
    const auto rects = LayoutGeometry::computeTileRects(root, widthMm, heightMm, registry);
    for (const auto& [tile, rect] : rects) {
        const double crop =
            ResolutionAdvisor::cropFraction(*tile->photo, rect.width(), rect.height());
        f.meanCrop += crop / static_cast<double>(rects.size());
        f.maxCrop = std::max(f.maxCrop, crop);
        f.minDpi = std::min(
            f.minDpi, ResolutionAdvisor::achievedDpi(*tile->photo, rect.width(), rect.height()));
        f.areaById[tile->photo->id] = rect.width() * rect.height();
    }
    return f;
}

Figures measureA4(const LayoutNodePtr& root) {
    return measure(root, a4().widthMm(), a4().heightMm(), BorderClassRegistry::withDefault());
}

// Checks the tree's structure below node; returns the number of tiles.
std::size_t checkNode(const LayoutNodePtr& node) {
    if (node->isTile())
        return 1;
    const auto& linear = static_cast<const LinearNode&>(*node);
    EXPECT_GE(linear.children.size(), 2u);
    EXPECT_EQ(linear.flexes.size(), linear.children.size());
    EXPECT_EQ(linear.dividerClassIds,
              std::vector<std::string>(linear.children.size() - 1, BorderClass::defaultId));
    std::size_t tiles = 0;
    for (std::size_t i = 0; i < linear.children.size(); ++i) {
        EXPECT_TRUE(std::isfinite(linear.flexes[i]) && linear.flexes[i] > 0) << linear.flexes[i];
        const auto& child = linear.children[i];
        if (!child->isTile()) {
            // A row directly inside a row would be one row with a needless level.
            EXPECT_NE(static_cast<const LinearNode&>(*child).axis, linear.axis);
        }
        tiles += checkNode(child);
    }
    return tiles;
}

TEST(FitLayoutGenerator, EveryPhotoOnceInATreeThatReadsBack) {
    for (int n : {0, 1, 2, 3, 4, 5, 7, 12, 25, 40}) {
        for (std::uint64_t seed : {1u, 99u}) {
            SCOPED_TRACE(::testing::Message() << n << " photos, seed " << seed);
            const auto photos = mixedPhotos(n);
            const auto root = FitLayoutGenerator::generate(photos, a4Page(), 300, seed);
            ASSERT_TRUE(root);
            EXPECT_EQ(checkNode(root), static_cast<std::size_t>(std::max(n, 1)));

            const auto tiles = root->tiles();
            std::set<std::string> ids;
            std::multiset<PhotoPtr> placed;
            for (const auto& t : tiles) {
                ids.insert(t->id);
                placed.insert(t->photo);
            }
            EXPECT_EQ(ids.size(), tiles.size()) << "tile ids are unique";
            if (n == 0) {
                EXPECT_TRUE(root->isTile());
                EXPECT_EQ(tiles.front()->photo, nullptr);
            } else {
                EXPECT_EQ(placed, std::multiset<PhotoPtr>(photos.begin(), photos.end()));
            }

            // The file format is the existing one: the tree reads back as it was.
            PhotosById byId;
            for (const auto& p : photos)
                byId[p->id] = p;
            const std::string text = projectjson::toJson(*root).dump();
            EXPECT_EQ(shape(projectjson::readLayout(projectjson::parse(text), byId)), shape(root));
        }
    }
}

TEST(FitLayoutGenerator, SameSeedSameLayoutOtherSeedsOtherLayouts) {
    const auto photos = cameraPhotos(12);
    const std::string first = shape(FitLayoutGenerator::generate(photos, a4Page(), 300, 7));
    EXPECT_EQ(shape(FitLayoutGenerator::generate(photos, a4Page(), 300, 7)), first);

    std::set<std::string> layouts;
    for (std::uint64_t seed = 1; seed <= 6; ++seed)
        layouts.insert(shape(FitLayoutGenerator::generate(photos, a4Page(), 300, seed)));
    EXPECT_GE(layouts.size(), 5u) << "pressing Arrange again gives another layout";
}

// Photos whose shapes add up to the page exactly, gaps and frame included, come out uncut.
TEST(FitLayoutGenerator, ShapesThatAddUpToThePageAreNotCut) {
    struct Case {
        const char* name;
        double width, height, border;
        std::vector<std::pair<int, int>> shapes;
    };
    for (const Case& c : {
             // Two squares side by side: 2 * 100 + gap 10 + frame 2 * 10.
             Case{"two squares", 230, 120, 10, {{1, 1}, {1, 1}}},
             // A square beside two stacked 2:1 photos: 100 + 10 + 90 wide, 45 + 10 + 45 high,
             // plus the frame.
             Case{"square beside a stack", 220, 120, 10, {{1, 1}, {2, 1}, {2, 1}}},
             // The same turned: a square above two 1:2 photos side by side.
             Case{"square above a row", 120, 220, 10, {{1, 1}, {1, 2}, {1, 2}}},
             // Two panoramas above a square, without borders.
             Case{"panoramas and a square", 300, 500, 0, {{3, 1}, {3, 1}, {1, 1}}},
             // A 2x2 grid of 3:2 photos with 5 mm gaps: 2 * 150 + 5 wide, 2 * 100 + 5 high,
             // plus the frame.
             Case{"grid", 315, 215, 5, {{3, 2}, {3, 2}, {3, 2}, {3, 2}}},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<PhotoPtr> photos;
        for (const auto& [w, h] : c.shapes)
            photos.push_back(photo("s" + std::to_string(photos.size()), w * 1000, h * 1000));
        BorderClassRegistry registry = BorderClassRegistry::withDefault();
        registry.classes.front()->width = c.border;
        const auto page = FitLayoutGenerator::Page{c.width, c.height, c.border, c.border};
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            const Figures f = measure(FitLayoutGenerator::generate(photos, page, 300, seed),
                                      c.width, c.height, registry);
            EXPECT_LT(f.maxCrop, 1e-6) << "seed " << seed;
        }
    }
}

// The issue's own example: a dozen ordinary photos on A4 lose little to cropping, where the random
// layout cuts most of each photo away.
TEST(FitLayoutGenerator, OrdinaryPhotosAreCutLittle) {
    for (int n : {5, 12, 24}) {
        const auto photos = cameraPhotos(n);
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << n << " photos, seed " << seed);
            const Figures f = measureA4(FitLayoutGenerator::generate(photos, a4Page(), 300, seed));
            EXPECT_LT(f.meanCrop, 0.05);
            EXPECT_LT(f.maxCrop, 0.15);
        }
    }
    for (int n : {8, 20, 40}) {
        const auto photos = mixedPhotos(n);
        const Figures f = measureA4(FitLayoutGenerator::generate(photos, a4Page(), 300, 5));
        EXPECT_LT(f.meanCrop, 0.05) << n << " mixed photos";
        EXPECT_LT(f.maxCrop, 0.25) << n << " mixed photos";
    }
}

TEST(FitLayoutGenerator, PhotosWithMorePixelsGetLargerTiles) {
    // Six photos of one shape; one of them has sixteen times the pixels of the others.
    std::vector<PhotoPtr> photos;
    for (int i = 0; i < 5; ++i)
        photos.push_back(photo("small" + std::to_string(i), 1500, 1000));
    photos.push_back(photo("large", 6000, 4000));
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        const Figures f = measureA4(FitLayoutGenerator::generate(photos, a4Page(), 300, seed));
        for (int i = 0; i < 5; ++i) {
            EXPECT_GT(f.areaById.at("large"), 1.5 * f.areaById.at("small" + std::to_string(i)))
                << "seed " << seed;
        }
    }
}

// One photo has too few pixels for an equal share of the page: it must get a smaller tile so that
// it still prints at the target, while the page as a whole has pixels to spare.
TEST(FitLayoutGenerator, EveryTileReachesTheTargetWhenThePhotosAllowIt) {
    std::vector<PhotoPtr> photos;
    for (int i = 0; i < 7; ++i)
        photos.push_back(photo("p" + std::to_string(i), i % 2 ? 2000 : 3000, i % 2 ? 3000 : 2000));
    photos.push_back(photo("thumb", 870, 580));  // 0.5 MP: at 300 DPI only 74 x 49 mm
    const double equalShare = a4().widthMm() * a4().heightMm() / 8;
    ASSERT_GT(equalShare, 74.0 * 49.0) << "an equal share would be too large for the small one";

    for (double target : {300.0, 200.0}) {
        for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
            SCOPED_TRACE(::testing::Message() << target << " DPI, seed " << seed);
            const Figures f =
                measureA4(FitLayoutGenerator::generate(photos, a4Page(), target, seed));
            EXPECT_GE(f.minDpi, target);
            EXPECT_LT(f.meanCrop, 0.05);
        }
    }
}

// Photos with barely the pixels for the page: page pixels at the target over the photos' pixels is
// ratio. The mixed shapes and sizes, scaled to that.
std::vector<PhotoPtr> tightPhotos(int n, double ratio, double targetDpi) {
    std::vector<PhotoPtr> photos = mixedPhotos(n);
    double pixels = 0;
    for (const auto& p : photos)
        pixels += static_cast<double>(p->pixelWidth * p->pixelHeight);
    const double page = a4().widthMm() * a4().heightMm() / (25.4 * 25.4) * targetDpi * targetDpi;
    const double scale = std::sqrt(page / ratio / pixels);
    for (auto& p : photos) {
        p->pixelWidth = std::llround(std::ceil(static_cast<double>(p->pixelWidth) * scale));
        p->pixelHeight = std::llround(std::ceil(static_cast<double>(p->pixelHeight) * scale));
    }
    return photos;
}

// Where the photos barely have the pixels, tiles may stray from their photos' shapes (cut by at
// most a quarter) to free area for the photos with few pixels, and other trees are tried, so every
// tile still reaches the target. Sixteen photos at 0.95 and 34 at 1.0 need the further searches
// and the walks over the trees near the fitted ones (with two searches and a short walk on the
// best one alone, four of five seeds fell short with sixteen, two with 34).
TEST(FitLayoutGenerator, EveryTileReachesTheTargetInATightBudget) {
    double meanCrop = 0;
    int layouts = 0;
    for (const auto& [n, ratio] : std::vector<std::pair<int, double>>{
             {6, 0.85}, {14, 0.9}, {16, 0.95}, {20, 0.95}, {30, 0.95}, {34, 1.0}}) {
        const auto photos = tightPhotos(n, ratio, 300);
        for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
            SCOPED_TRACE(::testing::Message() << n << " photos at " << ratio << ", seed " << seed);
            const auto root = FitLayoutGenerator::generate(photos, a4Page(), 300, seed);
            EXPECT_EQ(checkNode(root), photos.size());
            const Figures f = measureA4(root);
            EXPECT_GE(f.minDpi, 300);
            EXPECT_LE(f.maxCrop, 0.25);
            meanCrop += f.meanCrop;
            ++layouts;
        }
    }
    EXPECT_LT(meanCrop / layouts, 0.05) << "the shapes stray only where resolution needs it";
}

// Two sets whose photos have the pixels for the page at the target, gaps included, where some
// seeds fell short with the searches one after another, down to 0.976 of the target (five of
// twelve with the 25 photos, two with the 23): searched side by side, with the closest walking on
// where none reaches it, every seed reaches the target.
TEST(FitLayoutGenerator, TightSetsReachTheTargetForEverySeed) {
    struct Case {
        const char* name;
        PaperFormat format;
        std::vector<std::pair<std::int64_t, std::int64_t>> pixels;
    };
    const PaperFormat a3 =
        PaperFormatRegistry::predefined()[3].withOrientation(PageOrientation::landscape);
    for (const Case& c : {
             Case{"23 photos on A3 landscape, 0.95 of their pixels needed",
                  a3,
                  {{666, 999},   {930, 698},  {911, 683},  {943, 1415}, {868, 651},  {637, 956},
                   {637, 956},   {577, 866},  {815, 1223}, {1736, 579}, {1361, 454}, {692, 922},
                   {1066, 1421}, {1251, 833}, {923, 615},  {834, 556},  {813, 1221}, {844, 1267},
                   {847, 847},   {1281, 853}, {579, 772},  {587, 881},  {1820, 606}}},
             Case{"25 photos on a 300 mm square, all their pixels needed",
                  PaperFormatRegistry::custom(300, 300),
                  {{975, 650},  {733, 1100}, {1085, 723}, {897, 673},  {639, 959},
                   {1030, 343}, {1137, 379}, {1307, 436}, {959, 719},  {915, 305},
                   {1019, 764}, {809, 809},  {499, 665},  {1128, 751}, {974, 731},
                   {467, 622},  {441, 662},  {420, 561},  {947, 631},  {561, 421},
                   {453, 679},  {693, 693},  {582, 874},  {846, 282},  {670, 447}}},
         }) {
        std::vector<PhotoPtr> photos;
        for (const auto& [w, h] : c.pixels)
            photos.push_back(photo("b" + std::to_string(photos.size()), w, h));
        const BorderClassRegistry registry = BorderClassRegistry::withDefault();
        const auto page = FitLayoutGenerator::pageOf(c.format, registry);
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
            const Figures f = measure(FitLayoutGenerator::generate(photos, page, 300, seed),
                                      c.format.widthMm(), c.format.heightMm(), registry);
            EXPECT_GE(f.minDpi, 300);
            EXPECT_LE(f.maxCrop, 0.25);
            EXPECT_LT(f.meanCrop, 0.1);
        }
    }
}

// The further searches and the fitting draw on the seed alone: the searches run side by side, yet
// the layout is the same on one thread as on several, and run after run, whichever search ends
// first. Each case needs further searches for some seeds, and for some of the twelve photos at
// 0.85 none of them reaches the target, so the closest walk on. (Taking whichever search reached
// the target first in time gave other layouts on other numbers of threads.)
TEST(FitLayoutGenerator, TightBudgetsAreDeterministicForASeedAndVariedAcrossSeeds) {
    for (const auto& [n, ratio] :
         std::vector<std::pair<int, double>>{{12, 0.85}, {25, 0.95}, {34, 1.0}}) {
        const auto photos = tightPhotos(n, ratio, 300);
        std::set<std::string> layouts;
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(::testing::Message() << n << " photos at " << ratio << ", seed " << seed);
            const std::string first =
                shape(FitLayoutGenerator::generate(photos, a4Page(), 300, seed, 1));
            for (int threads : {0, 2, 3, 2, 5})
                EXPECT_EQ(shape(FitLayoutGenerator::generate(photos, a4Page(), 300, seed, threads)),
                          first)
                    << threads << " threads";
            layouts.insert(first);
        }
        EXPECT_GE(layouts.size(), 3u) << n << " photos";
    }
}

// Every tree tried: a page the photos can fill at the target with no tile cut by more than a
// quarter, and pages just beyond that, in resolution or in shape.
TEST(FitLayoutGenerator, SomeTreeReachesTellsPossibleFromImpossible) {
    // 1000 pixels at 300 DPI are 84.67 mm.
    const auto square = photo("sq", 1000, 1000);
    struct Case {
        const char* name;
        std::vector<PhotoPtr> photos;
        FitLayoutGenerator::Page page;
        std::optional<bool> expected;
    };
    for (const Case& c : {
             Case{"one photo, cut by a fifth", {square}, {80, 64, 0, 0}, true},
             Case{"one photo, cut by three tenths", {square}, {80, 56, 0, 0}, false},
             Case{"one photo, too few pixels", {square}, {90, 90, 0, 0}, false},
             // Two squares side by side: 2 * 84 + a 4 mm gap, plus a 4 mm frame; at most
             // 2 * 84.67 + 4 + 8 = 181.3 mm wide.
             Case{"two squares", {square, photo("sq2", 1000, 1000)}, {180, 92, 4, 4}, true},
             Case{"two squares, the page too wide by a millimetre",
                  {square, photo("sq2", 1000, 1000)},
                  {182.3, 92, 4, 4},
                  false},
             Case{"too many photos to try every tree", mixedPhotos(13), a4Page(), std::nullopt},
             Case{"no photos", {}, a4Page(), std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitLayoutGenerator::someTreeReaches(c.photos, c.page, 300), c.expected);
    }
    EXPECT_EQ(FitLayoutGenerator::someTreeReaches({square}, {80, 64, 0, 0}, 0), std::nullopt);
}

// A 2 x 4 grid of 3:2 photos whose pixels at the target fill the page exactly, gaps and frame
// included: the tree exists, although no photo has a pixel to spare, so cutting the sets' regions
// down to what can still be completed must keep it. One millimetre more page, across or along,
// and no tree reaches the target. The page turned has the same area, so the area bound allows it,
// but no tree reaches the target there either.
TEST(FitLayoutGenerator, SomeTreeReachesDecidesEightPhotosThatFillThePageExactly) {
    // 1800 x 1200 pixels at 300 DPI are 152.4 x 101.6 mm.
    std::vector<PhotoPtr> photos;
    for (int i = 0; i < 8; ++i)
        photos.push_back(photo("g" + std::to_string(i), 1800, 1200));
    const double gap = 4;
    const double width = 2 * 152.4 + gap + 2 * gap;
    const double height = 4 * 101.6 + 3 * gap + 2 * gap;
    struct Case {
        const char* name;
        double width, height;
        bool expected;
    };
    for (const Case& c : {
             Case{"exactly filled", width, height, true},
             Case{"slightly smaller", width - 0.5, height - 0.5, true},
             Case{"a millimetre wider", width + 1, height, false},
             Case{"a millimetre higher", width, height + 1, false},
             // Turned, the page asks for four photos across and two down.
             Case{"turned", height, width, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitLayoutGenerator::someTreeReaches(photos, {c.width, c.height, gap, gap}, 300),
                  c.expected);
    }
}

// Twelve photos with eight per cent more area at the target than the page needs (gaps and frame
// included), yet no tree of rows and columns gives every tile the target with no tile cut by more
// than a quarter; the generator gets as close as the trees allow and cuts no tile by more than a
// quarter for it.
TEST(FitLayoutGenerator, SomeTreeReachesProvesTwelvePhotosShortOfTheTarget) {
    // Sizes at 300 DPI in millimetres, from a set that the area bound cannot rule out.
    const std::vector<std::pair<double, double>> sizes{
        {138.7, 46.2}, {117.9, 78.6},  {126.6, 126.6}, {132.9, 132.9}, {70.4, 70.4}, {58.4, 87.7},
        {123.4, 92.5}, {161.6, 107.7}, {139.3, 92.8},  {196.1, 65.4},  {77.7, 77.7}, {69.3, 69.3}};
    std::vector<PhotoPtr> photos;
    double grown = 0;
    for (const auto& [w, h] : sizes) {
        photos.push_back(photo("t" + std::to_string(photos.size()),
                               std::llround(std::ceil(w / 25.4 * 300)),
                               std::llround(std::ceil(h / 25.4 * 300))));
        grown += (w + 3) * (h + 3);
    }
    const PaperFormat a3 =
        PaperFormatRegistry::predefined()[3].withOrientation(PageOrientation::landscape);
    const BorderClassRegistry registry = BorderClassRegistry::withDefault();
    const auto page = FitLayoutGenerator::pageOf(a3, registry);
    ASSERT_GT(grown, (a3.widthMm() - 3) * (a3.heightMm() - 3)) << "the area bound allows it";
    EXPECT_EQ(FitLayoutGenerator::someTreeReaches(photos, page, 300), false);
    const Figures f = measure(FitLayoutGenerator::generate(photos, page, 300, 1), a3.widthMm(),
                              a3.heightMm(), registry);
    EXPECT_LT(f.minDpi, 300);
    EXPECT_GT(f.minDpi, 290);
    EXPECT_LE(f.maxCrop, 0.25);
}

// Five upright photos and a square on a landscape page, none of them high enough for the page
// at the target: stacked, the upright ones would turn wide, side by side too many are needed. No
// tree reaches the target without cutting a tile by more than a quarter, and none is taken that
// reaches it so.
TEST(FitLayoutGenerator, NoTileIsCutByMoreThanAQuarterForResolution) {
    const std::vector<PhotoPtr> photos{photo("a", 2098, 3149), photo("b", 1820, 2428),
                                       photo("c", 1837, 2758), photo("d", 2603, 2603),
                                       photo("e", 1099, 1649), photo("f", 1700, 2552)};
    const PaperFormat a3 =
        PaperFormatRegistry::predefined()[3].withOrientation(PageOrientation::landscape);
    const BorderClassRegistry registry = BorderClassRegistry::withDefault();
    const auto page = FitLayoutGenerator::pageOf(a3, registry);
    EXPECT_EQ(FitLayoutGenerator::someTreeReaches(photos, page, 300), false);
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const Figures f = measure(FitLayoutGenerator::generate(photos, page, 300, seed),
                                  a3.widthMm(), a3.heightMm(), registry);
        EXPECT_LE(f.maxCrop, 0.25) << "seed " << seed;
        EXPECT_LT(f.meanCrop, 0.05) << "seed " << seed;
    }
}

TEST(FitLayoutGenerator, OddInputStillGivesAValidTree) {
    struct Case {
        const char* name;
        FitLayoutGenerator::Page page;
        std::vector<PhotoPtr> photos;
        double targetDpi;
    };
    std::vector<PhotoPtr> unknown{photo("u0", 0, 0), photo("u1", 0, 0), photo("p", 3000, 2000)};
    std::vector<PhotoPtr> extreme{photo("tall", 10, 20000), photo("wide", 20000, 10),
                                  photo("dot", 1, 1)};
    for (const Case& c : {
             Case{"photos of unknown size", a4Page(), unknown, 300},
             Case{"frame wider than the page", {100, 100, 80, 3}, mixedPhotos(6), 300},
             Case{"gaps wider than the page", {100, 100, 0, 200}, mixedPhotos(6), 300},
             Case{"no target", a4Page(), mixedPhotos(9), 0},
             Case{"extreme shapes", a4Page(), extreme, 300},
         }) {
        SCOPED_TRACE(c.name);
        const auto root = FitLayoutGenerator::generate(c.photos, c.page, c.targetDpi, 3);
        EXPECT_EQ(checkNode(root), c.photos.size());
    }
}

}  // namespace
}  // namespace tilora
