// A photo's crop in the project file: the keys for zoom, focus and a crop set by hand appear only
// where they differ from a new photo's, so files without them read and write as before.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project/project_file_service.h"
#include "project/project_json.h"
#include "project/zip_reader.h"
#include "project_file_test_support.h"

namespace tilora {
namespace {

using testsupport::archiveOf;

// Every entry of a project file by name (the archive's own timestamps left out).
std::map<std::string, Bytes> entriesOf(const Bytes& file) {
    ZipReader zip(file.data(), file.size());
    // The map sorts by name, so comparing two of them ignores the order of the entries in the
    // archives.
    std::map<std::string, Bytes> entries;
    for (const auto& entry : zip.entries())
        entries[entry.name] = zip.read(entry);
    return entries;
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A few bytes are enough for a photo here: the tests compare them as stored and never look at a
// picture.
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};

// A document exactly as the writer prints it, with two photos that carry no crop keys.
const char* const kOldDocument = R"({
  "schemaVersion": 2,
  "appVersion": "0.1.0",
  "format": {
    "name": "A4",
    "baseWidthMm": 210.0,
    "baseHeightMm": 297.0,
    "orientation": "portrait"
  },
  "targetPrintDpi": 300.0,
  "borderClasses": [
    {
      "id": "default",
      "name": "Default",
      "width": 3.0,
      "color": "#FF1A1A1A",
      "deletable": false
    }
  ],
  "photos": [
    {
      "id": "p1",
      "file": "photos/p1.jpg",
      "pixelWidth": 4000,
      "pixelHeight": 3000,
      "alignmentX": 0.125,
      "alignmentY": 0.875
    },
    {
      "id": "p2",
      "file": "photos/p2.jpg",
      "pixelWidth": 3000,
      "pixelHeight": 4000,
      "alignmentX": 0.5,
      "alignmentY": 0.5
    }
  ],
  "layout": {
    "type": "linear",
    "axis": "horizontal",
    "children": [
      {
        "type": "tile",
        "id": "t1",
        "photoId": "p1"
      },
      {
        "type": "tile",
        "id": "t2",
        "photoId": "p2"
      }
    ],
    "flexes": [
      1.0,
      1.0
    ],
    "dividerClassIds": [
      "default"
    ]
  }
})";

// Packs the document with both files its photos name; the round-trip tests compare what they write
// with this.
Bytes oldFile() {
    return archiveOf(kOldDocument, {{"photos/p1.jpg", kJpeg}, {"photos/p2.jpg", kJpeg}});
}

// Reads the old file into a model and writes it back untouched. Missing keys have to become a new
// photo's values on reading, and those values have to be left out again on writing.
TEST(PhotoCropFile, FilesWithoutCropKeysAreWrittenAgainByteForByte) {
    const Bytes before = oldFile();
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    model.applyProjectData(ProjectFileService().deserialize(before));
    for (const auto& photo : model.photos()) {
        EXPECT_EQ(photo->zoom, 1.0);
        EXPECT_FALSE(photo->focus.has_value());
        EXPECT_FALSE(photo->croppedByHand);
    }
    EXPECT_EQ(entriesOf(ProjectFileService().serialize(model)), entriesOf(before));
    // The text is compared on its own too, so indentation, key order and number forms such as
    // 210.0 must match the document exactly.
    EXPECT_EQ(text(entriesOf(ProjectFileService().serialize(model))["project.json"]), kOldDocument);
}

