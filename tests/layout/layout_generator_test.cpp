/*
 * Tests LayoutGenerator::generate through properties that must hold for whatever tree the random
 * source leads to. library() supplies numbered photos, checkNode() walks a tree from the leaves up
 * and checks its flexes, and shape() turns a tree into text so arrangements can be compared or
 * counted. Passing a seeded Random makes a run repeatable, and the last two tests sweep 200 seeds
 * to see that orders, axes and split points turn up as they should.
 */
#include "layout/layout_generator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tilora {
namespace {

std::vector<PhotoPtr> library(std::size_t n) {
    std::vector<PhotoPtr> photos;
    for (std::size_t i = 0; i < n; ++i) {
        auto p = std::make_shared<CollagePhoto>();
        p->id = "p" + std::to_string(i);
        photos.push_back(p);
    }
    return photos;
}

// Axis, flexes and photo ids; tile ids left out since they differ on every run.
std::string shape(const LayoutNodePtr& node) {
    // The downcasts here rest on isTile(): a node that is no tile is taken to be a LinearNode.
    if (node->isTile()) {
        const auto& tile = static_cast<const TileNode&>(*node);
        return tile.photo ? tile.photo->id : "-";
    }
    const auto& linear = static_cast<const LinearNode&>(*node);
    std::ostringstream out;
    out << (linear.axis == Axis::horizontal ? "H[" : "V[");
    for (std::size_t i = 0; i < linear.children.size(); ++i) {
        out << shape(linear.children[i]) << ' ' << linear.flexes[i]
            << (i + 1 < linear.children.size() ? ", " : "]");
    }
    return out.str();
}

// Checks every linear node below `node` and returns its number of tiles.
std::size_t checkNode(const LayoutNodePtr& node) {
    if (node->isTile())
        return 1;
    const auto& linear = static_cast<const LinearNode&>(*node);
    // Generated nodes are strictly binary, so one divider stands between the two children.
    EXPECT_EQ(linear.children.size(), 2u);
    EXPECT_EQ(linear.dividerClassIds, (std::vector<std::string>{"default"}));
    std::vector<double> counts;
    for (const auto& child : linear.children)
        counts.push_back(static_cast<double>(checkNode(child)));
    // With 5 tiles split 2 and 3 the flexes must be {2, 3}; the recursion checked the children
    // first and returned those counts.
    EXPECT_EQ(linear.flexes, counts) << "flexes must equal the tile counts below each child";
    std::size_t total = 0;
    for (double c : counts)
        total += static_cast<std::size_t>(c);
    return total;
}

TEST(LayoutGenerator, InvariantsForManySizes) {
    for (std::size_t n = 0; n <= 40; ++n) {
        for (std::uint64_t seed : {1u, 2u, 3u, 77u}) {
            SCOPED_TRACE(::testing::Message() << n << " photos, seed " << seed);
            const auto photos = library(n);
            const auto copy = photos;
            LayoutGenerator::Random random(seed);
            const auto root = LayoutGenerator::generate(photos, random);
            EXPECT_EQ(photos, copy) << "the library is left as it was";

            const auto tiles = root->tiles();
            // An empty library still yields one tile, so n = 0 expects 1 rather than 0.
            ASSERT_EQ(tiles.size(), std::max<std::size_t>(n, 1));
            std::multiset<PhotoPtr> placed;
            std::set<std::string> ids;
            for (const auto& t : tiles) {
                EXPECT_EQ(t->id.front(), 'g') << t->id;
                ids.insert(t->id);
                if (n > 0)
                    placed.insert(t->photo);
            }
            EXPECT_EQ(ids.size(), tiles.size());
            if (n == 0) {
                EXPECT_TRUE(root->isTile());
                EXPECT_FALSE(tiles[0]->photo);
            } else {
                // Comparing multisets of pointers ignores order but catches a photo that is
                // dropped, repeated or replaced by a copy.
                EXPECT_EQ(placed, std::multiset<PhotoPtr>(photos.begin(), photos.end()));
            }
            EXPECT_EQ(checkNode(root), tiles.size());
        }
    }
}

TEST(LayoutGenerator, ArrangementFollowsTheRandomSource) {
    const auto photos = library(12);
    LayoutGenerator::Random a(42), b(42), c(43);
    const auto first = shape(LayoutGenerator::generate(photos, a));
    // Each call draws from its own source, because generating advances the state: a and b start
    // equal and must agree.
    EXPECT_EQ(first, shape(LayoutGenerator::generate(photos, b)));
    EXPECT_NE(first, shape(LayoutGenerator::generate(photos, c)));

    // Seeded from entropy: repeated calls do not all give the same arrangement.
    std::set<std::string> seen;
    for (int i = 0; i < 10; ++i)
        seen.insert(shape(LayoutGenerator::generate(photos)));
    EXPECT_GT(seen.size(), 1u);
}

TEST(LayoutGenerator, TwoPhotosTakeEveryOrderAndAxis) {
    const auto photos = library(2);
    std::map<std::string, int> shapes;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        LayoutGenerator::Random random(seed);
        ++shapes[shape(LayoutGenerator::generate(photos, random))];
    }
    EXPECT_EQ(shapes.size(), 4u);
    for (const char* s : {"H[p0 1, p1 1]", "H[p1 1, p0 1]", "V[p0 1, p1 1]", "V[p1 1, p0 1]"}) {
        // Four equally likely shapes would come about 50 times each in 200 seeds; the bound of 20
        // leaves wide room for chance.
        EXPECT_GT(shapes[s], 20) << s;
    }
}

TEST(LayoutGenerator, SplitPointsAreSpreadOverTheWholeRange) {
    const auto photos = library(5);
    std::set<double> firstFlexes;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        LayoutGenerator::Random random(seed);
        const auto root = LayoutGenerator::generate(photos, random);
        // The root for five photos is linear, and its first flex is the number of tiles on the
        // first side of the split, 1 to 4.
        firstFlexes.insert(static_cast<const LinearNode&>(*root).flexes[0]);
    }
    EXPECT_EQ(firstFlexes, (std::set<double>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tilora
