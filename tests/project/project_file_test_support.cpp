/*
 * Builds the inputs that project file tests feed to a reader, and the means to check what comes
 * back. A sample model with deterministic photos supplies known data, and one function turns
 * project data into text that two sides can be compared by. Archives come either from the ordinary
 * ZIP writer or from a hand-written byte layout whose flags, CRCs and sizes a test can choose
 * freely. Scratch directories and a shell runner let tests work with real files and outside
 * commands.
 */
#include "project_file_test_support.h"
#include "project/project_json.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <zlib.h>

#include "project/zip_writer.h"
#include "support/model_setup.h"

namespace tilora::testsupport {

// The content is a pseudo-random byte stream fixed by the seed, not a decodable image, so equal
// arguments give equal photos on each run. Dimensions and alignment also vary with the seed, which
// makes a mix-up between photos visible: seed 1 gives 4001 by 2999 pixels and alignment 0.125,
// 0.875.
PhotoPtr makePhoto(const std::string& id, const std::string& extension, std::size_t size,
                   std::uint8_t seed) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->extension = extension;
    std::uint32_t x = seed * 2654435761u + 1;
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 because the low bits of such a generator repeat after short periods.
        bytes.push_back(static_cast<std::uint8_t>(x >> 16));
    }
    p->bytes = std::move(bytes);
    p->pixelWidth = 4000 + seed;
    p->pixelHeight = 3000 - seed;
    p->alignment = {0.125 * seed, 1.0 - 0.125 * seed};
    return p;
}

// The tree covers several cases at once: p1 is shared by tiles t1 and t4, t3 has no photo, and p9
// is in the library but in no tile. Each linear node has one border class id fewer than it has
// children.
SampleModel::SampleModel()
    : model(PaperFormatRegistry::custom(100, 150).withOrientation(PageOrientation::landscape)) {
    p1 = makePhoto("p1", "jpg", 3000, 1);
    p2 = makePhoto("p2", "png", 500, 2);
    unused = makePhoto("p9", "gif", 100, 3);
    auto inner = std::make_shared<LinearNode>(
        Axis::vertical,
        std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t2", p2),
                                   std::make_shared<TileNode>("t3")},
        std::vector<double>{1.0, 2.0}, std::vector<std::string>{"c1"});
    tilora::testing::setDocument(model, [&](ProjectData& d) {
        d.layout = std::make_shared<LinearNode>(
            Axis::horizontal,
            std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t1", p1), inner,
                                       std::make_shared<TileNode>("t4", p1)},
            std::vector<double>{1.0, 1.5, 0.5}, std::vector<std::string>{"default", "gone"});
        // Library order differs from tile order on purpose: entries follow the tiles.
        d.photos = {unused, p2, p1};
        // Only c1 is added here, with a non-ASCII name so that text encoding is exercised too. The
        // id "gone" used in the layout gets no class in this setup.
        d.borderClasses.classes.push_back(
            std::make_shared<BorderClass>(BorderClass{"c1", "Dünn", 1.5, 0x00FF0000, true}));
        d.targetPrintDpi = 600;
    });
}

// project.json is written first, then the entries in the order given. Names are passed on as they
// are, so a test controls order and duplicates.
Bytes archiveOf(const std::string& projectJson,
                const std::vector<std::pair<std::string, Bytes>>& entries) {
    ZipWriter zip(std::time(nullptr));
    zip.add("project.json", reinterpret_cast<const std::uint8_t*>(projectJson.data()),
            projectJson.size());
    for (const auto& [name, bytes] : entries)
        zip.add(name, bytes.data(), bytes.size());
    return zip.finish();
}

