#include "platform/save_name.h"

#include <gtest/gtest.h>

using namespace tilora;

namespace {

struct NameCase {
    const char* typed;
    QStringList extensions;
    const char* saved;  // what withExtension makes of it
    const char* other;  // what otherExtension says
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.typed;
}

class SaveNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SaveNameTest, AddsTheTypesExtensionOnlyWhereThereIsNone) {
    const NameCase& c = GetParam();
    EXPECT_EQ(SaveName::withExtension(c.typed, c.extensions), QString(c.saved));
    EXPECT_EQ(SaveName::otherExtension(c.typed, c.extensions), QString(c.other));
}

INSTANTIATE_TEST_SUITE_P(
    TypedNames, SaveNameTest,
    ::testing::Values(
        NameCase{"/home/u/trip", {"tilora"}, "/home/u/trip.tilora", ""},
        NameCase{"/home/u/poster", {"png"}, "/home/u/poster.png", ""},
        NameCase{"/home/u/trip.tilora", {"tilora"}, "/home/u/trip.tilora", ""},
        NameCase{"/home/u/TRIP.TILORA", {"tilora"}, "/home/u/TRIP.TILORA", ""},
        NameCase{"/home/u/poster.jpeg", {"jpg", "jpeg"}, "/home/u/poster.jpeg", ""},
        // Another type's extension is kept as typed here; the dialog asks about it.
        NameCase{"/home/u/poster.jpg", {"png"}, "/home/u/poster.jpg", "jpg"},
        NameCase{"/home/u/trip.2024", {"tilora"}, "/home/u/trip.2024", "2024"},
        // A dot inside the name is no extension.
        NameCase{"/home/u/Trip to St. Ives", {"tilora"}, "/home/u/Trip to St. Ives.tilora", ""},
        NameCase{"/home/u/v1.2 final-cut", {"pdf"}, "/home/u/v1.2 final-cut.pdf", ""},
        NameCase{"/home/u/trip.", {"tilora"}, "/home/u/trip.tilora", ""},
        // A dot in a folder's name says nothing about the file's.
        NameCase{"/home/u/my.photos/trip", {"tilora"}, "/home/u/my.photos/trip.tilora", ""},
        NameCase{"C:\\Users\\u\\trip", {"tilora"}, "C:\\Users\\u\\trip.tilora", ""},
        // A hidden file's leading dot is part of its name.
        NameCase{"/home/u/.trip", {"tilora"}, "/home/u/.trip.tilora", ""},
        // No type: the name stays as typed.
        NameCase{"/home/u/trip", {}, "/home/u/trip", ""}));

TEST(SaveName, AddedExtensionKeepsWhatWasTyped) {
    EXPECT_EQ(SaveName::withAddedExtension("/d/poster.jpg", {"png"}), QString("/d/poster.jpg.png"));
    EXPECT_EQ(SaveName::withAddedExtension("/d/poster.jpg", {}), QString("/d/poster.jpg"));
}

}  // namespace
