/*
 * Checks the layout tree by itself, without a model: listing its tiles, summing flexes, copying,
 * and converting to and from JSON. Trees are mostly written in tree notation or as JSON text, sent
 * through readLayout or toJson, and compared as text. Reading gets the most attention: harmless
 * gaps are filled in, a wrong JSON shape gives a TypeError, and an unknown node type, broken list
 * sizes or too deep nesting give a FormatError. Photos stand outside the tree; a tile refers to
 * them by id in JSON and by shared pointer in memory.
 */
#include "models/layout_node.h"
#include "project/project_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/tree_notation.h"

namespace tilora {
namespace {

using testing::describe;
using testing::parse;

// The id matters most here, since it is what a tile's photoId refers to in JSON. The pixel size
// keeps its default because no test in this group uses it.
PhotoPtr photo(const std::string& id) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->extension = "jpg";
    return p;
}

// Keeps the order of tiles(), so comparing the result checks the order of the walk as well as its
// content.
std::vector<std::string> tileIds(const LayoutNodePtr& node) {
    std::vector<std::string> ids;
    for (const auto& t : node->tiles())
        ids.push_back(t->id);
    return ids;
}

// A tile as root lists itself. In the larger tree the vertical node is finished before its right
// sibling, so T2, T3 and T4 come before T5.
TEST(LayoutNode, TilesAreListedDepthFirstInChildOrder) {
    const auto single = parse("T0");
    ASSERT_EQ(single.root->tiles().size(), 1u);
    EXPECT_EQ(single.root->tiles()[0], single["T0"]);

    const auto tree = parse("H[T1 1, V[T2 1, H[T3 1, T4 1 | d] 1 | d] 1, T5 1 | d d]");
    EXPECT_EQ(tileIds(tree.root), (std::vector<std::string>{"T1", "T2", "T3", "T4", "T5"}));
    // The list holds the tree's own objects, not copies.
    EXPECT_EQ(tree.root->tiles()[2], tree["T3"]);
}

// Compared with exact equality on purpose: in doubles 0.1 + 0.2 + 0.3 gives 0.6000000000000001,
// while the reverse order gives 0.6. Summing in another order would fail the second check.
TEST(LayoutNode, TotalFlexSumsInListOrder) {
    EXPECT_EQ(testing::asLinear(parse("H[A 1, B 3 | d]").root)->totalFlex(), 4.0);
    // Adding left to right: 0.1 + 0.2 + 0.3 differs from 0.3 + 0.2 + 0.1 in the last bit.
    EXPECT_EQ(testing::asLinear(parse("H[A 0.1, B 0.2, C 0.3 | d d]").root)->totalFlex(),
              0.1 + 0.2 + 0.3);
}

TEST(LayoutNode, JsonFormAndRoundTrip) {
    const auto p1 = photo("p1");
    const auto tree = parse("H[A 1, V[B 2, C 0.5 | x] 3 | default]");
    tree["B"]->photo = p1;

    // Comparing the dumped text also fixes the key order and the number format: flexes are written
    // as doubles, so 2 appears as 2.0, and an empty tile gets an explicit null.
    const Json j = projectjson::toJson(*tree.root);
    EXPECT_EQ(j.dump(),
              R"({"type":"linear","axis":"horizontal","children":[)"
              R"({"type":"tile","id":"A","photoId":null},)"
              R"({"type":"linear","axis":"vertical","children":[)"
              R"({"type":"tile","id":"B","photoId":"p1"},{"type":"tile","id":"C","photoId":null}],)"
              R"("flexes":[2.0,0.5],"dividerClassIds":["x"]}],)"
              R"("flexes":[1.0,3.0],"dividerClassIds":["default"]})");

    // The map turns the stored id p1 back into the photo object. The reader creates new nodes but
    // no photos.
    const auto back = projectjson::readLayout(j, {{"p1", p1}});
    EXPECT_EQ(projectjson::toJson(*back), j);
    EXPECT_EQ(describe(back), describe(tree.root)) << "same shape, new objects";
    EXPECT_EQ(back->tiles()[1]->photo, p1) << "the library's object, not a copy";
}

// Each row is read and written again, so the expected text shows what the reader kept: unknown
// keys are gone, missing photos are null and whole numbers have become doubles.
TEST(LayoutNode, TolerantReading) {
    const auto p1 = photo("p1");
    const PhotosById photos{{"p1", p1}};
    struct Case {
        const char* json;
        const char* expected;  // re-written JSON
    };
    // A split with ratio 0.25 becomes two children with flexes 0.25 and 1 - 0.25 = 0.75. Its
    // single divider takes borderClassId, or default when that key is missing or null.
    for (
        const Case& c : {
            // A photo absent from the file reads as an empty tile and is written back as null.
            Case{R"({"type":"tile","id":"a","photoId":"gone"})",
                 R"({"type":"tile","id":"a","photoId":null})"},
            Case{R"({"type":"tile","id":"a"})", R"({"type":"tile","id":"a","photoId":null})"},
            Case{R"({"type":"tile","id":"a","photoId":"p1","other":1})",
                 R"({"type":"tile","id":"a","photoId":"p1"})"},
            // Axis: only the exact text "horizontal" is horizontal.
            Case{
                R"({"type":"linear","axis":"Horizontal","children":[{"type":"tile","id":"a"},)"
                R"({"type":"tile","id":"b"}],"flexes":[1,2],"dividerClassIds":["k"]})",
                R"({"type":"linear","axis":"vertical","children":[)"
                R"({"type":"tile","id":"a","photoId":null},{"type":"tile","id":"b","photoId":null}],)"
                R"("flexes":[1.0,2.0],"dividerClassIds":["k"]})"},
            Case{
                R"({"type":"linear","children":[{"type":"tile","id":"a"},)"
                R"({"type":"tile","id":"b"}],"flexes":[1,2],"dividerClassIds":["k"]})",
                R"({"type":"linear","axis":"vertical","children":[)"
                R"({"type":"tile","id":"a","photoId":null},{"type":"tile","id":"b","photoId":null}],)"
                R"("flexes":[1.0,2.0],"dividerClassIds":["k"]})"},
            // Legacy two-way split, written back as "linear".
            Case{
                R"({"type":"split","axis":"vertical","ratio":0.25,)"
                R"("first":{"type":"tile","id":"a"},"second":{"type":"tile","id":"b"}})",
                R"({"type":"linear","axis":"vertical","children":[)"
                R"({"type":"tile","id":"a","photoId":null},{"type":"tile","id":"b","photoId":null}],)"
                R"("flexes":[0.25,0.75],"dividerClassIds":["default"]})"},
            Case{
                R"({"type":"split","axis":"horizontal","ratio":0.5,"borderClassId":null,)"
                R"("first":{"type":"tile","id":"a","photoId":"p1"},"second":{"type":"tile","id":"b"}})",
                R"({"type":"linear","axis":"horizontal","children":[)"
                R"({"type":"tile","id":"a","photoId":"p1"},{"type":"tile","id":"b","photoId":null}],)"
                R"("flexes":[0.5,0.5],"dividerClassIds":["default"]})"},
            Case{
                R"({"type":"split","axis":"horizontal","ratio":0.5,"borderClassId":"thin",)"
                R"("first":{"type":"tile","id":"a"},"second":{"type":"tile","id":"b"}})",
                R"({"type":"linear","axis":"horizontal","children":[)"
                R"({"type":"tile","id":"a","photoId":null},{"type":"tile","id":"b","photoId":null}],)"
                R"("flexes":[0.5,0.5],"dividerClassIds":["thin"]})"},
        }) {
        const auto node = projectjson::readLayout(Json::parse(c.json), photos);
        EXPECT_EQ(projectjson::toJson(*node).dump(), c.expected) << c.json;
    }
}

// The ratio becomes the first flex and 1 minus the ratio the second, with no rescaling, so old
// files keep their proportions to the last bit.
TEST(LayoutNode, LegacySplitKeepsTheRatioUnchanged) {
    const auto node = testing::asLinear(projectjson::readLayout(
        Json::parse(R"({"type":"split","axis":"vertical","ratio":0.3,)"
                    R"("first":{"type":"tile","id":"a"},"second":{"type":"tile","id":"b"}})"),
        {}));
    // Stops the test here if the result isn't a linear node; the lines below dereference it.
    ASSERT_TRUE(node);
    EXPECT_EQ(node->axis, Axis::vertical);
    EXPECT_EQ(node->flexes, (std::vector<double>{0.3, 1 - 0.3}));
}

TEST(LayoutNode, UnknownTypeIsAFormatErrorNamingTheType) {
    try {
        // FAIL returns from the test if no error comes. Without it, a reader that accepted the
        // unknown type would pass unnoticed.
        projectjson::readLayout(Json::parse(R"({"type":"grid"})"), {});
        FAIL() << "no error";
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "Unbekannter Layout-Knotentyp: grid");
    }
    // Also deep inside a tree: nothing of the partly read tree is returned.
    EXPECT_THROW(
        projectjson::readLayout(
            Json::parse(R"({"type":"linear","children":[{"type":"tile","id":"a"},{"type":"grid"}],)"
                        R"("flexes":[1,1],"dividerClassIds":["d"]})"),
            {}),
        FormatError);
}

