/*
 * Checks saving and opening of project files down to single bytes. Tests of writing hand the saved
 * archive to walkAndCheck, which parses it with small readers of its own and zlib instead of the
 * project's ZIP reader, so a mistake shared by writer and reader still shows. Tests of reading
 * start from baseDocument, change one thing and pack the text with archiveOf. Tests of damage cut,
 * flip or forge archives and look for an exception with a message, mostly through failureOf. Each
 * test builds its own model or document, so they can run in any order.
 */
#include "project/project_file_service.h"
#include "project/project_json.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "project/zip_error.h"
#include "project_file_test_support.h"
#include "support/model_setup.h"

namespace tilora {
namespace {

using testsupport::archiveOf;
using testsupport::describe;
using testsupport::SampleModel;

// Little-endian, as ZIP stores its numbers. The access through at() throws when a field lies
// beyond the end, so walking a short archive fails the test instead of reading stray memory.
std::uint16_t u16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
// The upper half is widened before the shift, since a 16-bit value would be promoted to int and
// could overflow there. Bytes 50 4B 03 04 give 0x4B50 and 0x0403, together 0x04034B50.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) |
           (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// Inflates the raw DEFLATE stream at data[at...]; reports how many input bytes it used.
Bytes inflateAt(const Bytes& data, std::size_t at, std::size_t* consumed) {
    z_stream s{};
    // Negative window bits select raw DEFLATE without zlib's header and trailer, which is the form
    // ZIP entries hold.
    EXPECT_EQ(inflateInit2(&s, -MAX_WBITS), Z_OK);
    Bytes out;
    s.next_in = const_cast<Bytef*>(data.data() + at);
    // All the rest of the archive is offered, not just this entry. The stream marks its own end,
    // so the count of used bytes is a measurement that owes nothing to the sizes in the headers.
    s.avail_in = static_cast<uInt>(data.size() - at);
    int rc = Z_OK;
    // Leaves the loop at the end of the stream and at any error. Input that runs out early ends it
    // too, because inflate then reports that it can make no progress.
    while (rc == Z_OK) {
        std::uint8_t buffer[4096];
        s.next_out = buffer;
        s.avail_out = sizeof buffer;
        rc = inflate(&s, Z_NO_FLUSH);
        // Only the filled part of the buffer counts: 10000 bytes of content arrive as 4096, 4096
        // and 1808.
        out.insert(out.end(), buffer, buffer + (sizeof buffer - s.avail_out));
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    *consumed = s.total_in;
    inflateEnd(&s);
    return out;
}

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}
Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Every local header of the archive, walked by hand, in file order.
struct LocalEntry {
    // Position of the local header from the start of the archive, which the directory has to
    // repeat.
    std::size_t offset;
    std::string name;
    // Inflated data, not the stored bytes.
    Bytes content;
    std::uint32_t crc;
    std::uint32_t compressedSize;
    // Time and date stay in the packed form of the header, so they can be compared with the
    // directory as they are; fromDos unpacks them.
    std::uint16_t time;
    std::uint16_t date;
};

// Walks the whole archive and checks every header field against the project-file table.
std::vector<LocalEntry> walkAndCheck(const Bytes& zip) {
    std::vector<LocalEntry> entries;
    std::size_t pos = 0;
    // The first record with another signature ends the walk, and in a sound archive that is the
    // start of the central directory.
    while (u32(zip, pos) == 0x04034b50) {
        LocalEntry e;
        e.offset = pos;
        // The checks in here are EXPECT and not ASSERT because gtest's ASSERT macros need a
        // function that returns void. The walk therefore goes on after a mismatch, and later
        // failures may only follow from the first.
        EXPECT_EQ(u16(zip, pos + 4), 20) << "version needed";
        // Compared as a whole, so the data descriptor bit 0x0008 has to be clear as well. The size
        // and CRC read below are then final, and the next header follows right after the data.
        EXPECT_EQ(u16(zip, pos + 6), 0x0800) << "flags";
        EXPECT_EQ(u16(zip, pos + 8), 8) << "method";
        e.time = u16(zip, pos + 10);
        e.date = u16(zip, pos + 12);
        e.crc = u32(zip, pos + 14);
        e.compressedSize = u32(zip, pos + 18);
        const std::uint32_t size = u32(zip, pos + 22);
        const std::uint16_t nameLength = u16(zip, pos + 26);
        EXPECT_EQ(u16(zip, pos + 28), 0) << "extra length";
        e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(pos + 30),
                      zip.begin() + static_cast<std::ptrdiff_t>(pos + 30 + nameLength));
        // The fixed part of a local header is 30 bytes long. For project.json at offset 0 the data
        // starts at 30 + 12 = 42. The extra field is expected to be empty and is not added, so one
        // that appeared would throw off everything after it.
        const std::size_t dataAt = pos + 30 + nameLength;
        std::size_t consumed = 0;
        e.content = inflateAt(zip, dataAt, &consumed);
        EXPECT_EQ(e.compressedSize, consumed) << e.name;
        EXPECT_EQ(size, e.content.size()) << e.name;
        EXPECT_EQ(e.crc, crc32(0, e.content.data(), static_cast<uInt>(e.content.size())));
        // The stream is zlib's raw DEFLATE at level 1, byte for byte.
        EXPECT_EQ(Bytes(zip.begin() + static_cast<std::ptrdiff_t>(dataAt),
                        zip.begin() + static_cast<std::ptrdiff_t>(dataAt + consumed)),
                  testsupport::deflateRaw(e.content, 1))
            << e.name;
        // Steps on by the measured length and not by the header's, so a wrong size field is
        // reported without leading the walk astray.
        pos = dataAt + consumed;  // no data descriptor follows
        entries.push_back(std::move(e));
    }
    // Remembered because the end record states both where the directory starts and how long it is.
    const std::size_t cdOffset = pos;
    // The directory must list the entries in the same order as their local headers, as record and
    // entry are paired by position.
    for (const auto& e : entries) {
        EXPECT_EQ(u32(zip, pos), 0x02014b50u);
        EXPECT_EQ(zip.at(pos + 4), 20) << "version made by";
        EXPECT_EQ(zip.at(pos + 5), 0) << "made by: upper byte";
        EXPECT_EQ(u16(zip, pos + 6), 20);
        EXPECT_EQ(u16(zip, pos + 8), 0x0800);
        EXPECT_EQ(u16(zip, pos + 10), 8);
        EXPECT_EQ(u16(zip, pos + 12), e.time);
        EXPECT_EQ(u16(zip, pos + 14), e.date);
        EXPECT_EQ(u32(zip, pos + 16), e.crc);
        EXPECT_EQ(u32(zip, pos + 20), e.compressedSize);
        EXPECT_EQ(u32(zip, pos + 24), e.content.size());
        EXPECT_EQ(u16(zip, pos + 28), e.name.size());
        EXPECT_EQ(u16(zip, pos + 30), 0) << "extra";
        EXPECT_EQ(u16(zip, pos + 32), 0) << "comment";
        EXPECT_EQ(u16(zip, pos + 34), 0) << "disk";
        EXPECT_EQ(u16(zip, pos + 36), 0) << "internal attributes";
        EXPECT_EQ(u32(zip, pos + 38), 0x01A40000u) << "external attributes";
        // Ties the directory record to the local header that was really found there.
        EXPECT_EQ(u32(zip, pos + 42), e.offset);
        EXPECT_EQ(text(Bytes(zip.begin() + static_cast<std::ptrdiff_t>(pos + 46),
                             zip.begin() + static_cast<std::ptrdiff_t>(pos + 46 + e.name.size()))),
                  e.name);
        // A directory record has 46 fixed bytes before the name. Extra field and comment were
        // checked to be empty, so the next record starts right behind the name.
        pos += 46 + e.name.size();
    }
    EXPECT_EQ(u32(zip, pos), 0x06054b50u);
    EXPECT_EQ(u16(zip, pos + 4), 0);
    EXPECT_EQ(u16(zip, pos + 6), 0);
    // The count of entries on this disk comes first, then the total; an archive in one piece has
    // the same number in both.
    EXPECT_EQ(u16(zip, pos + 8), entries.size());
    EXPECT_EQ(u16(zip, pos + 10), entries.size());
    // At this point pos stands on the end record, so the difference is the length of the whole
    // directory.
    EXPECT_EQ(u32(zip, pos + 12), pos - cdOffset);
    EXPECT_EQ(u32(zip, pos + 16), cdOffset);
    EXPECT_EQ(u16(zip, pos + 20), 0) << "archive comment";
    // The end record takes 22 bytes when it carries no comment.
    EXPECT_EQ(pos + 22, zip.size()) << "nothing after the end record";
    return entries;
}

// Unpacks the bit fields of a DOS time stamp. The years count from 1980 and tm_year from 1900,
// hence the 80: a 45 in the top seven bits gives tm_year 125. Months start at 1 in the field and
// at 0 in tm.
std::time_t fromDos(std::uint16_t date, std::uint16_t time) {
    std::tm tm{};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    // Five bits hold the seconds in steps of two, so a stored 29 means 58.
    tm.tm_sec = (time & 31) * 2;
    // The stamp is local time without a note on daylight saving; -1 lets mktime work that out for
    // the day in question.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(ProjectFileWriting, HeadersFollowTheTableForEveryEntry) {
    SampleModel s;
    // Clock readings before and after saving enclose the moment that the writer may have stamped.
    const std::time_t before = std::time(nullptr);
    const Bytes zip = ProjectFileService().serialize(s.model);
    const std::time_t after = std::time(nullptr);

    const auto entries = walkAndCheck(zip);
    // Stops the test here, since the lines below index three entries.
    ASSERT_EQ(entries.size(), 3u);
    // Tile order (t1 p1, t2 p2, t4 p1 again), not library order; p9 stands in no tile.
    EXPECT_EQ(entries[0].name, "project.json");
    EXPECT_EQ(entries[1].name, "photos/p1.jpg");
    EXPECT_EQ(entries[2].name, "photos/p2.png");
    EXPECT_EQ(entries[1].content, s.p1->bytes);
    EXPECT_EQ(entries[2].content, s.p2->bytes);
    const Bytes json = entries[0].content;
    ASSERT_GE(json.size(), 3u);
    EXPECT_NE(json[0], 0xEF) << "no byte-order mark";

    // Local time of writing, at the format's two-second resolution.
    for (const auto& e : entries) {
        const std::time_t stamp = fromDos(e.date, e.time);
        // An odd second is rounded down, so the stamp can lie just before the first clock reading.
        // The upper bound needs no such room because rounding never moves a stamp forward.
        EXPECT_GE(stamp, before - 2);
        EXPECT_LE(stamp, after);
        // All entries carry one common time, even if the clock moves on while the archive is being
        // written.
        EXPECT_EQ(e.time, entries[0].time);
        EXPECT_EQ(e.date, entries[0].date);
    }
}

// Pins the complete text, including key order, indentation and the way whole numbers are printed
// (210.0, not 210). Pixel sizes and alignment come from makePhoto. The version stands here as a
// literal, so raising the project's version needs a change here too.
TEST(ProjectFileWriting, DocumentTextOfASmallModel) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    auto photo = testsupport::makePhoto("p1", "jpg", 10, 1);
    tilora::testing::setDocument(model, [&](ProjectData& d) {
        d.layout = std::make_shared<TileNode>("t1", photo);
        d.photos = {photo};
    });
    const auto entries = walkAndCheck(ProjectFileService().serialize(model));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(text(entries[0].content), R"({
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
      "pixelWidth": 4001,
      "pixelHeight": 2999,
      "alignmentX": 0.125,
      "alignmentY": 0.875
    }
  ],
  "layout": {
    "type": "tile",
    "id": "t1",
    "photoId": "p1"
  }
})");
}

