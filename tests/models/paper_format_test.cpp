/*
 * Pins down the paper format model: the table of predefined sizes, the width and height derived
 * from the orientation, the JSON form with its reader, and equality with hashing. A format keeps
 * its base size unchanged, and the orientation only alters what widthMm, heightMm and aspectRatio
 * return, so both the stored and the derived side are checked. A4 is addressed by its index 4,
 * which ties these tests to the order of the table.
 */
#include "models/paper_format.h"
#include "project/project_json.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace tilora {
namespace {

TEST(PaperFormat, PredefinedListInOrder) {
    const auto& formats = PaperFormatRegistry::predefined();
    ASSERT_EQ(formats.size(), 11u);
    EXPECT_EQ(formats.front().name, "A0");
    EXPECT_EQ(formats[4], (PaperFormat{"A4", 210, 297, PageOrientation::portrait}));
    EXPECT_EQ(formats.back(), (PaperFormat{"ArchE", 914, 1219, PageOrientation::portrait}));
}

TEST(PaperFormat, EveryPredefinedSize) {
    const std::vector<PaperFormat> expected = {
        {"A0", 841, 1189, PageOrientation::portrait},
        {"A1", 594, 841, PageOrientation::portrait},
        {"A2", 420, 594, PageOrientation::portrait},
        {"A3", 297, 420, PageOrientation::portrait},
        {"A4", 210, 297, PageOrientation::portrait},
        {"A5", 148, 210, PageOrientation::portrait},
        {"ArchA", 229, 305, PageOrientation::portrait},
        {"ArchB", 305, 457, PageOrientation::portrait},
        {"ArchC", 457, 610, PageOrientation::portrait},
        {"ArchD", 610, 914, PageOrientation::portrait},
        {"ArchE", 914, 1219, PageOrientation::portrait},
    };
    EXPECT_EQ(PaperFormatRegistry::predefined(), expected);
}

TEST(PaperFormat, LandscapeSwapsOnlyDerivedSizes) {
    const PaperFormat a4 =
        PaperFormatRegistry::predefined()[4].withOrientation(PageOrientation::landscape);
    EXPECT_EQ(a4.widthMm(), 297);
    EXPECT_EQ(a4.heightMm(), 210);
    EXPECT_DOUBLE_EQ(a4.aspectRatio(), 297.0 / 210.0);
    // The dump is compared as text, so the order of the keys and the form 210.0 are fixed too. The
    // base size stays 210 x 297 although the format is turned.
    EXPECT_EQ(
        projectjson::toJson(a4).dump(),
        R"({"name":"A4","baseWidthMm":210.0,"baseHeightMm":297.0,"orientation":"landscape"})");
}

// A missing or unknown orientation falls back to portrait, and the match is case-sensitive:
// "Landscape" is unknown. Extra keys are ignored. A size given as a string or an absent name
// throws instead.
TEST(PaperFormat, TolerantReading) {
    struct Case {
        const char* json;
        PageOrientation expected;
    };
    for (
        const Case& c : {
            Case{R"({"name":"A4","baseWidthMm":210,"baseHeightMm":297})",
                 PageOrientation::portrait},
            Case{R"({"name":"A4","baseWidthMm":210,"baseHeightMm":297,"orientation":"Landscape"})",
                 PageOrientation::portrait},
            Case{
                R"({"name":"A4","baseWidthMm":210,"baseHeightMm":297,"orientation":"landscape","x":1})",
                PageOrientation::landscape},
        }) {
        const PaperFormat f = projectjson::readFormat(Json::parse(c.json));
        EXPECT_EQ(f.orientation, c.expected) << c.json;
        EXPECT_EQ(f.baseWidthMm, 210.0);
    }
    EXPECT_THROW(projectjson::readFormat(
                     Json::parse(R"({"name":"A4","baseWidthMm":"210","baseHeightMm":297})")),
                 TypeError);
    EXPECT_THROW(projectjson::readFormat(Json::parse(R"({"baseWidthMm":210,"baseHeightMm":297})")),
                 TypeError);
}

TEST(PaperFormat, RoundTripEqualityAndHash) {
    const PaperFormat custom = PaperFormatRegistry::custom(100, 200);
    const PaperFormat turned = custom.withOrientation(PageOrientation::landscape);
    EXPECT_EQ(custom, PaperFormatRegistry::custom(100, 200));
    EXPECT_NE(custom, turned);
    EXPECT_EQ(turned.widthMm(), 200);
    // Base size and orientation are the same here, so the difference lies in the name, which takes
    // part in equality.
    EXPECT_NE(PaperFormatRegistry::custom(210, 297), PaperFormatRegistry::predefined()[4]);
    EXPECT_EQ(projectjson::readFormat(projectjson::toJson(turned)), turned);
    // Three formats go in, and the third equals the first, so equal formats must also hash alike
    // for the set to end with 2.
    std::unordered_set<PaperFormat> set{custom, turned, PaperFormatRegistry::custom(100, 200)};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace tilora