// These texts are valid JSON but lack a required key or hold a value of the wrong kind. They give
// a TypeError, kept apart from the FormatError for well-typed content that breaks a rule.
TEST(LayoutNode, MissingOrMistypedKeysAreTypeErrors) {
    // Values aren't converted: the flex "1" is refused as a string. A missing photoId is accepted
    // elsewhere, but a photoId of 5 is an error, and a split without a ratio has no default to
    // fall back on.
    for (
        const char* json : {
            R"([])",
            R"({"id":"a"})",
            R"({"type":1,"id":"a"})",
            R"({"type":"tile"})",
            R"({"type":"tile","id":7})",
            R"({"type":"tile","id":"a","photoId":5})",
            R"({"type":"linear","flexes":[1,1],"dividerClassIds":["d"]})",
            R"({"type":"linear","children":[{"type":"tile","id":"a"},"b"],)"
            R"("flexes":[1,1],"dividerClassIds":["d"]})",
            R"({"type":"linear","children":[{"type":"tile","id":"a"},{"type":"tile","id":"b"}],)"
            R"("flexes":[1,"1"],"dividerClassIds":["d"]})",
            R"({"type":"linear","children":[{"type":"tile","id":"a"},{"type":"tile","id":"b"}],)"
            R"("flexes":[1,1],"dividerClassIds":[null]})",
            R"({"type":"linear","children":[{"type":"tile","id":"a"},{"type":"tile","id":"b"}],)"
            R"("flexes":[1,1]})",
            R"({"type":"split","first":{"type":"tile","id":"a"},"second":{"type":"tile","id":"b"}})",
            R"({"type":"split","ratio":0.5,"first":{"type":"tile","id":"a"}})",
            R"({"type":"split","ratio":0.5,"first":"a","second":{"type":"tile","id":"b"}})",
        }) {
        EXPECT_THROW(projectjson::readLayout(Json::parse(json), {}), TypeError) << json;
    }
}