TEST(ProjectFileWriting, ModelWithoutPhotosHoldsOnlyTheDocument) {
    CollageModel model(PaperFormatRegistry::predefined()[0]);
    // The photo is in the library but in no tile, and only photos shown in tiles go into the file.
    model.addPhotos({testsupport::makePhoto("p1", "jpg", 10, 1)});  // library only
    const auto entries = walkAndCheck(ProjectFileService().serialize(model));
    ASSERT_EQ(entries.size(), 1u);
    const Json doc = Json::parse(text(entries[0].content));
    EXPECT_EQ(doc.at("photos"), Json::array());
    // Collected in the order of the document. The expected list is not alphabetical, so this also
    // relies on Json keeping keys in the order they were read.
    std::vector<std::string> keys;
    for (const auto& item : doc.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"schemaVersion", "appVersion", "format", "targetPrintDpi",
                                        "borderClasses", "photos", "layout"}));
    // The version written is the one CMake's project() declares, not a copy kept in the code.
    EXPECT_EQ(doc.at("appVersion"), TILORA_PROJECT_VERSION);
}

TEST(ProjectFileRoundTrip, KeepsEverythingTheTilesUse) {
    SampleModel s;
    const ProjectData data =
        ProjectFileService().deserialize(ProjectFileService().serialize(s.model));

    EXPECT_EQ(data.format, s.model.format());
    EXPECT_EQ(data.targetPrintDpi, 600.0);
    ASSERT_EQ(data.borderClasses.classes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const BorderClass& a = *data.borderClasses.classes[i];
        const BorderClass& b = *s.model.borderClasses().classes[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.color, b.color);
        EXPECT_EQ(a.deletable, b.deletable);
    }
    // The JSON form compares the whole tree in one step, without a walk over the node types.
    EXPECT_EQ(projectjson::toJson(*data.layout), projectjson::toJson(*s.model.layout()));

    // The unused library photo is gone; p1, shown twice, is there once.
    ASSERT_EQ(data.photos.size(), 2u);
    // Photos come back in the order in which tiles first show them, which is p1 and then p2 for
    // the sample.
    const PhotoPtr originals[] = {s.p1, s.p2};
    for (std::size_t i = 0; i < 2; ++i) {
        const CollagePhoto& got = *data.photos[i];
        EXPECT_EQ(got.id, originals[i]->id);
        EXPECT_EQ(got.bytes, originals[i]->bytes);
        EXPECT_EQ(got.extension, originals[i]->extension);
        EXPECT_EQ(got.pixelWidth, originals[i]->pixelWidth);
        EXPECT_EQ(got.pixelHeight, originals[i]->pixelHeight);
        EXPECT_EQ(got.alignment, originals[i]->alignment);
    }
    // Tiles and library share the very same objects.
    const auto tiles = data.layout->tiles();
    ASSERT_EQ(tiles.size(), 4u);
    // Compares addresses, not contents: a tile holding an equal copy would fail here.
    EXPECT_EQ(tiles[0]->photo.get(), data.photos[0].get());
    EXPECT_EQ(tiles[1]->photo.get(), data.photos[1].get());
    EXPECT_EQ(tiles[2]->photo, nullptr);
    EXPECT_EQ(tiles[3]->photo.get(), data.photos[0].get());

    // Applying gives a model that writes the same document again.
    CollageModel reopened(data.format);
    reopened.applyProjectData(data);
    const auto first = walkAndCheck(ProjectFileService().serialize(s.model));
    const auto second = walkAndCheck(ProjectFileService().serialize(reopened));
    ASSERT_EQ(first.size(), second.size());
    // Only the contents are compared, because the two saves may fall into different seconds and
    // then differ in their header times.
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].content, second[i].content);
}

