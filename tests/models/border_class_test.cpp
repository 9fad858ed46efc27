/*
 * Covers border classes on their way between text and model: colour strings, single classes as
 * JSON, registries read from an array, and lookup by id. readBorderClasses keeps the order of the
 * array and puts the default class in front when the array has none, so resolve() has a default to
 * fall back on. Broken input makes the read throw, with FormatError for colour text that does not
 * parse and TypeError for JSON of the wrong kind.
 */
#include "models/border_class.h"
#include "project/project_json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tilora {
namespace {

TEST(BorderClass, ParseColor) {
    struct Case {
        const char* text;
        Argb expected;
    };
    for (const Case& c : {
             Case{"#FF1A1A1A", 0xFF1A1A1A},
             Case{"#ff1a1a1a", 0xFF1A1A1A},
             // Six digits carry no alpha byte: the colour is fully transparent.
             Case{"#1A1A1A", 0x001A1A1A},
             Case{"#00000000", 0x00000000},
             Case{"#0", 0x00000000},
             Case{"FF000000", 0xFF000000},
             // Only the first "#" is removed, wherever it stands.
             Case{"FF#1565C0", 0xFF1565C0},
         }) {
        EXPECT_EQ(BorderClass::_parseColor(c.text), c.expected) << c.text;
    }
}

TEST(BorderClass, ParseColorRejectsNonHexText) {
    // "##FF000000" fails since a single "#" is stripped and the second one is not a hex digit. The
    // whole remainder must parse, so the space in "#FF 00000" fails too.
    for (const char* text : {"", "#", "#GG000000", "#FF 00000", "red", "##FF000000"}) {
        EXPECT_THROW(BorderClass::_parseColor(text), FormatError) << text;
    }
}

TEST(BorderClass, ColourIsWrittenAsEightUpperCaseDigits) {
    struct Case {
        Argb color;
        const char* text;
    };
    for (const Case& c : {
             Case{0xFF1A1A1A, "#FF1A1A1A"},
             Case{0x001565C0, "#001565C0"},
             Case{0x00000000, "#00000000"},
             Case{0xFFABCDEF, "#FFABCDEF"},
         }) {
        BorderClass cls{"k", "K", 1.5, c.color, true};
        // Writing and reading must be inverse for the colour: 0x001565C0 keeps its leading zeros
        // as "#001565C0", so the alpha byte of 0 survives.
        const Json j = projectjson::toJson(cls);
        EXPECT_EQ(j["color"], c.text);
        const BorderClass back = projectjson::readBorderClass(j);
        EXPECT_EQ(back.color, c.color) << c.text;
    }
}

TEST(BorderClassRegistry, FreshRegistryJson) {
    // Compared as text, which fixes the key order and the 3.0 form of the width too, not just the
    // values.
    EXPECT_EQ(projectjson::toJson(BorderClassRegistry::withDefault()).dump(),
              R"([{"id":"default","name":"Default","width":3.0,"color":"#FF1A1A1A",)"
              R"("deletable":false}])");
}

TEST(BorderClassRegistry, ReadingInsertsDefaultFirstWhenMissing) {
    // Width is the integer 1 and deletable is absent; they come back as 1.0 and true.
    const auto registry = projectjson::readBorderClasses(
        Json::parse(R"([{"id":"k1","name":"Thin","width":1,"color":"#FF000000"}])"));
    ASSERT_EQ(registry.classes.size(), 2u);
    EXPECT_EQ(projectjson::toJson(*registry.classes[0]),
              projectjson::toJson(BorderClass::defaultClass()));
    const BorderClass& k1 = *registry.classes[1];
    EXPECT_EQ(k1.id, "k1");
    EXPECT_EQ(k1.name, "Thin");
    EXPECT_EQ(k1.width, 1.0);
    EXPECT_EQ(k1.color, 0xFF000000u);
    EXPECT_TRUE(k1.deletable);

    const auto empty = projectjson::readBorderClasses(Json::array());
    ASSERT_EQ(empty.classes.size(), 1u);
    EXPECT_EQ(empty.classes[0]->id, "default");
}

TEST(BorderClassRegistry, ReadingKeepsFileOrderAndItsOwnDefault) {
    // The default stands at index 1 here and must stay there; no second one is inserted. The extra
    // key is ignored.
    const auto registry = projectjson::readBorderClasses(Json::parse(R"([
        {"id":"a","name":"A","width":0.5,"color":"#11223344","deletable":null},
        {"id":"default","name":"Frame","width":5,"color":"#FF000000","deletable":false},
        {"id":"b","name":"B","width":2,"color":"#FFFFFFFF","deletable":false,"extra":[1]}
    ])"));
    ASSERT_EQ(registry.classes.size(), 3u);
    EXPECT_EQ(registry.classes[0]->id, "a");
    EXPECT_TRUE(registry.classes[0]->deletable);  // null reads as true
    EXPECT_EQ(registry.defaultClass().name, "Frame");
    EXPECT_EQ(registry.defaultClass().width, 5.0);
    EXPECT_FALSE(registry.classes[2]->deletable);
}

TEST(BorderClassRegistry, MalformedClassesFailTheRead) {
    struct Case {
        const char* json;
        bool formatError;  // otherwise a type error
    };
    // 4278190080 is 0xFF000000 as a number: the value would fit a colour, but a JSON number in
    // place of the string is a type error.
    for (const Case& c : {
             Case{R"([{"name":"A","width":1,"color":"#FF000000"}])", false},
             Case{R"([{"id":"a","name":"A","width":"1","color":"#FF000000"}])", false},
             Case{R"([{"id":"a","name":"A","width":1,"color":4278190080}])", false},
             Case{R"([{"id":"a","name":"A","width":1,"color":"#FF000000","deletable":"no"}])",
                  false},
             Case{R"([{"id":"a","name":"A","width":1}])", false},
             Case{R"([42])", false},
             Case{R"({"id":"a"})", false},
             Case{R"([{"id":"a","name":"A","width":1,"color":"blue"}])", true},
         }) {
        const Json j = Json::parse(c.json);
        if (c.formatError) {
            EXPECT_THROW(projectjson::readBorderClasses(j), FormatError) << c.json;
        } else {
            EXPECT_THROW(projectjson::readBorderClasses(j), TypeError) << c.json;
        }
    }
}

TEST(BorderClassRegistry, ResolveFallsBackToTheDefaultClass) {
    auto registry = BorderClassRegistry::withDefault();
    registry.classes.push_back(std::make_shared<BorderClass>(BorderClass{"k", "K", 1, 0, true}));
    registry.classes.push_back(std::make_shared<BorderClass>(BorderClass{"k", "K2", 7, 0, true}));
    // Points at the class object, which the shared pointer in slot 0 keeps alive, so erasing later
    // entries does not affect it.
    const BorderClass* defaultClass = registry.classes[0].get();

    EXPECT_EQ(&registry.resolve("k"), registry.classes[1].get());  // the first of duplicates
    EXPECT_EQ(&registry.resolve(""), defaultClass);
    EXPECT_EQ(&registry.resolve("missing"), defaultClass);
    // Drops both "k" entries and leaves the default alone, so a removed id behaves like one that
    // never existed.
    registry.classes.erase(registry.classes.begin() + 1, registry.classes.end());
    EXPECT_EQ(&registry.resolve("k"), defaultClass);
}

}  // namespace
}  // namespace tilora