// A file that breaks the tree's invariants would make every later layout walk read past its lists;
// it is rejected like any other unreadable file.
TEST(LayoutNode, BrokenInvariantsAreRejected) {
    const std::string a = R"({"type":"tile","id":"a"})";
    const std::string b = R"({"type":"tile","id":"b"})";
    const std::string c = R"({"type":"tile","id":"c"})";
    // Pastes its arguments into the text unchecked, so a row can give list sizes that don't match.
    // The result is itself a node and can serve as a child in another call.
    auto linear = [](const std::string& children, const std::string& flexes,
                     const std::string& ids) {
        return R"({"type":"linear","children":[)" + children + R"(],"flexes":[)" + flexes +
               R"(],"dividerClassIds":[)" + ids + "]}";
    };
    // A valid node has n children with n at least 2, n flexes and n - 1 dividers; the flexes are
    // positive and their sum is finite. 1e308 fits into a double, but twice that doesn't, so
    // checking each flex alone would miss it. A split ratio of 1 leaves 1 - 1 = 0 for the second
    // child, and -0.5 is negative for the first.
    for (const std::string& json : {
             linear(a + "," + b, "1", R"("d")"),        // fewer flexes than children
             linear(a + "," + b, "1,1,1", R"("d")"),    // more flexes than children
             linear(a + "," + b, "1,1", ""),            // no divider for the gap
             linear(a + "," + b, "1,1", R"("d","e")"),  // a divider too many
             linear(a + "," + b + "," + c, "1,1,1", R"("d")"),
             linear(a, "1", ""),                    // one child
             linear("", "", ""),                    // no children
             linear(a + "," + b, "0,1", R"("d")"),  // flexes must be positive
             linear(a + "," + b, "1,-2", R"("d")"),
             linear(a + "," + b, "1e308,1e308", R"("d")"),  // total overflows to infinity
             linear(linear(a, "1", ""), "1", ""),           // nested breakage
             linear(a + "," + linear(b, "1", ""), "1,1", R"("d")"),
             // Legacy ratios outside 0..1 would give a non-positive flex.
             R"({"type":"split","ratio":1,"first":)" + a + R"(,"second":)" + b + "}",
             R"({"type":"split","ratio":-0.5,"first":)" + a + R"(,"second":)" + b + "}",
         }) {
        EXPECT_THROW(projectjson::readLayout(Json::parse(json), {}), FormatError) << json;
    }
}