TEST(ProjectFileWriting, DocumentTextIsWhatDumpPrints) {
    // The layout is printed by hand; parsed and printed again by the JSON library, the text must
    // not change by a byte.
    SampleModel s;
    const auto entries = walkAndCheck(ProjectFileService().serialize(s.model));
    const std::string json = text(entries[0].content);
    // Holds only if the hand-made printing agrees with dump(2) on indentation, number format,
    // escaping and key order for this sample.
    EXPECT_EQ(Json::parse(json).dump(2), json);
    // Looks at the very end of the text, where the closing brackets of a nested list, the layout
    // and the document must each stand at their own indentation.
    EXPECT_NE(
        json.find(
            "\n    \"dividerClassIds\": [\n      \"default\",\n      \"gone\"\n    ]\n  }\n}"),
        std::string::npos)
        << json;
}

// A chain of levels - 1 two-way splits with the deepest tile at the end, axes alternating.
LayoutNodePtr deepTree(int levels) {
    // Built from the deepest tile outwards, each turn wrapping what is there so far. One level
    // gives the lone leaf; three give a vertical split of t2 and a horizontal split of t1 and
    // leaf. The tree thus has as many tiles as levels.
    LayoutNodePtr node = std::make_shared<TileNode>("leaf");
    for (int i = 1; i < levels; ++i) {
        node = std::make_shared<LinearNode>(
            i % 2 ? Axis::horizontal : Axis::vertical,
            std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t" + std::to_string(i)),
                                       std::move(node)},
            std::vector<double>{1.0, 3.0}, std::vector<std::string>{"default"});
    }
    return node;
}