// The hand-crop flag is written only beside a focus box: a dragged photo without one gets no key,
// while the last case, with both, does. The tails also fix the order of the keys: zoom, focusBox,
// croppedByHand.
TEST(PhotoCropFile, KeysAreWrittenOnlyWhereTheyDifferFromANewPhotos) {
    struct Case {
        const char* what;
        std::function<void(CollagePhoto&)> edit;
        const char* tail;  // what follows "alignmentY" in the photo's object
    };
    const Case cases[] = {
        {"new photo", [](CollagePhoto&) {}, ""},
        {"dragged, no focus", [](CollagePhoto& p) { p.croppedByHand = true; }, ""},
        {"zoomed", [](CollagePhoto& p) { p.zoom = 2.5; }, R"(,"zoom":2.5)"},
        {"faces found",
         [](CollagePhoto& p) {
             p.focus = FocusBox{0.125, 0.25, 0.5, 0.75};
         },
         R"(,"focusBox":[0.125,0.25,0.5,0.75])"},
        {"faces found, then cropped by hand and zoomed",
         [](CollagePhoto& p) {
             p.focus = FocusBox{0.0, 0.5, 1.0, 1.0};
             p.croppedByHand = true;
             p.zoom = 3.0;
         },
         R"(,"zoom":3.0,"focusBox":[0.0,0.5,1.0,1.0],"croppedByHand":true)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollagePhoto p;
        p.id = "p1";
        p.extension = "jpg";
        p.pixelWidth = 40;
        p.pixelHeight = 30;
        // The edit comes last, on an otherwise plain photo, so whatever follows alignmentY in the
        // output is due to it.
        c.edit(p);
        // dump() without an indent gives compact JSON, unlike the indented document above. The
        // file path is put together from id and extension, and both alignments are the 0.5 of a
        // photo nobody has moved.
        EXPECT_EQ(projectjson::toJson(p).dump(),
                  std::string(R"({"id":"p1","file":"photos/p1.jpg","pixelWidth":40,)"
                              R"("pixelHeight":30,"alignmentX":0.5,"alignmentY":0.5)") +
                      c.tail + "}");
    }
}

// Sets crops through the model, saves and reads them back, then undoes them and expects the old
// file again. The two tiles take the two ways of zooming: with and without an alignment given.
TEST(PhotoCropFile, RoundTripKeepsZoomFocusAndHandCrop) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    model.applyProjectData(ProjectFileService().deserialize(oldFile()));
    const auto tiles = model.layout()->tiles();
    tiles[0]->photo->focus = FocusBox{0.1, 0.2, 0.3, 0.4};
    // Without an alignment the model places the crop itself, and the photo does not count as
    // cropped by hand.
    model.zoomPhoto(tiles[0], 2.25);
    tiles[1]->photo->focus = FocusBox{0.5, 0.5, 0.6, 0.7};
    // Passing an alignment makes this a crop by hand, which the flag checked below has to show.
    model.zoomPhoto(tiles[1], 4.0, Alignment{0.75, 0.0});

    const Bytes saved = ProjectFileService().serialize(model);
    const ProjectData data = ProjectFileService().deserialize(saved);
    ASSERT_EQ(data.photos.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const CollagePhoto& got = *data.photos[i];
        // The expected values come from the live photos because the model works out the first
        // one's alignment. They are compared exactly, so even 0.1, which has no exact binary form,
        // must survive being written as text.
        const CollagePhoto& want = *tiles[i]->photo;
        EXPECT_EQ(got.zoom, want.zoom);
        EXPECT_EQ(got.focus, want.focus);
        EXPECT_EQ(got.croppedByHand, want.croppedByHand);
        EXPECT_EQ(got.alignment, want.alignment);
    }
    EXPECT_FALSE(data.photos[0]->croppedByHand);
    EXPECT_TRUE(data.photos[1]->croppedByHand);

    // Back to a new photo's crop, the file is the old one again.
    model.resetPhotoCrop(tiles[1]);
    model.zoomPhoto(tiles[0], 1.0);
    // The focus box has to go as well, since any photo that has one gets a focusBox key.
    for (const auto& tile : tiles)
        tile->photo->focus.reset();
    // These are the alignments in the old document. With no focus box left, no hand-crop key can
    // appear, whatever the flag says.
    model.setPhotoAlignment(tiles[0], {0.125, 0.875});
    model.setPhotoAlignment(tiles[1], {0.5, 0.5});
    EXPECT_EQ(entriesOf(ProjectFileService().serialize(model)), entriesOf(oldFile()));
}

