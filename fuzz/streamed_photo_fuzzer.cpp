// The export's way to a photo's pixels: a project file left open, its photo entries read by
// position (stored) or inflated piece by piece (deflated), JPEGs decoded row by row at every
// reduction, the rest decoded whole; then the page rendered as the export renders it.
// Damaged entries and photos must end in an exception with a message, never a crash or a hang.
// Entries' CRCs are set to match their content first, so mutated photos get past the check.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "export/export_service.h"
#include "fuzz_target.h"
#include "imaging/jpeg_row_reader.h"
#include "imaging/photo_decoder.h"
#include "models/collage_model.h"
#include "project/export_error.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"
#include "seed_archive.h"
#include "seed_photos.h"
#include "zip_crcs.h"

using namespace tilora;

namespace {

// The input as a file the reader reads by position, kept in memory rather than on the disk.
int inputFile = -1;
std::string inputPath;

// A photo may claim any size in a few bytes; decoding that many made-up rows per input would
// measure libjpeg's speed, not find faults in the way rows reach the export. The size rule
// itself is the import target's business.
constexpr std::int64_t kMaxPixels = std::int64_t{4} << 20;

// The long side of the page in pixels for each export of an input: photos meet tiles that need
// a small and a larger share of their pixels, so different reductions are decoded.
constexpr double kPageSides[] = {64, 256};

std::shared_ptr<const ReadOnlyFile> openInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzz::repairCrcs(bytes);
    fuzz::keepRepaired(bytes);
    if (ftruncate(inputFile, 0) != 0 ||
        pwrite(inputFile, bytes.data(), size, 0) != static_cast<ssize_t>(size)) {
        std::perror("streamed_photo_fuzzer: cannot write the input file");
        std::abort();
    }
    return ReadOnlyFile::open(inputPath);
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

// Every row from a first one on, over a band of columns, as a tile's crop asks for them; the
// alignment picks the band, so the fuzzer moves it with the document.
void readRows(const CollagePhoto& photo, const PhotoProbe& probe, int num) {
    const int w = static_cast<int>((probe.width * num + 7) / 8);
    const int h = static_cast<int>((probe.height * num + 7) / 8);
    const double ax = std::clamp(photo.alignment.x, 0.0, 1.0);
    const double ay = std::clamp(photo.alignment.y, 0.0, 1.0);
    const int x0 = static_cast<int>(ax * (w - 1) / 2);
    const int x1 = x0 + std::max(1, static_cast<int>((w - x0) * (1 - ay / 2)));
    const int y0 = static_cast<int>(ay * (h - 1) / 2);
    try {
        JpegRowReader reader(photo.bytes, photo.id, num, x0, x1);
        if (reader.width() != w || reader.height() != h) {
            fail("rows of another size than the probe's:",
                 std::to_string(reader.width()) + " x " + std::to_string(reader.height()) +
                     " against " + std::to_string(w) + " x " + std::to_string(h));
        }
        reader.skipTo(y0);
        unsigned sum = 0;
        while (reader.nextRow() < reader.height()) {
            const std::uint8_t* row = reader.read();
            for (int i = 0; i < (x1 - x0) * 4; ++i)
                sum += row[i];
        }
        // Keeps the reads of every row's bytes.
        volatile unsigned keep = sum;
        (void)keep;
    } catch (const ExportError& e) {
        if (e.what()[0] == '\0')
            fail("a decode failed without a message", "");
    }
    photo.bytes.unload();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputFile = memfd_create("streamed_photo_input", MFD_CLOEXEC);
    if (inputFile < 0) {
        std::perror("streamed_photo_fuzzer: memfd_create");
        std::abort();
    }
    inputPath = "/proc/self/fd/" + std::to_string(inputFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<const ReadOnlyFile> file = openInput(data, size);
    ProjectData project;
    try {
        project = ProjectFileService().deserialize(file);
    } catch (const std::exception&) {
        return 0;  // the project-file target's business
    }
    CollageModel model(project.format);
    model.applyProjectData(std::move(project));

    bool exportable = true;
    for (const PhotoPtr& photo : model.photos()) {
        PhotoProbe probe;
        try {
            probe = PhotoDecoder::probe(*photo);
        } catch (const std::exception&) {
            photo->bytes.unload();
            continue;
        }
        photo->bytes.unload();
        if (probe.width * probe.height > kMaxPixels) {
            exportable = false;
            continue;
        }
        if (probe.jpeg && (probe.jpegComponents == 1 || probe.jpegComponents == 3)) {
            for (int num = 1; num <= 8; ++num)
                readRows(*photo, probe, num);
        }
    }
    if (!exportable)
        return 0;

    const double longSide = std::max(model.format().widthMm(), model.format().heightMm());
    for (const double pixels : kPageSides) {
        const double dpi =
            std::isfinite(longSide) && longSide > 0 ? pixels * 25.4 / longSide : 300.0;
        std::size_t written = 0;
        try {
            ExportService().exportTo(
                model, ExportFormat::png, dpi,
                [&written](const std::uint8_t*, std::size_t n) { written += n; });
        } catch (const std::exception& e) {
            if (e.what()[0] == '\0')
                fail("an export failed without a message", "");
        }
    }
    return 0;
}

namespace tilora::fuzz {

namespace {

PhotoPtr photoOf(const std::string& id, const std::string& extension, SeedBytes bytes, int width,
                 int height, Alignment alignment = {}) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->extension = extension;
    p->bytes = std::move(bytes);
    p->pixelWidth = width;
    p->pixelHeight = height;
    p->alignment = alignment;
    return p;
}

TileNodePtr tile(const std::string& id, PhotoPtr photo = nullptr) {
    return std::make_shared<TileNode>(id, std::move(photo));
}

LayoutNodePtr row(std::vector<LayoutNodePtr> children) {
    const std::size_t n = children.size();
    return std::make_shared<LinearNode>(Axis::horizontal, std::move(children),
                                        std::vector<double>(n, 1.0),
                                        std::vector<std::string>(n - 1, "default"));
}

enum class Packing { deflated, stored };

// An A6 page (landscape when wide) with the layout, packed by our writer (deflated entries, made
// piece by piece when read) or stored (read by position as they are).
SeedBytes project(LayoutNodePtr layout, Packing packing, bool wide = true) {
    CollageModel model(PaperFormatRegistry::custom(105, 148).withOrientation(
        wide ? PageOrientation::landscape : PageOrientation::portrait));
    std::vector<PhotoPtr> photos;
    for (const auto& t : layout->tiles()) {
        if (t->photo)
            photos.push_back(t->photo);
    }
    model.applyProjectData(ProjectData{model.format(), std::move(layout), std::move(photos),
                                       BorderClassRegistry::withDefault(), 300});
    const ProjectFileService service;
    if (packing == Packing::deflated)
        return service.serialize(model);
    const ProjectFileService::Prepared prepared = service.prepare(model);
    std::vector<SeedEntry> entries{
        {"project.json", SeedBytes(prepared.document.begin(), prepared.document.end()), true}};
    for (const auto& p : prepared.photos)
        entries.push_back({p->fileName(), p->bytes.toVector(), false});
    return seedArchive(entries);
}

}  // namespace

void writeSeeds(const std::string& dir) {
    const QImage small = seedPicture(48, 32);
    const QImage large = seedPicture(320, 208);

    // One tile, rows in page order: streamed, from a deflated and from a stored entry.
    auto plain = photoOf("p1", "jpg", seedJpeg(large), 320, 208, {0.3, 0.6});
    saveSeed(dir, "stream-deflated.tilora", project(tile("t1", plain), Packing::deflated));
    saveSeed(dir, "stream-stored.tilora", project(tile("t1", plain), Packing::stored));
    // Two tiles of one photo: the part they show decoded at once.
    saveSeed(dir, "buffered.tilora",
             project(row({tile("t1", plain), tile("t2", plain), tile("t3")}), Packing::stored));
    // Every orientation; 1 and 2 stream, the others are buffered turned upright.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        JpegSeed options;
        options.orientation = orientation;
        const auto p = photoOf("p" + std::to_string(orientation), "jpg", seedJpeg(small, options),
                               orientation > 4 ? 32 : 48, orientation > 4 ? 48 : 32);
        saveSeed(dir, "orientation-" + std::to_string(orientation) + ".tilora",
                 project(tile("t", p), orientation % 2 ? Packing::stored : Packing::deflated));
    }
    // How the rows are coded: grey, all chroma, 4:2:2, progressive, arithmetic, restart markers.
    const std::pair<const char*, JpegSeed> codings[] = {
        {"grey", {.quality = 90, .components = 1}},
        {"444", {.quality = 95, .hSampling = 1, .vSampling = 1}},
        {"422", {.hSampling = 2, .vSampling = 1}},
        {"progressive", {.progressive = true}},
        {"arithmetic", {.arithmetic = true}},
        {"restarts", {.restartRows = 1}},
        // Four channels are decoded whole, not in rows.
        {"cmyk-adobe", {.components = 4}},
        {"cmyk-plain", {.components = 4, .adobe = false}},
        {"ycck", {.components = 4, .ycck = true}},
    };
    for (const auto& [name, options] : codings) {
        const auto p = photoOf("c", "jpg", seedJpeg(small, options), 48, 32, {0.9, 0.1});
        saveSeed(dir, std::string("coding-") + name + ".tilora",
                 project(row({tile("t1", p), tile("t2")}), Packing::deflated, false));
    }
    // Other formats: decoded whole and reduced.
    const QImage alpha = seedPicture(40, 30, true);
    saveSeed(dir, "formats.tilora",
             project(row({tile("t1", photoOf("png", "png", seedEncoded(alpha, "png"), 40, 30)),
                          tile("t2", photoOf("gif", "gif", seedGif(small, true), 48, 32)),
                          tile("t3", photoOf("webp", "webp", seedEncoded(alpha, "webp"), 40, 30)),
                          tile("t4", photoOf("bmp", "bmp", seedEncoded(small, "bmp"), 48, 32))}),
                     Packing::deflated));
}

}  // namespace tilora::fuzz