TEST(ProjectFileRoundTrip, ThousandLevelTreeSavesAndReopens) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    tilora::testing::setLayout(model, deepTree(1000));
    const Bytes saved = ProjectFileService().serialize(model);
    const ProjectData read = ProjectFileService().deserialize(saved);
    // The closing tile counts as a level of its own, so 999 splits and the leaf make 1000.
    EXPECT_EQ(projectjson::layoutDepth(*read.layout), 1000);
    EXPECT_EQ(read.layout->tiles().size(), 1000u);
    // The leaf is the second child at every level, so it comes last in tile order.
    EXPECT_EQ(read.layout->tiles().back()->id, "leaf");
}

TEST(ProjectFileWriting, TreesDeeperThanTheReaderTakesAreNotSaved) {
    // Taken from the code under test, so the test keeps to the border when the limit is changed.
    const int limit = projectjson::kMaxLayoutDepth;
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    tilora::testing::setLayout(model, deepTree(limit + 1));
    // Written out as try and catch because the message matters as well as the type: it has to say
    // that the tree is too deep.
    try {
        ProjectFileService().serialize(model);
        ADD_FAILURE() << "saved a tree the reader refuses";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("zu tief"), std::string::npos) << e.what();
    }
    // One level less is the deepest a file can hold, and it opens.
    tilora::testing::setLayout(model, deepTree(limit));
    const ProjectData read =
        ProjectFileService().deserialize(ProjectFileService().serialize(model));
    EXPECT_EQ(projectjson::layoutDepth(*read.layout), limit);
}

// ---------------------------------------------------------------------------------------------
// Reading documents written by hand.

Json baseDocument() {
    // A readable document with oddities on purpose: a fractional pixel width, an alignment above
    // 1, a photo whose file readDocument does not pack, a file name without a dot, no orientation
    // and no border classes. Tests that change one value rely on the rest being readable.
    return Json::parse(R"({
      "schemaVersion": 2,
      "format": {"name": "A5", "baseWidthMm": 148, "baseHeightMm": 210},
      "targetPrintDpi": 150,
      "borderClasses": [],
      "photos": [
        {"id": "p1", "file": "photos/p1.jpeg", "pixelWidth": 4000.7, "pixelHeight": 3000,
         "alignmentX": 1.5, "alignmentY": 0},
        {"id": "p2", "file": "photos/gone.png", "pixelWidth": 1, "pixelHeight": 1,
         "alignmentX": 0.5, "alignmentY": 0.5},
        {"id": "p3", "file": "noDot", "pixelWidth": 2, "pixelHeight": 3,
         "alignmentX": 0.5, "alignmentY": 0.5}
      ],
      "layout": {"type": "linear", "axis": "vertical", "flexes": [1, 1, 1],
                 "dividerClassIds": ["default", "default"],
                 "children": [{"type": "tile", "id": "a", "photoId": "p1"},
                              {"type": "tile", "id": "b", "photoId": "p2"},
                              {"type": "tile", "id": "c", "photoId": "p3"}]}
    })");
}

const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
// Stored under the name noDot, so these bytes are the only hint at an image type that the archive
// gives for that photo.
const Bytes kPng = {0x89, 'P', 'N', 'G', 9, 8, 7};

// Packs the files of p1 and p3 only. The entry photos/gone.png that p2 names is left out, and
// several tests count on p2 being skipped for it.
ProjectData readDocument(const Json& doc) {
    return ProjectFileService().deserialize(
        archiveOf(doc.dump(), {{"photos/p1.jpeg", kJpeg}, {"noDot", kPng}}));
}

TEST(ProjectFileReading, PhotoElementsAsStoredInTheDocument) {
    const ProjectData data = readDocument(baseDocument());
    ASSERT_EQ(data.photos.size(), 2u) << "p2's entry is missing, so p2 is skipped";
    const CollagePhoto& p1 = *data.photos[0];
    EXPECT_EQ(p1.id, "p1");
    EXPECT_EQ(p1.extension, "jpeg");
    EXPECT_EQ(p1.bytes, kJpeg);
    // The fraction of 4000.7 is cut off; rounding would give 4001.
    EXPECT_EQ(p1.pixelWidth, 4000);
    EXPECT_EQ(p1.pixelHeight, 3000);
    // An alignment outside 0 to 1 is kept as it stands and not clamped.
    EXPECT_EQ(p1.alignment, (Alignment{1.5, 0.0}));
    EXPECT_EQ(data.photos[1]->extension, "png");
    EXPECT_EQ(data.photos[1]->bytes, kPng);
    const auto tiles = data.layout->tiles();
    EXPECT_EQ(tiles[0]->photo, data.photos[0]);
    EXPECT_EQ(tiles[1]->photo, nullptr) << "tile of the skipped photo is empty";
    EXPECT_EQ(tiles[2]->photo, data.photos[1]);
    EXPECT_EQ(data.targetPrintDpi, 150.0);
    // The document names no orientation, which reads as portrait.
    EXPECT_EQ(data.format, (PaperFormat{"A5", 148, 210, PageOrientation::portrait}));
    // An empty list of border classes still yields the default class, so a model never comes out
    // of this document without one.
    ASSERT_EQ(data.borderClasses.classes.size(), 1u);
    EXPECT_EQ(data.borderClasses.classes[0]->id, "default");
}

