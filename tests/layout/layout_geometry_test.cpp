/*
 * Checks the step from layout tree to page rectangles: computeTileRects gets a tree, a page size
 * in millimetres and the border classes, and returns tile and rectangle pairs in tree order, which
 * find() then searches. The table test builds a registry per case, resizes its default class and
 * adds the listed classes before computing. The default width sets the page frame as well as the
 * default gaps, so it moves the tiles in two ways.
 */
#include "layout/layout_geometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/tree_notation.h"

namespace tilora {
namespace {

// One wanted result; the name is looked up in the parsed tree, so it must appear in the case's
// notation.
struct Expected {
    const char* tile;
    RectF rect;
};

struct Case {
    const char* name;
    const char* tree;
    double defaultWidth;
    std::vector<std::pair<std::string, double>> classes;
    double width;
    double height;
    std::vector<Expected> rects;  // in tree order
};

TEST(LayoutGeometry, TileRects) {
    // With a 3 mm frame a 210 mm page leaves 204 mm. Flexes 1 and 3 share 204 - 3 = 201, so P gets
    // 50.25 and ends at 53.25, and Q starts at 56.25. Where gaps exceed the space, tile lengths
    // stop at zero instead of turning negative: two gaps of 150 put the tiles at 3, 153 and 303,
    // past the page.
    const std::vector<Case> cases = {
        {"single tile on A4", "P", 3, {}, 210, 297, {{"P", {3, 3, 207, 294}}}},
        {"two halves",
         "H[P 1, Q 1 | default]",
         3,
         {},
         210,
         297,
         {{"P", {3, 3, 103.5, 294}}, {"Q", {106.5, 3, 207, 294}}}},
        {"unknown class is as wide as the default",
         "H[P 1, Q 1 | nobody]",
         3,
         {},
         210,
         297,
         {{"P", {3, 3, 103.5, 294}}, {"Q", {106.5, 3, 207, 294}}}},
        {"a wide gap comes out of the space between its neighbours only",
         "H[P 1, Q 1 | k]",
         3,
         {{"k", 10}},
         210,
         297,
         {{"P", {3, 3, 100, 294}}, {"Q", {110, 3, 207, 294}}}},
        {"flexes share what is left",
         "H[P 1, Q 3 | default]",
         3,
         {},
         210,
         297,
         {{"P", {3, 3, 53.25, 294}}, {"Q", {56.25, 3, 207, 294}}}},
        {"nested",
         "V[P 1, H[Q 1, R 1 | default] 1 | default]",
         3,
         {},
         210,
         297,
         {{"P", {3, 3, 207, 147}}, {"Q", {3, 150, 103.5, 294}}, {"R", {106.5, 150, 207, 294}}}},
        {"the default width moves frame and default gaps",
         "H[P 1, Q 1 | default]",
         5,
         {},
         210,
         297,
         {{"P", {5, 5, 102.5, 292}}, {"Q", {107.5, 5, 205, 292}}}},
        {"no frame, landscape page", "P", 0, {}, 297, 210, {{"P", {0, 0, 297, 210}}}},
        {"frame wider than half the page",
         "H[P 1, Q 1 | default]",
         120,
         {},
         210,
         297,
         {{"P", {120, 120, 120, 177}}, {"Q", {240, 120, 240, 177}}}},
        {"gaps wider than the node still advance the cursor",
         "H[P 1, Q 1, R 1 | k k]",
         3,
         {{"k", 150}},
         210,
         297,
         {{"P", {3, 3, 3, 294}}, {"Q", {153, 3, 153, 294}}, {"R", {303, 3, 303, 294}}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = BorderClassRegistry::withDefault();
        registry.classes[0]->width = c.defaultWidth;
        for (const auto& [id, width] : c.classes) {
            registry.classes.push_back(
                std::make_shared<BorderClass>(BorderClass{id, id, width, 0xFF000000, true}));
        }
        const auto tree = testing::parse(c.tree);
        const TileRects rects =
            LayoutGeometry::computeTileRects(tree.root, c.width, c.height, registry);

        // A wrong count ends the test here, before the loop pairs both lists by index.
        ASSERT_EQ(rects.size(), c.rects.size());
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const auto& [tile, rect] = rects[i];
            // Compares pointers, so the result must name the tree's own tile object.
            EXPECT_EQ(tile, tree[c.rects[i].tile]) << i;
            const RectF& want = c.rects[i].rect;
            EXPECT_NEAR(rect.left, want.left, 1e-9) << c.rects[i].tile;
            EXPECT_NEAR(rect.top, want.top, 1e-9) << c.rects[i].tile;
            EXPECT_NEAR(rect.right, want.right, 1e-9) << c.rects[i].tile;
            EXPECT_NEAR(rect.bottom, want.bottom, 1e-9) << c.rects[i].tile;
        }
    }
}

TEST(LayoutGeometry, FindLooksUpByIdentity) {
    const auto tree = testing::parse("H[P 1, Q 1 | default]");
    // The same notation parsed again gives equal content in different tile objects, so this Q must
    // not be found among the first tree's rectangles.
    const auto twin = testing::parse("H[P 1, Q 1 | default]");
    const auto rects =
        LayoutGeometry::computeTileRects(tree.root, 210, 297, BorderClassRegistry::withDefault());
    const RectF* q = LayoutGeometry::find(rects, tree["Q"].get());
    ASSERT_TRUE(q);
    // 3 frame + 100.5 tile + 3 gap; the sum is exact in binary, so no tolerance is needed.
    EXPECT_EQ(q->left, 106.5);
    EXPECT_FALSE(LayoutGeometry::find(rects, twin["Q"].get()));
}

}  // namespace
}  // namespace tilora