// Built in memory rather than parsed, straight in the reader's own type (converting a deep value
// between JSON types recurses). "children" is added last so that no earlier insertion copies the
// subtree. The tree has depth + 1 levels.
JsonIn nested(int depth) {
    JsonIn node = {{"type", "tile"}, {"id", "leaf"}};
    // Each turn wraps the tree so far in a linear node beside a new tile, because a node with one
    // child would be rejected. With depth 2 the leaf is wrapped twice, giving 3 levels and 3
    // tiles.
    for (int i = 0; i < depth; ++i) {
        JsonIn linear = JsonIn::object();
        linear["type"] = "linear";
        linear["flexes"] = {1, 1};
        linear["dividerClassIds"] = {"d"};
        JsonIn children = JsonIn::array();
        children.push_back({{"type", "tile"}, {"id", "x" + std::to_string(i)}});
        // Moves the subtree instead of copying it; a copy per turn would make building quadratic
        // in depth. The emptied variable gets the new outer node at the end of the turn.
        children.push_back(std::move(node));
        linear["children"] = std::move(children);
        node = std::move(linear);
    }
    return node;
}

TEST(LayoutNode, NestingUpToTheLimitReadsDeeperFailsCleanly) {
    const int limit = projectjson::kMaxLayoutDepth;
    // The helper yields one level more than its argument, hence levels - 1. Each level adds one
    // tile, so the tile count equals the level count; the limit itself must still be readable.
    for (int levels : {51, 1000, limit}) {
        const auto tree = projectjson::readLayout(nested(levels - 1), {});
        EXPECT_EQ(tree->tiles().size(), static_cast<std::size_t>(levels)) << levels;
        EXPECT_EQ(projectjson::layoutDepth(*tree), levels);
    }
    // 100000 levels exhaust the stack if the reader simply recursed.
    for (int levels : {limit + 1, 100000}) {
        // The first size is one past the limit, to pin down the exact boundary. ADD_FAILURE,
        // unlike FAIL, lets the loop go on to the second size, and the message is checked only for
        // the part that names the cause.
        try {
            projectjson::readLayout(nested(levels - 1), {});
            ADD_FAILURE() << levels << " levels read";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("zu tief"), std::string::npos) << e.what();
        }
    }
}

// A copy can be edited without affecting its source, but both show the same photos, so a crop
// change reaches both.
TEST(LayoutNode, DeepCopyMakesNewNodesSharingPhotos) {
    const auto p1 = photo("p1");
    const auto tree = parse("H[A 1, V[B 2, C 1 | x] 3 | y]");
    tree["C"]->photo = p1;
    const auto copy = tree.root->deepCopy();
    EXPECT_EQ(projectjson::toJson(*copy), projectjson::toJson(*tree.root));
    for (const auto& t : copy->tiles()) {
        // The lookup by id throws if the copy had changed an id, so this shows equal ids on
        // different objects.
        EXPECT_NE(tree.tiles.at(t->id), t);
    }
    EXPECT_EQ(copy->tiles()[2]->photo, p1);
    // Writes to the copy and then reads the source, which shows that the flex lists aren't shared
    // either.
    testing::asLinear(copy)->flexes[0] = 9;
    EXPECT_EQ(testing::asLinear(tree.root)->flexes[0], 1.0);
}

}  // namespace
}  // namespace tilora