// The dpi column tells a kept value from a default: 150 is what the document says, 300 is what a
// missing or null key turns into.
TEST(ProjectFileReading, OptionalTopLevelKeys) {
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        double dpi;
    } cases[] = {
        {"no schemaVersion reads as schema 1", [](Json& d) { d.erase("schemaVersion"); }, 150},
        {"schema 1", [](Json& d) { d["schemaVersion"] = 1; }, 150},
        {"no targetPrintDpi", [](Json& d) { d.erase("targetPrintDpi"); }, 300},
        {"null targetPrintDpi", [](Json& d) { d["targetPrintDpi"] = nullptr; }, 300},
        {"unknown keys are ignored",
         [](Json& d) {
             d["future"] = {1, 2};
         },
         150},
    };
    for (const auto& c : cases) {
        Json doc = baseDocument();
        c.edit(doc);
        ProjectData data;
        // The macro puts its statement into a scope of its own, so data is declared outside to be
        // usable afterwards.
        ASSERT_NO_THROW(data = readDocument(doc)) << c.what;
        EXPECT_EQ(data.targetPrintDpi, c.dpi) << c.what;
        EXPECT_EQ(data.photos.size(), 2u) << c.what;
    }
}

TEST(ProjectFileReading, RepeatedPhotoIdLaterOneServesTheTiles) {
    Json doc = baseDocument();
    Json copy = doc["photos"][0];
    copy["alignmentY"] = 0.25;
    doc["photos"].push_back(copy);
    const ProjectData data = readDocument(doc);
    ASSERT_EQ(data.photos.size(), 3u);
    // The photos read are p1, p3 and the copy of p1, since p2 is skipped, so index 2 is the copy.
    // Both p1 elements stay in the library, but the tile gets the later one.
    EXPECT_EQ(data.layout->tiles()[0]->photo, data.photos[2]);
}

TEST(ProjectFileReading, SkippedPhotoElementIsNotLookedAtFurther) {
    Json doc = baseDocument();
    // Both changes go to p2, whose file is not in the archive. The same faults in p1, whose file
    // is there, make the whole document fail in the table of broken documents.
    doc["photos"][1].erase("id");
    doc["photos"][1]["pixelWidth"] = "wide";
    EXPECT_EQ(readDocument(doc).photos.size(), 2u);
}