// Photos are listed in library order, so two projects that differ only in that order give
// different text.
std::string describe(const ProjectData& data) {
    Json j = Json::object();
    j["format"] = projectjson::toJson(data.format);
    j["targetPrintDpi"] = data.targetPrintDpi;
    j["borderClasses"] = projectjson::toJson(data.borderClasses);
    Json photos = Json::array();
    for (const auto& p : data.photos) {
        Json pj = projectjson::toJson(*p);
        // The extension and the raw bytes are added to the photo's own JSON so that a changed file
        // content shows up in the comparison. Each byte becomes two digits, high half first: 0xAF
        // gives "af".
        pj["extension"] = p->extension;
        std::string hex;
        static const char* digits = "0123456789abcdef";
        for (std::uint8_t b : p->bytes) {
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        pj["bytes"] = hex;
        photos.push_back(std::move(pj));
    }
    j["photos"] = std::move(photos);
    j["layout"] = data.layout ? projectjson::toJson(*data.layout) : Json(nullptr);
    return j.dump(1);
}

Bytes deflateRaw(const Bytes& data, int level) {
    z_stream s{};
    // Negative window bits select a bare deflate stream without zlib header or checksum, which is
    // the form ZIP method 8 stores.
    deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, so a single Z_FINISH call can complete the
    // stream. The buffer is cut to the real length afterwards.
    Bytes out(deflateBound(&s, data.size()));
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

namespace {

// Writes little-endian, as ZIP requires, and keeps just the low bytes of the value: 0x12345
// becomes 45 23. The wider helpers below work the same way.
void put16(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 2; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put32(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The CRC of what the entry holds: the payload itself, or what it inflates to (0 when it does not).
std::uint32_t contentCrc(const RawEntry& e) {
    // An explicit CRC wins, so a test can store one that does not match the content.
    if (e.crc)
        return *e.crc;
    Bytes content = e.payload;
    if (e.method == 8) {
        // The declared size sets the output buffer, capped at 64 MiB so that a huge claimed size
        // does not allocate that much. If the data inflates to more than the buffer holds, the
        // stream end is not reached and the result is 0. If it inflates to less, the buffer is
        // shortened before the CRC is taken.
        content.assign(
            static_cast<std::size_t>(std::min<std::uint64_t>(e.uncompressedSize, 1u << 26)), 0);
        z_stream s{};
        if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
            return 0;
        s.next_in = const_cast<Bytef*>(e.payload.data());
        s.avail_in = static_cast<uInt>(e.payload.size());
        s.next_out = content.data();
        s.avail_out = static_cast<uInt>(content.size());
        const int rc = inflate(&s, Z_FINISH);
        content.resize(s.total_out);
        inflateEnd(&s);
        if (rc != Z_STREAM_END)
            return 0;
    }
    return static_cast<std::uint32_t>(crc32_z(0, content.data(), content.size()));
}

}  // namespace

// Writes local headers with payloads, then the central directory, then the end records. Payloads
// are copied as given, so for method 8 the caller must pass data that is already deflated.
// Declared sizes, flags and methods are not checked against the payload. The time and date words
// are constants, so equal entries give equal bytes.
Bytes rawZip(const std::vector<RawEntry>& entries, bool zip64End) {
    Bytes out;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint32_t> crcs;
    for (const auto& e : entries) {
        crcs.push_back(contentCrc(e));
        // Must be taken before the header is appended, since the central directory points at the
        // start of the local header.
        offsets.push_back(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crcs.back());
        put32(out, e.payload.size());
        put32(out, e.uncompressedSize);
        put16(out, e.name.size());
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.payload.begin(), e.payload.end());
    }
    const std::uint64_t cdOffset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        put32(out, 0x02014b50);
        put16(out, 20);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crcs[i]);
        // All-ones in a 32-bit field tells a reader to look in the ZIP64 extra field. Only the
        // central directory does this here; the local header keeps the plain sizes.
        put32(out, e.zip64 ? 0xFFFFFFFF : e.payload.size());
        put32(out, e.zip64 ? 0xFFFFFFFF : e.uncompressedSize);
        put16(out, e.name.size());
        // 28 is the 4-byte extra field header plus three 8-byte values.
        put16(out, e.zip64 ? 28 : 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, e.zip64 ? 0xFFFFFFFF : offsets[i]);
        out.insert(out.end(), e.name.begin(), e.name.end());
        if (e.zip64) {
            put16(out, 0x0001);
            put16(out, 24);
            // The format fixes this order: uncompressed size, compressed size, offset.
            put64(out, e.uncompressedSize);
            put64(out, e.payload.size());
            put64(out, offsets[i]);
        }
    }
    // Measured before any end record is appended, otherwise those bytes would count as directory.
    const std::uint64_t cdSize = out.size() - cdOffset;
    if (zip64End) {
        const std::uint64_t at = out.size();
        put32(out, 0x06064b50);
        // The record length leaves out the signature and this field itself: 2+2+4+4 bytes plus
        // four 8-byte values make 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, cdSize);
        put64(out, cdOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        // The locator holds the offset of the ZIP64 end record, which is why it was saved before
        // that record was written.
        put64(out, at);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // With ZIP64 the classic end record carries only all-ones markers, and the real counts, size
    // and offset stand in the record above.
    put16(out, zip64End ? 0xFFFF : entries.size());
    put16(out, zip64End ? 0xFFFF : entries.size());
    put32(out, zip64End ? 0xFFFFFFFF : cdSize);
    put32(out, zip64End ? 0xFFFFFFFF : cdOffset);
    put16(out, 0);
    return out;
}

ScratchDir::ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tilora-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the directory, so it needs a writable
    // buffer and the path is read back afterwards.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload reports failure through its argument, so a failed cleanup does not
    // throw out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const Bytes& bytes) const {
    const auto file = path_ / name;
    // Lets the name contain subdirectories, such as "a/b.bin".
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives empty Bytes, the same as an empty file.
Bytes ScratchDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the command through the shell and returns its exit code, or -1 if the pipe cannot be opened
// or the command does not exit normally. Only standard output is captured, unless the command
// redirects its error stream with 2>&1.
int run(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    std::size_t n;
    // Reads to the end even when the caller wants no output, so the command is not stopped by a
    // full or closed pipe before pclose collects its status.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = pclose(pipe);
    if (output)
        *output = std::move(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tilora::testsupport
