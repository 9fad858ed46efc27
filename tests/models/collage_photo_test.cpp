/*
 * Checks the JSON written for a photo: the container path is built from id and extension, the
 * image bytes stay out of it, widths beyond 32 bits keep every digit, and a fresh photo has
 * alignment 0.5 on both axes.
 */
#include "models/collage_photo.h"
#include "project/project_json.h"

#include <gtest/gtest.h>

namespace tilora {
namespace {

TEST(CollagePhoto, JsonFormNamesTheContainerEntry) {
    CollagePhoto p;
    p.id = "p1";
    p.extension = "jpg";
    p.bytes = {0xFF, 0xD8, 0xFF};
    p.pixelWidth = 6000000000;  // beyond 32 bits
    p.pixelHeight = 3000;
    p.alignment = {0.0, 1.0};
    EXPECT_EQ(projectjson::toJson(p).dump(),
              R"({"id":"p1","file":"photos/p1.jpg","pixelWidth":6000000000,"pixelHeight":3000,)"
              R"("alignmentX":0.0,"alignmentY":1.0})");
}

TEST(CollagePhoto, NewPhotoIsCentred) {
    const CollagePhoto p;
    EXPECT_EQ(p.alignment, (Alignment{0.5, 0.5}));
    EXPECT_EQ(projectjson::toJson(p)["alignmentX"].dump(), "0.5");
}

}  // namespace
}  // namespace tilora