// What the user sees after "Opening failed: ".
std::string failureOf(const Bytes& bytes) {
    // Returns an empty string when the bytes open without error, so an empty result means success,
    // and callers that expect a failure check for text.
    try {
        ProjectFileService().deserialize(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Packs the same photos as readDocument, so a failure comes from the document and not from a
// changed set of files.
std::string failureOf(const Json& doc) {
    return failureOf(archiveOf(doc.dump(), {{"photos/p1.jpeg", kJpeg}, {"noDot", kPng}}));
}

TEST(ProjectFileReading, MessagesOfTheFormat) {
    Json doc = baseDocument();
    doc["schemaVersion"] = 3;
    EXPECT_EQ(failureOf(doc), "Projekt wurde mit einer neueren Version erstellt (Schema 3 > 2).");
    // A second number shows that the message prints the version found in the file.
    doc["schemaVersion"] = 17;
    EXPECT_EQ(failureOf(doc), "Projekt wurde mit einer neueren Version erstellt (Schema 17 > 2).");

    // A well-formed archive that holds a photo but no document. The error is a FormatError, as the
    // archive itself has nothing wrong with it.
    const Bytes noDocument = testsupport::rawZip({{"photos/p1.jpg", kJpeg, kJpeg.size(), 0}});
    EXPECT_EQ(failureOf(noDocument), "project.json fehlt — keine gültige .tilora-Datei.");
    EXPECT_THROW(ProjectFileService().deserialize(noDocument), FormatError);

    doc = baseDocument();
    // Replaces the third tile by a node of an unknown type; the message has to quote that type.
    doc["layout"]["children"][2] = {{"type", "grid"}};
    EXPECT_EQ(failureOf(doc), "Unbekannter Layout-Knotentyp: grid");
}

std::string nested(const std::string& open, const std::string& close, int depth,
                   const std::string& inner = "") {
    // Repeats open, puts inner in the middle and repeats close as often: "[" and "]" at depth 3
    // give [[[]]], and {"a": with } at depth 2 around 1 gives {"a":{"a":1}}.
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += open;
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s;
}

// Each input must end in an exception with a message; the table grows with every way a file can
// be broken that we have thought of.
TEST(ProjectFileReading, BrokenDocumentsFailWithAMessage) {
    // Applies one change to a fresh base document and returns its text, so no case sees the change
    // of another.
    auto edited = [](std::function<void(Json&)> edit) {
        Json doc = baseDocument();
        edit(doc);
        return doc.dump();
    };
    // The document with one value replaced by raw text that a Json value cannot hold.
    auto withRaw = [&](std::function<void(Json&)> edit, const std::string& raw) {
        // The edit plants the string @@ as a placeholder, and the four characters with its quotes
        // are then replaced by the raw text: "pixelWidth":"@@" becomes "pixelWidth":1e400. An edit
        // that plants no placeholder makes replace throw out of the test.
        std::string text = edited(std::move(edit));
        return text.replace(text.find("\"@@\""), 4, raw);
    };
    // Printed without line breaks and ending in the closing brace. The cases on UTF-8 below cut
    // that brace off, add a key x and close the object again. Unknown keys are ignored, so only
    // the bytes inside x can make those cases fail.
    const std::string base = baseDocument().dump();
    // The key first is written last in each node, so the next level can open right there and a
    // single brace closes each one.
    const std::string deepLayout =
        nested(R"({"type":"split","ratio":0.5,"second":{"type":"tile","id":"x"},"first":)", "}",
               100000, R"({"type":"tile","id":"y"})");
    // Here the nesting goes through the second element of children, so every level has to close an
    // array and an object.
    const std::string deepLinear = nested(
        R"({"type":"linear","flexes":[1,1],"dividerClassIds":["d"],"children":[{"type":"tile","id":"x"},)",
        "]}", 100000, R"({"type":"tile","id":"y"})");
    struct Case {
        const char* what;
        // Kept as finished text, because several cases are not valid JSON and could not be held in
        // a Json value.
        std::string json;
    } cases[] = {
        {"not JSON", "{"},
        {"empty document", ""},
        {"trailing garbage", base + " x"},
        {"an array", "[]"},
        {"a string", "\"project\""},
        {"deeply nested arrays", nested("[", "]", 100000)},
        {"deeply nested objects", nested("{\"a\":", "}", 100000, "1")},
        {"deep layout (split)", R"({"format":{"name":"A","baseWidthMm":1,"baseHeightMm":1},)"
                                R"("borderClasses":[],"photos":[],"layout":)" +
                                    deepLayout + "}"},
        {"deep layout (linear)", R"({"format":{"name":"A","baseWidthMm":1,"baseHeightMm":1},)"
                                 R"("borderClasses":[],"photos":[],"layout":)" +
                                     deepLinear + "}"},
        {"deep photos array",
         withRaw([](Json& d) { d["photos"] = "@@"; }, nested("[", "]", 100000))},
        {"schemaVersion text", edited([](Json& d) { d["schemaVersion"] = "2"; })},
        {"schemaVersion fraction", edited([](Json& d) { d["schemaVersion"] = 2.5; })},
        {"schemaVersion huge", edited([](Json& d) { d["schemaVersion"] = 1e300; })},
        {"schemaVersion 2^64-1", edited([](Json& d) { d["schemaVersion"] = UINT64_MAX; })},
        {"no photos", edited([](Json& d) { d.erase("photos"); })},
        {"photos an object", edited([](Json& d) { d["photos"] = Json::object(); })},
        {"photo not an object", edited([](Json& d) { d["photos"][0] = 5; })},
        {"photo without file", edited([](Json& d) { d["photos"][0].erase("file"); })},
        {"photo file a number", edited([](Json& d) { d["photos"][0]["file"] = 1; })},
        {"photo without id", edited([](Json& d) { d["photos"][0].erase("id"); })},
        {"pixelWidth 1e300", edited([](Json& d) { d["photos"][0]["pixelWidth"] = 1e300; })},
        {"pixelWidth -1e300", edited([](Json& d) { d["photos"][0]["pixelWidth"] = -1e300; })},
        {"pixelHeight 2^64-1", edited([](Json& d) { d["photos"][0]["pixelHeight"] = UINT64_MAX; })},
        {"pixelWidth 1e400 (beyond double)",
         withRaw([](Json& d) { d["photos"][0]["pixelWidth"] = "@@"; }, "1e400")},
        {"pixelWidth text", edited([](Json& d) { d["photos"][0]["pixelWidth"] = "4000"; })},
        {"alignment null", edited([](Json& d) { d["photos"][0]["alignmentX"] = nullptr; })},
        {"no layout", edited([](Json& d) { d.erase("layout"); })},
        {"layout an array", edited([](Json& d) { d["layout"] = Json::array(); })},
        {"layout flexes short", edited([](Json& d) {
             // Two weights for three children.
             d["layout"]["flexes"] = {1, 1};
         })},
        {"layout flex negative", edited([](Json& d) { d["layout"]["flexes"][0] = -1; })},
        {"layout one child", edited([](Json& d) {
             // Weights and divider ids are cut down along with the children, so the lists agree
             // with each other and the lone child is the only thing left to object to.
             d["layout"]["children"] = {d["layout"]["children"][0]};
             d["layout"]["flexes"] = {1};
             d["layout"]["dividerClassIds"] = Json::array();
         })},
        {"no borderClasses", edited([](Json& d) { d.erase("borderClasses"); })},
        {"bad colour", edited([](Json& d) {
             // The inner pairs make one object and the braces around it make the list, so this is
             // a list with a single class whose colour cannot be read.
             d["borderClasses"] = {{{"id", "k"}, {"name", "K"}, {"width", 1}, {"color", "#XYZ"}}};
         })},
        {"no format", edited([](Json& d) { d.erase("format"); })},
        {"format width text", edited([](Json& d) { d["format"]["baseWidthMm"] = "148"; })},
        {"targetPrintDpi text", edited([](Json& d) { d["targetPrintDpi"] = "300"; })},
        {"overlong slash", base.substr(0, base.size() - 1) + ",\"x\":\"\xC0\xAF\"}"},
        {"lone continuation byte", base.substr(0, base.size() - 1) + ",\"x\":\"\x80\"}"},
        {"surrogate half", base.substr(0, base.size() - 1) + ",\"x\":\"\xED\xA0\x80\"}"},
        {"beyond U+10FFFF", base.substr(0, base.size() - 1) + ",\"x\":\"\xF4\x90\x80\x80\"}"},
        {"byte F5", base.substr(0, base.size() - 1) + ",\"x\":\"\xF5\x80\x80\x80\"}"},
        {"cut-off sequence at the end", base + "\xE2\x82"},
        {"Latin-1 outside a string", "\xE9" + base},
    };
    for (const auto& c : cases) {
        // Starts empty for every case, so an exception without text fails the check below just as
        // a missing exception would.
        std::string message;
        try {
            ProjectFileService().deserialize(
                archiveOf(c.json, {{"photos/p1.jpeg", kJpeg}, {"noDot", kPng}}));
            ADD_FAILURE() << c.what << ": read without error";
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_FALSE(message.empty()) << c.what;
    }
}

TEST(ProjectFileReading, NestingIsCheckedWhileParsing) {
    // Deeper than any document we write: refused by the parser with its own message, whatever
    // the nesting is made of.
    const int tooDeep = projectjson::kMaxJsonDepth + 1;
    // Arrays, objects, a depth far past the limit and nesting below a known key must all meet the
    // same check. The last one would otherwise be a candidate for an error about photos.
    for (const std::string& json :
         {nested("[", "]", tooDeep), nested("{\"a\":", "}", tooDeep, "1"), nested("[", "]", 100000),
          "{\"photos\":" + nested("[", "]", tooDeep) + "}"}) {
        // No photos are packed, since a refused document never gets as far as asking for them.
        const std::string message = failureOf(archiveOf(json));
        EXPECT_NE(message.find("zu tief verschachtelt"), std::string::npos)
            << message.substr(0, 200);
    }
    // At the limit the parser lets it through (and the reader then finds it is no project).
    EXPECT_EQ(failureOf(archiveOf(nested("[", "]", projectjson::kMaxJsonDepth)))
                  .find("zu tief verschachtelt"),
              std::string::npos);
}

TEST(ProjectFileReading, WideObjectsRead) {
    // Keys beyond the ones we know are ignored, however many there are; a repeated key keeps its
    // last value.
    std::string json = baseDocument().dump();
    // Takes off the closing brace so that more keys can be added; the last addition puts it back.
    json.pop_back();
    for (int i = 0; i < 20000; ++i)
        json += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    // The base document already has this key with 150, so 222 can only come from the second one,
    // 20000 unknown keys later.
    json += ",\"targetPrintDpi\":222}";
    const ProjectData data = ProjectFileService().deserialize(
        archiveOf(json, {{"photos/p1.jpeg", kJpeg}, {"noDot", kPng}}));
    EXPECT_EQ(data.targetPrintDpi, 222.0);
    EXPECT_EQ(data.photos.size(), 2u);
}

TEST(ProjectFileReading, InvalidUtf8IsReportedAsSuch) {
    const std::string base = baseDocument().dump();
    const std::string message =
        failureOf(archiveOf(base.substr(0, base.size() - 1) + ",\"x\":\"\xED\xA0\x80\"}"));
    // Any error would satisfy the table of broken documents; here the message has to name the
    // encoding.
    EXPECT_NE(message.find("UTF-8"), std::string::npos) << message;
    // Valid multi-byte text passes.
    Json doc = baseDocument();
    // Mixes sequences of two, three and four bytes, so the check for UTF-8 must not refuse any of
    // these lengths.
    doc["format"]["name"] = "Größe \xF0\x9F\x93\xB7 \xE2\x82\xAC";
    EXPECT_EQ(readDocument(doc).format.name, "Größe \xF0\x9F\x93\xB7 \xE2\x82\xAC");
}

// ---------------------------------------------------------------------------------------------
// Damaged archives.

TEST(ProjectFileDamage, EveryTruncationFails) {
    SampleModel s;
    const Bytes zip = ProjectFileService().serialize(s.model);
    // Runs from the empty file to one that lacks just its last byte. The full length is left out,
    // as that archive opens.
    for (std::size_t length = 0; length < zip.size(); ++length) {
        const Bytes cut(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(failureOf(cut).empty()) << "cut at " << length;
    }
}

TEST(ProjectFileDamage, BitFlipsNeverCrash) {
    SampleModel s;
    const Bytes zip = ProjectFileService().serialize(s.model);
    // Counted over all flips instead of being demanded of each, because some flips leave a
    // readable archive.
    int failures = 0;
    for (std::size_t at = 0; at < zip.size(); ++at) {
        // A low, a middle and the highest bit of each byte, so numeric fields change by a little
        // as well as by a lot.
        for (int bit : {0, 3, 7}) {
            Bytes flipped = zip;
            flipped[at] ^= static_cast<std::uint8_t>(1u << bit);
            try {
                ProjectFileService().deserialize(flipped);
            } catch (const std::exception& e) {
                // A refusal must carry a message. Any exception not derived from std::exception
                // would leave the loop and fail the test.
                EXPECT_STRNE(e.what(), "") << "flip at " << at;
                ++failures;
            }
        }
    }
    // Flips in times and names may still read; flips in the structure, the CRCs and the stored
    // bytes must not.
    EXPECT_GT(failures, 0);
}

TEST(ProjectFileDamage, DamagedPhotoBytesFailNamingTheEntry) {
    SampleModel s;
    const Bytes zip = ProjectFileService().serialize(s.model);
    // Noise does not compress, so the writer's DEFLATE keeps it in stored blocks: a flipped bit in
    // the middle of the entry changes the content without breaking the stream.
    const std::string name = s.p1->fileName();
    // Finds the middle of the photo's stored data: header offset, 30 fixed bytes, the name, then
    // half the compressed size. Zero stays only if no entry has the name, as even an entry at
    // offset 0 would have its data further on.
    std::size_t at = 0;
    for (const auto& e : walkAndCheck(zip)) {
        if (e.name == name)
            at = e.offset + 30 + name.size() + e.compressedSize / 2;
    }
    ASSERT_GT(at, 0u);
    Bytes damaged = zip;
    damaged[at] ^= 0x10;
    try {
        ProjectFileService().deserialize(damaged);
        ADD_FAILURE() << "a damaged photo opened";
    } catch (const ZipError& e) {
        // With several photos in a file, the name tells the user which one is damaged; the second
        // search makes sure that the checksum caught it and not a broken stream.
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Prüfsumme"), std::string::npos) << e.what();
    }
    // The untouched archive opens, so the failure above is due to the one flipped bit.
    EXPECT_NO_THROW(ProjectFileService().deserialize(zip));
}

TEST(ProjectFileDamage, ArchivesThatLieOrReachOutside) {
    const std::string json = baseDocument().dump();
    const Bytes packed = testsupport::deflateRaw(bytesOf(json));
    // Long runs of one byte shrink to a tiny fraction, so a small archive can inflate to 64 MiB.
    const Bytes spaces = testsupport::deflateRaw(Bytes(std::size_t{64} << 20, ' '));
    const Bytes zeros = testsupport::deflateRaw(Bytes(std::size_t{8} << 20, 0));
    using testsupport::RawEntry;
    // An entry takes its name, stored data and claimed inflated size, then method and flags where
    // they matter. The claim is independent of the data, which is what lets the cases below state
    // false sizes.
    const RawEntry good{"project.json", packed, json.size()};
    const RawEntry photo{"photos/p1.jpeg", kJpeg, kJpeg.size(), 0};

    Bytes outsideOffset = testsupport::rawZip({good});
    // The end record is the last 22 bytes and holds the directory's offset from its byte 16 on,
    // which is 6 before the end.
    outsideOffset[outsideOffset.size() - 6] = 0xF0;  // directory offset far beyond the end
    Bytes hugeCount = testsupport::rawZip({good});
    // The total count sits at byte 10 of the end record, 12 before the end. The count for this
    // disk, two bytes earlier, keeps its value.
    hugeCount[hugeCount.size() - 12] = 0xFF;  // 65535 entries in a one-entry directory
    hugeCount[hugeCount.size() - 11] = 0xFF;
    Bytes badLocal = testsupport::rawZip({good});
    // Breaks the signature of the first local header while the directory still points at it.
    badLocal[0] = 'X';

    struct Case {
        const char* what;
        Bytes zip;
    } cases[] = {
        {"empty input", {}},
        {"not a ZIP", bytesOf("just some text that is long enough to hold a record or two")},
        {"only an end record", testsupport::rawZip({})},
        {"document claims fewer bytes than it inflates to (64 MiB of spaces)",
         testsupport::rawZip({{"project.json", spaces, 100}})},
        {"document claims more than the document cap",
         testsupport::rawZip({{"project.json", spaces, std::uint64_t{64} << 20}})},
        {"photo claims beyond the entry cap (2 GiB)",
         testsupport::rawZip({good, {"photos/p1.jpeg", zeros, std::uint64_t{2} << 30}})},
        {"photo claims more than its data could ever hold",
         testsupport::rawZip({good, {"photos/p1.jpeg", kJpeg, std::uint64_t{900} << 20}})},
        {"photo inflates to less than claimed",
         testsupport::rawZip({good, {"photos/p1.jpeg", testsupport::deflateRaw(kJpeg), 100}})},
        {"deflate stream cut short",
         testsupport::rawZip(
             {{"project.json", Bytes(packed.begin(), packed.begin() + 20), json.size()}})},
        {"garbage instead of deflate",
         testsupport::rawZip({{"project.json", Bytes(40, 0xFF), 10}})},
        {"stored sizes disagree", testsupport::rawZip({{"project.json", bytesOf(json), 5, 0}})},
        {"encrypted entry",
         testsupport::rawZip({{"project.json", packed, json.size(), 8, 0x0801}})},
        {"bzip2 method", testsupport::rawZip({{"project.json", packed, json.size(), 12}})},
        {"directory offset outside", outsideOffset},
        {"count beyond the directory", hugeCount},
        {"local header missing", badLocal},
        {"ZIP64 locator pointing nowhere",
         [&] {
             // The flag asks rawZip for ZIP64 records. Counted from the end, there are 22 bytes of
             // end record and 20 of locator, and byte 8 of the locator begins the offset of the
             // ZIP64 end record. Flipping 0x40 moves that offset by 64.
             Bytes z = testsupport::rawZip({good, photo}, true);
             z[z.size() - 22 - 20 + 8] ^= 0x40;
             return z;
         }()},
    };
    for (const auto& c : cases) {
        std::string message;
        try {
            // These archives are passed on directly, without archiveOf, because the container
            // itself is what each case bends.
            ProjectFileService().deserialize(c.zip);
            ADD_FAILURE() << c.what << ": read without error";
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_FALSE(message.empty()) << c.what;
    }
    // The same archives built honestly do read: the failures above come from the damage.
    EXPECT_NO_THROW(ProjectFileService().deserialize(testsupport::rawZip({good, photo})));
    // The counterpart to the locator case: with its offset left alone, the ZIP64 form of the same
    // two entries opens.
    EXPECT_NO_THROW(ProjectFileService().deserialize(testsupport::rawZip({good, photo}, true)));
}

TEST(ProjectFileDamage, ZipReaderErrorsAreZipErrors) {
    // Two bytes are too short for any record, so this fails while the archive's structure is read.
    // The next one has a sound structure and fails on inflating. Both have to surface as the same
    // error type.
    EXPECT_THROW(ProjectFileService().deserialize(bytesOf("PK")), ZipError);
    EXPECT_THROW(ProjectFileService().deserialize(
                     testsupport::rawZip({{"project.json", Bytes(40, 0xFF), 10}})),
                 ZipError);
}

}  // namespace
}  // namespace tilora
