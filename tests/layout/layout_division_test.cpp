/*
 * Checks how division::divide cuts a rectangle into child strips separated by gaps, and how
 * contentRect insets a page by its frame. lengths() parses a notation string, runs divide and
 * reduces each reported child rectangle to its extent along the node's axis, so expectations can
 * be plain numbers. Gap widths come from a registry in millimetres and are scaled by unitsPerMm
 * before the remaining length is shared by weight. One test records both callbacks in one list to
 * pin their order.
 */
#include "layout/layout_division.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/tree_notation.h"

namespace tilora {
namespace {

using division::Weights;

// Two classes: the default one at index 0, resized in place, and "k" behind it.
BorderClassRegistry registryWith(double defaultWidth, double kWidth) {
    auto r = BorderClassRegistry::withDefault();
    r.classes[0]->width = defaultWidth;
    r.classes.push_back(std::make_shared<BorderClass>(BorderClass{"k", "K", kWidth, 0, true}));
    return r;
}

// Child lengths along the axis.
std::vector<double> lengths(const std::string& notation, const RectF& rect,
                            const BorderClassRegistry& registry, double unitsPerMm,
                            Weights weights) {
    const auto node = testing::asLinear(testing::parse(notation).root);
    std::vector<double> out;
    division::divide(
        *node, rect, registry, unitsPerMm, weights,
        [&](std::size_t, const RectF& r) {
            out.push_back(node->axis == Axis::horizontal ? r.width() : r.height());
        },
        nullptr);
    return out;
}

TEST(LayoutDivision, ExactAndIntegerWeights) {
    // Zero-width gaps leave the whole 300 to the children, so a deviation comes from the weights
    // alone.
    const auto registry = registryWith(0, 0);
    const RectF rect{0, 0, 300, 100};
    struct Case {
        const char* tree;
        Weights weights;
        std::vector<double> expected;
    };
    for (const Case& c : {
             Case{"H[A 1, B 2 | default]", Weights::exact, {100, 200}},
             // Weights 33333 and 66667: the screen's rule is off by 1/100000 of the length.
             Case{"H[A 1, B 2 | default]", Weights::integer, {99.999, 200.001}},
             // 33333 three times: the weights' own total shares, not 100000.
             Case{"H[A 1, B 1, C 1 | default default]", Weights::integer, {100, 100, 100}},
             Case{"H[A 0.3, B 0.7 | default]", Weights::integer, {90, 210}},
         }) {
        const auto got = lengths(c.tree, rect, registry, 1, c.weights);
        // Fatal on a count mismatch, since the loop indexes expected by the same i.
        ASSERT_EQ(got.size(), c.expected.size()) << c.tree;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.tree << " child " << i;
        }
    }
}

TEST(LayoutDivision, PaintingOrderAndUnits) {
    // 10 mm gap drawn at 2 units per millimetre.
    const auto registry = registryWith(1, 10);
    // The registry has no class "nobody", so the second gap resolves to the default class: 1 mm,
    // drawn as 2 units and reported with id "default".
    const auto node = testing::asLinear(testing::parse("V[A 1, B 1, C 2 | k nobody]").root);
    std::vector<std::string> order;
    std::vector<RectF> rects;
    division::divide(
        *node, RectF{0, 10, 50, 332}, registry, 2.0, Weights::exact,
        [&](std::size_t i, const RectF& r) {
            order.push_back("child" + std::to_string(i));
            rects.push_back(r);
        },
        [&](const division::Gap& g) {
            order.push_back("gap" + std::to_string(g.index) + ":" + g.borderClass.id);
            rects.push_back(g.rect);
        });
    EXPECT_EQ(order,
              (std::vector<std::string>{"child0", "gap0:k", "child1", "gap1:default", "child2"}));
    // Length 322, gaps 20 and 2, 300 shared 1:1:2.
    const std::vector<RectF> expected = {
        {0, 10, 50, 85}, {0, 85, 50, 105}, {0, 105, 50, 180}, {0, 180, 50, 182}, {0, 182, 50, 332},
    };
    // Exact equality holds because 300 splits into 75, 75 and 150 without rounding.
    EXPECT_EQ(rects, expected);
}

TEST(LayoutDivision, ContentRectInOtherUnits) {
    const auto registry = registryWith(3, 0);
    // Pixels per millimetre at 300 dpi, so the 3 mm frame is 3 * k, about 35.4 units, on each
    // side.
    const double k = 300 / 25.4;
    const RectF r = division::contentRect(210 * k, 297 * k, registry, k);
    EXPECT_NEAR(r.left, 3 * k, 1e-9);
    EXPECT_NEAR(r.top, 3 * k, 1e-9);
    EXPECT_NEAR(r.right, 207 * k, 1e-9);
    EXPECT_NEAR(r.bottom, 294 * k, 1e-9);
}

}  // namespace
}  // namespace tilora