// Numbers out of range are brought into range instead of failing the read: zoom ends between 1 and
// kMaxZoom, box edges between 0 and 1. A null counts as a missing key.
TEST(PhotoCropFile, ValuesOutOfRangeAreClampedOnReading) {
    struct Case {
        const char* what;
        const char* keys;  // added to p1's object
        double zoom;
        std::optional<FocusBox> focus;
        bool byHand;
    };
    // A box is left, top, right, bottom. [-0.5, 0.2, 1.5, 7] is cut to [0, 0.2, 1, 1], and in
    // [0.9, 0.8, 0.1, 0.2] left changes places with right and top with bottom, giving [0.1, 0.2,
    // 0.9, 0.8].
    const Case cases[] = {
        {"none", "", 1.0, std::nullopt, false},
        {"nulls", R"("zoom": null, "focusBox": null, "croppedByHand": null)", 1.0, std::nullopt,
         false},
        {"in range", R"("zoom": 2.5, "focusBox": [0.1, 0.2, 0.3, 0.4], "croppedByHand": true)", 2.5,
         FocusBox{0.1, 0.2, 0.3, 0.4}, true},
        {"zoom below 1", R"("zoom": 0.2)", 1.0, std::nullopt, false},
        {"zoom negative", R"("zoom": -7)", 1.0, std::nullopt, false},
        {"zoom huge", R"("zoom": 1e300)", CollagePhoto::kMaxZoom, std::nullopt, false},
        {"whole-number zoom", R"("zoom": 3)", 3.0, std::nullopt, false},
        {"box outside the picture", R"("focusBox": [-0.5, 0.2, 1.5, 7])", 1.0,
         FocusBox{0.0, 0.2, 1.0, 1.0}, false},
        {"box edges swapped", R"("focusBox": [0.9, 0.8, 0.1, 0.2])", 1.0,
         FocusBox{0.1, 0.2, 0.9, 0.8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string doc = kOldDocument;
        // Only p1 has an alignmentY of 0.875 (p2 has 0.5), so the search finds p1's object and the
        // keys land there.
        const std::string anchor = R"("alignmentY": 0.875)";
        // With no keys the document stays as it is; a comma with nothing after it would not be
        // valid JSON.
        if (*c.keys)
            doc.replace(doc.find(anchor), anchor.size(), anchor + ", " + c.keys);
        const ProjectData data = ProjectFileService().deserialize(
            archiveOf(doc, {{"photos/p1.jpg", kJpeg}, {"photos/p2.jpg", kJpeg}}));
        const CollagePhoto& p = *data.photos[0];
        EXPECT_EQ(p.zoom, c.zoom);
        EXPECT_EQ(p.focus, c.focus);
        EXPECT_EQ(p.croppedByHand, c.byHand);
    }
}

// Unlike a number out of range, a value of the wrong kind is not repaired. That includes a box
// with three numbers instead of four, and 1 in place of true.
TEST(PhotoCropFile, KeysOfTheWrongTypeFailTheRead) {
    for (const char* keys : {
             R"("zoom": "2")",
             R"("focusBox": [0.1, 0.2, 0.3])",
             R"("focusBox": [0.1, 0.2, 0.3, "0.4"])",
             R"("focusBox": {"left": 0.1})",
             R"("croppedByHand": 1)",
         }) {
        SCOPED_TRACE(keys);
        std::string doc = kOldDocument;
        const std::string anchor = R"("alignmentY": 0.875)";
        doc.replace(doc.find(anchor), anchor.size(), anchor + ", " + keys);
        // The read has to end in TypeError itself; another kind of exception fails the test.
        EXPECT_THROW(ProjectFileService().deserialize(
                         archiveOf(doc, {{"photos/p1.jpg", kJpeg}, {"photos/p2.jpg", kJpeg}})),
                     TypeError);
    }
}

}  // namespace
}  // namespace tilora
