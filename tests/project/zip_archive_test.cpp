/*
 * Checks a ZIP writer and a ZIP reader against each other, against hand-made archives and, for one
 * large archive, against two external tools. Archives are built in memory, by the writer or from
 * raw header fields, and then opened from memory or from a file in a scratch folder. Small helpers
 * supply repeatable content and turn a failed read into its message, so a test can look for the
 * reason and the entry name in it. A reader made from memory gets a pointer and a size, so each
 * test keeps the archive's bytes alive as long as its reader.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "project/read_only_file.h"
#include "project/zip_entry_stream.h"
#include "project/zip_error.h"
#include "project/zip_reader.h"
#include "project/zip_writer.h"
#include "project_file_test_support.h"

namespace tilora {
namespace {

using testsupport::RawEntry;

// Puts four bytes together with the lowest first, the byte order of ZIP fields. at() throws past
// the end, so a wrong offset fails the test instead of reading foreign memory.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | (static_cast<std::uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(b.at(at + 2)) << 16) |
           (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// Each entry holds one byte, the low eight bits of its index, so a reader that confuses entries
// shows it: entry 65535 (0xFFFF) holds 0xFF.
Bytes archiveWithEntries(std::size_t count) {
    ZipWriter zip(std::time(nullptr));
    char name[32];
    for (std::size_t i = 0; i < count; ++i) {
        // Padding to six digits keeps the names equally long for the counts used here; "e/065535"
        // is index 65535.
        std::snprintf(name, sizeof name, "e/%06zu", i);
        const std::uint8_t byte = static_cast<std::uint8_t>(i);
        zip.add(name, &byte, 1);
    }
    return zip.finish();
}

// Bytes that do not compress, the same for the same seed.
Bytes noiseOf(std::size_t size, std::uint32_t seed) {
    Bytes noise(size);
    for (auto& b : noise) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // platform. The top byte is taken because the low bits of such a generator repeat after
        // short periods, which DEFLATE could exploit.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return noise;
}

// The ZIP64 locator takes 20 bytes and stands right before the end record, which takes 22 without
// a comment: 20 + 22 = 42 bytes from the end. The size test comes first because the subtraction
// would wrap for a shorter archive. An archive with a comment would need another offset.
bool hasZip64End(const Bytes& zip) {
    return zip.size() >= 42 && u32(zip, zip.size() - 42) == 0x07064b50;
}

TEST(ZipArchive, Zip64RecordsOnlyBeyond65535Entries) {
    // The entry count in the end record has 16 bits, so 65535 is the largest number it can hold;
    // one entry more needs the ZIP64 records.
    EXPECT_FALSE(hasZip64End(archiveWithEntries(65535)));

    const Bytes zip = archiveWithEntries(65536);
    ASSERT_TRUE(hasZip64End(zip));
    ZipReader reader(zip.data(), zip.size());
    ASSERT_EQ(reader.entries().size(), 65536u);
    const auto* last = reader.find("e/065535");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(reader.read(*last), Bytes{0xFF});

    testsupport::ScratchDir dir;
    dir.write("many.zip", zip);
    const std::string file = "'" + (dir.path() / "many.zip").string() + "'";
    // testzip() returns None when every CRC matches, so the expression is False, and exit status
    // 0, only if the content is intact and all 65536 names are listed.
    EXPECT_EQ(testsupport::run("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                               "sys.exit(z.testzip() is not None or len(z.namelist()) != 65536)' " +
                               file),
              0);
    EXPECT_EQ(testsupport::run("unzip -tqq " + file), 0);
}

TEST(ZipArchive, Zip64FieldsInTheDirectory) {
    const Bytes content(5000, 'a');
    // The true at the end of each entry moves its sizes and offset into the ZIP64 extra field; the
    // last argument adds the ZIP64 end record and locator. The small sizes would fit the plain
    // fields, so the reader has to follow the markers and not the magnitudes.
    const Bytes zip = testsupport::rawZip(
        {{"first", testsupport::deflateRaw(content), content.size(), 8, 0x0800, true},
         {"second", Bytes{1, 2, 3}, 3, 0, 0, true}},
        true);
    ZipReader reader(zip.data(), zip.size());
    ASSERT_EQ(reader.entries().size(), 2u);
    // The second local header follows the first entry directly: 30 bytes of fixed header, 5 for
    // the name "first", then the compressed data. That makes compressedSize + 35.
    EXPECT_EQ(reader.entries()[1].localHeaderOffset, reader.entries()[0].compressedSize + 35);
    EXPECT_EQ(reader.read(*reader.find("first")), content);
    EXPECT_EQ(reader.read(*reader.find("second")), (Bytes{1, 2, 3}));
}

TEST(ZipArchive, CommentAfterTheEndRecordAndEmptyEntries) {
    // The first entry claims DEFLATE with no bytes at all, which is not even a complete DEFLATE
    // stream; it must still read as empty content.
    Bytes zip = testsupport::rawZip({{"empty", {}, 0, 8}, {"dir/", {}, 0, 0}});
    const std::string comment = "written by hand PK\x05\x06 not a record";
    // While the archive has no comment, its last two bytes are the comment length, low byte first.
    // The text is shorter than 256 bytes, so the high byte stays 0. This must happen before the
    // text is appended, as the position is counted from the end.
    zip[zip.size() - 2] = static_cast<std::uint8_t>(comment.size());
    zip.insert(zip.end(), comment.begin(), comment.end());
    // The comment contains the end record's own signature, so a search for the record has to tell
    // the real one from these four bytes.
    ZipReader reader(zip.data(), zip.size());
    ASSERT_EQ(reader.entries().size(), 2u);
    EXPECT_TRUE(reader.read(*reader.find("empty")).empty());
    EXPECT_TRUE(reader.read(*reader.find("dir/")).empty());
}

TEST(ZipArchive, ReadStopsAtTheCallersCap) {
    const Bytes content(10000, 'z');
    const Bytes zip =
        testsupport::rawZip({{"a", testsupport::deflateRaw(content), content.size()}});
    ZipReader reader(zip.data(), zip.size());
    // The cap is inclusive: content of 10000 bytes fails with a cap of 9999 and reads with exactly
    // 10000.
    EXPECT_THROW(reader.read(reader.entries()[0], 9999), ZipError);
    EXPECT_EQ(reader.read(reader.entries()[0], 10000), content);
}

TEST(ZipArchive, WriterRoundTripsLargeIncompressibleData) {
    // Several megabytes of noise: the output buffer has to grow while deflating.
    Bytes noise(5'000'000);
    std::uint32_t x = 7;
    for (auto& b : noise) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    ZipWriter writer(std::time(nullptr));
    writer.add("noise", noise.data(), noise.size());
    // A null pointer is allowed together with size 0 and gives an entry with empty content.
    writer.add("nothing", nullptr, 0);
    const Bytes zip = writer.finish();
    ZipReader reader(zip.data(), zip.size());
    EXPECT_EQ(reader.read(*reader.find("noise")), noise);
    EXPECT_TRUE(reader.read(*reader.find("nothing")).empty());
}

// Returns the message of the first ZipError, from opening or from reading the entries in order, or
// an empty string when everything reads. Another exception type is not caught and fails the
// calling test.
std::string readFailure(const Bytes& zip, ZipReader::MemoryProbe memory = nullptr) {
    try {
        ZipReader reader(zip.data(), zip.size(), memory);
        for (const auto& entry : reader.entries())
            reader.read(entry);
    } catch (const ZipError& e) {
        return e.what();
    }
    return {};
}

TEST(ZipArchive, ContentThatDoesNotMatchItsCrcIsDamage) {
    const Bytes content(3000, 'q');
    // The true CRC is the starting point for the wrong ones: flipping the lowest bit in one case
    // and the highest in another shows that both ends of the 32-bit value are compared. The CRC of
    // no data is 0, so 1 is wrong for the empty entry.
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, content.data(), content.size()));
    struct Case {
        const char* what;
        RawEntry entry;
    } cases[] = {
        {"stored", {"photos/a.bmp", content, content.size(), 0, 0x0800, false, crc ^ 1}},
        {"deflated",
         {"photos/b.bmp", testsupport::deflateRaw(content), content.size(), 8, 0x0800, false,
          crc ^ 0x80000000}},
        {"deflated, ZIP64 sizes",
         {"photos/c.bmp", testsupport::deflateRaw(content), content.size(), 8, 0x0800, true, 7}},
        {"empty", {"photos/d.bmp", {}, 0, 8, 0x0800, false, 1}},
    };
    for (const auto& c : cases) {
        const std::string message = readFailure(testsupport::rawZip({c.entry}));
        EXPECT_NE(message.find("Prüfsumme"), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find(c.entry.name), std::string::npos) << c.what << ": " << message;
        // The same entry with its true CRC reads.
        RawEntry honest = c.entry;
        // Without a value the archive helper computes the CRC from the payload. Reading this twin
        // proves that the wrong CRC alone caused the failure above.
        honest.crc.reset();
        EXPECT_EQ(readFailure(testsupport::rawZip({honest})), "") << c.what;
    }
}

TEST(ZipArchive, EntriesBeyondTheFreeMemoryFailBeforeAllocating) {
    // The directory claims 3 GiB of zeros, which their 3 MB of DEFLATE can reach; with 1 GiB free
    // the read must refuse instead of allocating.
    const Bytes zeros(std::size_t{3} << 20, 0);
    Bytes packed = testsupport::deflateRaw(zeros);
    // The zeros pack to far less than 3 MiB, so the payload is padded. 3 GiB claimed from 3 MiB is
    // 1024 to 1, just under DEFLATE's limit of about 1032 to 1, so the claim is not refused as
    // impossible and the memory check has to decide.
    packed.resize(std::size_t{3} << 20, 0);
    const auto oneGiB = []() -> std::uint64_t { return std::uint64_t{1} << 30; };
    const std::string message =
        readFailure(testsupport::rawZip(
                        {{"photos/huge.bmp", packed, std::uint64_t{3} << 30, 8, 0x0800, false, 0}}),
                    oneGiB);
    EXPECT_NE(message.find("Arbeitsspeicher"), std::string::npos) << message;
    EXPECT_NE(message.find("photos/huge.bmp"), std::string::npos) << message;

    // Below the free memory, the same probe lets an entry through.
    const Bytes small(1000, 's');
    const Bytes zip = testsupport::rawZip({{"s", testsupport::deflateRaw(small), small.size()}});
    ZipReader reader(zip.data(), zip.size(), oneGiB);
    EXPECT_EQ(reader.read(reader.entries()[0]), small);
}

// Every entry of an archive in a file reads as it does from memory, whole and as a stream in small
// pieces, stored or deflated, with ZIP64 fields or empty; damage shows the same way.
TEST(ZipArchive, ArchiveInAFileReadsAsInMemory) {
    // Sizes well beyond the piece buffer below make the stream deliver each non-empty entry in
    // many reads.
    const Bytes noise = noiseOf(700'000, 3);
    const Bytes text(300'000, 'w');
    const Bytes zip = testsupport::rawZip(
        {{"stored", noise, noise.size(), 0},
         {"deflated", testsupport::deflateRaw(text), text.size()},
         {"zip64", testsupport::deflateRaw(noise), noise.size(), 8, 0x0800, true},
         {"empty", {}, 0, 8},
         {"damaged", testsupport::deflateRaw(text), text.size(), 8, 0x0800, false, 12345}},
        true);
    testsupport::ScratchDir dir;
    dir.write("a.zip", zip);
    const ZipReader inMemory(zip.data(), zip.size());
    const ZipReader inFile(ReadOnlyFile::open((dir.path() / "a.zip").string()));
    ASSERT_EQ(inFile.entries().size(), inMemory.entries().size());
    for (const auto& entry : inMemory.entries()) {
        SCOPED_TRACE(entry.name);
        const ZipReader::Entry* same = inFile.find(entry.name);
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(inFile.dataOffset(*same), inMemory.dataOffset(entry));
        // This entry differs from "deflated" in its CRC alone, so listing and offset agree as for
        // the others and the error comes with the content.
        if (entry.name == "damaged") {
            EXPECT_THROW(inFile.read(*same), ZipError);
            continue;
        }
        const Bytes content = inMemory.read(entry);
        EXPECT_EQ(inFile.read(*same), content);
        // Pieces of odd sizes, as a decoder asks for them.
        Bytes streamed;
        auto stream = inFile.stream(*same);
        std::uint8_t piece[4099];
        // A return of 0 means the end. 700000 is 170 times 4099 plus 3170, so the pieces do not
        // divide the content evenly, and n, not the buffer size, says how much to append.
        while (const std::size_t n = stream->read(piece, sizeof piece))
            streamed.insert(streamed.end(), piece, piece + n);
        EXPECT_EQ(streamed, content);
    }
    Bytes piece(1000);
    auto damaged = inFile.stream(*inFile.find("damaged"));
    // A CRC can be judged only when all content has passed, so pieces may arrive before the error.
    // The loop reads on until a read throws, or until the end, which would fail the expectation.
    const auto drain = [&] {
        while (damaged->read(piece.data(), piece.size()) > 0) {
        }
    };
    EXPECT_THROW(drain(), ZipError);
}

// Entries taken over from another archive: copied from one of this writer, they make the very
// archive adding their content makes, in memory or through a sink; another tool's entries keep
// their method and data (stored, deflated at level 9, sizes in ZIP64 fields).
TEST(ZipArchive, StoredEntriesAreTakenOverAsTheyAre) {
    const Bytes noise = noiseOf(700'000, 7);
    const Bytes text(300'000, 't');
    // One fixed time for all writers here: the archives are compared byte for byte, and their
    // headers carry the time.
    const std::time_t when = 1'700'000'000;
    ZipWriter own(when);
    own.add("noise", noise.data(), noise.size());
    own.add("text", text.data(), text.size());
    own.add("empty", nullptr, 0);
    const Bytes ours = own.finish();

    // Copies each entry's compressed bytes with its method, CRC and sizes from the source
    // directory. The callback refers to the reader and the entry, which live just for this call,
    // so the writer has to run it before addStored returns.
    const auto copyAll = [&](const Bytes& source, ZipWriter& zip) {
        const ZipReader reader(source.data(), source.size());
        for (const auto& e : reader.entries()) {
            zip.addStored(e.name, {e.method, e.crc, e.compressedSize, e.uncompressedSize},
                          [&](const ZipWriter::Sink& out) { reader.copyStored(e, out, false); });
        }
    };
    ZipWriter copied(when);
    copyAll(ours, copied);
    EXPECT_EQ(copied.finish(), ours);
    Bytes sunk;
    ZipWriter toSink(when, [&](const std::uint8_t* data, std::size_t size) {
        sunk.insert(sunk.end(), data, data + size);
    });
    copyAll(ours, toSink);
    // With a sink the bytes have already gone out, so finish returns none; the collected bytes
    // must equal the in-memory result.
    EXPECT_TRUE(toSink.finish().empty());
    EXPECT_EQ(sunk, ours);

    const Bytes foreign = testsupport::rawZip(
        {{"stored", noise, noise.size(), 0},
         {"level9", testsupport::deflateRaw(text, 9), text.size()},
         {"zip64", testsupport::deflateRaw(noise), noise.size(), 8, 0x0800, true}});
    ZipWriter fromForeign(when);
    copyAll(foreign, fromForeign);
    const Bytes result = fromForeign.finish();
    const ZipReader before(foreign.data(), foreign.size());
    const ZipReader after(result.data(), result.size());
    for (const auto& e : before.entries()) {
        SCOPED_TRACE(e.name);
        const ZipReader::Entry* same = after.find(e.name);
        ASSERT_NE(same, nullptr);
        // Whole archives cannot be compared here, since the headers of the foreign one differ.
        // Method and raw bytes can: text packed again at another level would give other bytes
        // though the same content.
        EXPECT_EQ(same->method, e.method);
        EXPECT_EQ(Bytes(after.rawData(*same), after.rawData(*same) + same->compressedSize),
                  Bytes(before.rawData(e), before.rawData(e) + e.compressedSize));
        EXPECT_EQ(after.read(*same), before.read(e));
    }
}

// A damaged entry is taken over as it is, CRC included, so its copy fails its check just as the
// original does; a copy of another length than announced fails at once.
TEST(ZipArchive, TakenOverDamageStaysVisibleAndLengthsAreChecked) {
    const Bytes text(50'000, 'd');
    const Bytes damaged = testsupport::rawZip(
        {{"crc", testsupport::deflateRaw(text), text.size(), 8, 0x0800, false, 12345}});
    const ZipReader reader(damaged.data(), damaged.size());
    const ZipReader::Entry& e = reader.entries().front();
    ZipWriter zip(0);
    zip.addStored(e.name, {e.method, e.crc, e.compressedSize, e.uncompressedSize},
                  [&](const ZipWriter::Sink& out) { reader.copyStored(e, out, false); });
    const Bytes copy = zip.finish();
    const ZipReader copied(copy.data(), copy.size());
    EXPECT_EQ(copied.entries().front().crc, 12345u);
    EXPECT_THROW(copied.read(copied.entries().front()), ZipError);

    const std::uint8_t three[3] = {1, 2, 3};
    // The callback delivers three bytes. A claim of 2 is exceeded and a claim of 4 is not reached,
    // and both must throw, because the header's sizes would not match the data.
    for (std::uint64_t claimed : {2u, 4u}) {
        ZipWriter other(0);
        EXPECT_THROW(other.addStored("n", {0, 0, claimed, claimed},
                                     [&](const ZipWriter::Sink& out) { out(three, 3); }),
                     ZipError)
            << claimed;
    }
}

// A file that another program cuts short while it is open fails the next read with a message
// naming it, whether the entry is read whole or streamed.
TEST(ZipArchive, ArchiveFileCutShortFailsNamingIt) {
    const Bytes content(200'000, 'c');
    const Bytes zip =
        testsupport::rawZip({{"first", testsupport::deflateRaw(content), content.size()},
                             {"second", content, content.size(), 0}});
    testsupport::ScratchDir dir;
    dir.write("cut.zip", zip);
    const std::string path = (dir.path() / "cut.zip").string();
    const ZipReader reader(ReadOnlyFile::open(path));
    auto stream = reader.stream(*reader.find("second"));
    std::uint8_t piece[1000];
    // The stream has to be in use before the cut, so that its next read meets a file that changed
    // under it.
    ASSERT_EQ(stream->read(piece, sizeof piece), sizeof piece);
    // The first entry is one repeated letter and packs to a small fraction of its size at the
    // front, so its data still lies before the cut. Its read is expected to fail all the same, not
    // just reads that run into the new end.
    std::filesystem::resize_file(path, zip.size() / 3);
    for (const auto& attempt :
         std::vector<std::function<void()>>{[&] { reader.read(*reader.find("first")); },
                                            [&] { reader.read(*reader.find("second")); },
                                            [&] { stream->read(piece, sizeof piece); }}) {
        try {
            attempt();
            ADD_FAILURE() << "read a file that was cut short";
        } catch (const std::exception& e) {
            // Any std::exception will do, because the failure may come from the file layer as well
            // as from the ZIP layer; what counts is the path in the message.
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST(ZipArchive, DosTimeIsLocalTimeClampedToTheFormat) {
    // 29 February 2024, 13:45:59 local time. tm counts years from 1900 and months from 0, and
    // tm_isdst = -1 leaves daylight saving to mktime.
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 59;
    tm.tm_isdst = -1;
    const std::uint32_t dos = ZipWriter::dosDateTime(std::mktime(&tm));
    // The upper half packs the years since 1980 from bit 9, the month from bit 5 and the day: 44,
    // 2 and 29.
    EXPECT_EQ(dos >> 16, ((2024u - 1980) << 9) | (2u << 5) | 29u);
    // The format counts seconds in steps of two, so 59 becomes 29, which reads back as 58.
    EXPECT_EQ(dos & 0xFFFF, (13u << 11) | (45u << 5) | 29u);
    // Time 0 lies before 1980 in every time zone, and the format has no earlier year, so the date
    // is raised to its first day.
    EXPECT_EQ(ZipWriter::dosDateTime(0) >> 16, (0u << 9) | (1u << 5) | 1u) << "1970 -> 1980-01-01";
}

}  // namespace
}  // namespace tilora
