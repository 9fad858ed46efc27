// Colours from photo to file: photos in Display P3, Adobe RGB, sRGB and CMYK, made here from ICC
// profiles that Debian ships, exported as PNG, JPEG and PDF and measured patch by patch in
// CIEDE2000 against LittleCMS's own conversion into the file's profile. The PDF is rendered by
// poppler and its image colour spaces read back with qpdf.
#include <gtest/gtest.h>

#include <zlib.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "export/export_service.h"
#include "imaging/color_target.h"
#include "models/collage_model.h"
#include "models/paper_format.h"
#include "support/color_fixtures.h"
#include "support/model_setup.h"

using namespace tilora;
using namespace tilora::testing;

namespace {

// 8 × 8 flat patches of 32 pixels: each patch is whole JPEG blocks, so it stays flat.
constexpr int kPatch = 32;
constexpr int kGrid = 8;
// 8 × 32 = 256 pixels. At 254 DPI the 25.6 mm page made by pageOf is 256 pixels too, so photo and
// page match one to one and patch i sits at the same place in both.
constexpr int kSide = kPatch * kGrid;

// The patches' numbers: every mix of four levels per channel (middle saturations included,
// where a missing conversion shows most); for CMYK, three inks at four levels with some black.
std::vector<std::array<std::uint8_t, 4>> patches(bool cmyk) {
    std::vector<std::array<std::uint8_t, 4>> out;
    const std::uint8_t levels[4] = {16, 80, 160, 240};
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            for (int c = 0; c < 4; ++c) {
                if (cmyk) {
                    // Black is added where the first two inks have the same level, 4 of their 16
                    // pairs, so 16 of the 64 patches carry it. The ink levels a * 85 are 0, 85,
                    // 170 and 255.
                    const std::uint8_t k = a == b ? 60 : 0;
                    out.push_back(
                        {std::uint8_t(a * 85), std::uint8_t(b * 85), std::uint8_t(c * 85), k});
                } else {
                    out.push_back({levels[a], levels[b], levels[c], 0});
                }
            }
        }
    }
    // Index 5 is a = 0, b = 1, c = 1, so an existing mix is replaced and the count stays 64, which
    // measure relies on. For CMYK the entry is replaced once more, with ink numbers.
    out[5] = {208, 16, 80, 0};  // the colour where a missing conversion shows most
    if (cmyk)
        out[5] = {20, 230, 120, 10};
    return out;
}

using Patches = std::vector<std::array<std::uint8_t, 4>>;

// The returned function holds a reference, so the colours must outlive it. Pixel (40, 70) lies in
// column 40 / 32 = 1 and row 70 / 32 = 2, which gives patch 2 * 8 + 1 = 17.
PixelAt patchAt(const Patches& colours) {
    return [&colours](int x, int y) {
        return colours[static_cast<std::size_t>((y / kPatch) * kGrid + x / kPatch)];
    };
}

// An empty profile stands for a photo that carries none, as in the control case. adobeInverted
// matters for the expected PDF: the inverted CMYK photo has to be converted, the plain one keeps
// its bytes.
Bytes jpegOf(const Patches& colours, int components, const Bytes& icc, bool adobeInverted) {
    return jpegWithProfile(kSide, kSide, components, icc, adobeInverted, patchAt(colours));
}

Bytes pngOf(const Patches& colours, const Bytes& icc) {
    PngColorChunks chunks;
    chunks.iccp = icc;
    return pngWithChunks(kSide, kSide, chunks, patchAt(colours));
}

// --- what the exported files say about their colours, read without the program's own code ---

struct PngTags {
    bool srgbChunk = false;
    Bytes iccp;  // inflated
};

// Walks the chunks from behind the 8-byte signature up to the first IDAT. PNG requires the colour
// chunks before the image data, so nothing of interest follows it.
PngTags pngTags(const Bytes& png) {
    PngTags tags;
    std::size_t at = 8;
    // A chunk without data still takes 12 bytes (length, type, checksum), so the length and type
    // can be read whenever this holds.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = std::uint32_t(png[at]) << 24 |
                                     std::uint32_t(png[at + 1]) << 16 |
                                     std::uint32_t(png[at + 2]) << 8 | png[at + 3];
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const std::uint8_t* data = &png[at + 8];
        if (type == "sRGB")
            tags.srgbChunk = true;
        if (type == "iCCP") {
            // The data starts with the profile's name and a zero, then one byte for the
            // compression method, then the zlib stream. Hence the step of 2 from the zero.
            const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, length));
            const std::size_t offset = static_cast<std::size_t>(zero - data) + 2;
            // uncompress reads the room from size and writes the real length back, so the buffer
            // is cut to it afterwards. A profile above 1 MiB or a damaged stream leaves iccp
            // empty.
            uLongf size = 1 << 20;
            Bytes icc(size);
            if (uncompress(icc.data(), &size, data + offset, length - offset) == Z_OK) {
                icc.resize(size);
                tags.iccp = icc;
            }
        }
        if (type == "IDAT")
            break;
        // 12 is the length field, the type and the checksum; the length itself counts the data
        // alone.
        at += 12 + length;
    }
    return tags;
}

// Gives the profile joined from the JPEG's APP2 segments, or nothing when there is none or libjpeg
// reports an error.
Bytes jpegIcc(const Bytes& jpeg) {
    jpeg_decompress_struct cinfo;
    FixtureJpegError error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onFixtureJpegError;
    // libjpeg's own error_exit ends the whole process. With the handler replaced above, an error
    // comes back here and the caller gets an empty profile, which fails its comparison.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // Has to come before jpeg_read_header: libjpeg drops APP2 segments it was not asked to keep,
    // and the profile would then seem to be missing. 0xFFFF keeps segments of any length whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET* icc = nullptr;
    unsigned size = 0;
    Bytes out;
    if (jpeg_read_icc_profile(&cinfo, &icc, &size))
        out.assign(icc, icc + size);
    // libjpeg allocates the joined profile with malloc and leaves it to the caller. When none was
    // found the pointer is still null, which free accepts.
    std::free(icc);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// The colour spaces of a PDF's images (in object order, masks left out) and its OutputIntent.
struct PdfImage {
    std::string space;  // "/DeviceRGB", "/ICCBased", ...
    // The profile stream's /N: 1 for grey, 3 for RGB, 4 for CMYK. It stays 0 for a space given by
    // name.
    int components = 0;
    Bytes icc;
    // True when the image data is stored as a JPEG stream, which the tests take as the sign that
    // the photo was not decoded.
    bool dct = false;
};
struct PdfColours {
    std::vector<PdfImage> images;
    // Stays empty when the PDF has no intent or the intent has no embedded profile.
    Bytes outputIntent;
    std::string version;
};

// Undoes general filters such as Flate, so that the result can be compared byte for byte with a
// profile. The bytes are copied because the buffer goes away with the local pointer.
Bytes streamBytes(QPDFObjectHandle stream) {
    std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    return Bytes(data->getBuffer(), data->getBuffer() + data->getSize());
}

PdfColours pdfColours(const Bytes& pdf) {
    PdfColours out;
    QPDF doc;
    // qpdf reads from the caller's memory while objects are fetched, so pdf has to stay alive as
    // long as doc.
    doc.processMemoryFile("export.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
    out.version = doc.getPDFVersion();
    // Masks are image objects themselves. They are collected in a pass of their own because a mask
    // may come before the image that refers to it.
    std::vector<QPDFObjGen> masks;
    for (QPDFObjectHandle& o : doc.getAllObjects()) {
        // A missing key gives qpdf's null object, for which isName is false, so images and other
        // streams can be asked alike.
        if (o.isStream() && o.getDict().getKey("/Subtype").isName() &&
            o.getDict().getKey("/Subtype").getName() == "/Image" &&
            o.getDict().getKey("/SMask").isIndirect())
            masks.push_back(o.getDict().getKey("/SMask").getObjGen());
    }
    for (QPDFObjectHandle& o : doc.getAllObjects()) {
        if (!o.isStream())
            continue;
        QPDFObjectHandle d = o.getDict();
        if (!d.getKey("/Subtype").isName() || d.getKey("/Subtype").getName() != "/Image" ||
            std::count(masks.begin(), masks.end(), o.getObjGen()))
            continue;
        PdfImage image;
        QPDFObjectHandle cs = d.getKey("/ColorSpace");
        // Counts only a filter given as a single name; a list of filters leaves dct false.
        image.dct = d.getKey("/Filter").isName() && d.getKey("/Filter").getName() == "/DCTDecode";
        // A device space is a plain name, an ICC space the pair of /ICCBased and its profile
        // stream. With any other form the space stays empty and the image is still listed, so the
        // count of images holds.
        if (cs.isName()) {
            image.space = cs.getName();
        } else if (cs.isArray() && cs.getArrayNItems() == 2) {
            image.space = cs.getArrayItem(0).getName();
            QPDFObjectHandle icc = cs.getArrayItem(1);
            image.components = static_cast<int>(icc.getDict().getKey("/N").getIntValue());
            image.icc = streamBytes(icc);
        }
        out.images.push_back(image);
    }
    QPDFObjectHandle intents = doc.getRoot().getKey("/OutputIntents");
    if (intents.isArray() && intents.getArrayNItems() > 0) {
        QPDFObjectHandle profile = intents.getArrayItem(0).getKey("/DestOutputProfile");
        if (profile.isStream())
            out.outputIntent = streamBytes(profile);
    }
    return out;
}

// poppler's rendering of the page (into sRGB, its display profile) at 254 DPI.
QImage renderPdf(const Bytes& pdf) {
    // The directory is deleted on return; the picture has been read into memory by then.
    QTemporaryDir dir;
    const QString in = dir.filePath("page.pdf");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before pdftoppm opens it.
    std::ofstream(in.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    QProcess render;
    // -singlefile leaves the page number out of the name, so the output is exactly page.png. At
    // 254 DPI the 25.6 mm page gives 256 pixels, as in the PNG export.
    render.start("pdftoppm", {"-r", "254", "-png", "-singlefile", in, dir.filePath("page")});
    // A missing program, a time-out after 60 seconds or an error code gives a null image. Its size
    // is not kSide × kSide, so the callers' size checks report it.
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {};
    return QImage(dir.filePath("page.png")).convertToFormat(QImage::Format_RGB32);
}

// --- the measurement ---

struct Stats {
    // ΔE00 over the 64 patches: the average, the value that 95 % of them do not exceed, and the
    // worst.
    double mean = 0, p95 = 0, max = 0;
};

// The mean of patch i's middle 9 × 9 pixels.
std::array<std::uint8_t, 4> patchMean(const QImage& page, int i) {
    // For patch 9 the centre is (48, 48) and the window runs from 44 to 52. That leaves at least
    // 11 pixels to the patch's edges, out of reach of resampling and of neighbouring JPEG blocks.
    const int cx = (i % kGrid) * kPatch + kPatch / 2, cy = (i / kGrid) * kPatch + kPatch / 2;
    double sum[3] = {0, 0, 0};
    for (int y = cy - 4; y <= cy + 4; ++y) {
        for (int x = cx - 4; x <= cx + 4; ++x) {
            const QRgb p = page.pixel(x, y);
            sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
        }
    }
    // 9 × 9 gives the 81. The fourth value is 0 so that the result can also serve as an entry of
    // Patches, as the grey test uses it.
    return {std::uint8_t(std::lround(sum[0] / 81)), std::uint8_t(std::lround(sum[1] / 81)),
            std::uint8_t(std::lround(sum[2] / 81)), 0};
}

// ΔE00 of every patch's centre in `page` against LittleCMS's conversion of the patch's numbers
// from `source` into `target` (relative colorimetric, black-point compensation), both read as
// Lab through `target`.
Stats measure(const QImage& page, const Patches& colours, const Bytes& source,
              cmsUInt32Number sourceFormat, const Bytes& target) {
    cmsHPROFILE src =
        cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
    // No target means sRGB: a PNG without iCCP, or poppler's rendering.
    cmsHPROFILE dst =
        target.empty()
            ? cmsCreate_sRGBProfile()
            : cmsOpenProfileFromMem(target.data(), static_cast<cmsUInt32Number>(target.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Converts into 8-bit numbers, so the expected colour is rounded as coarsely as the one in the
    // file.
    cmsHTRANSFORM reference =
        cmsCreateTransform(src, sourceFormat, dst, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION);
    // Expected and measured numbers go through this same transform, so what remains between them
    // is the difference in the pixels and not in how they are read.
    cmsHTRANSFORM toLab =
        cmsCreateTransform(dst, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<double> errors;
    for (int i = 0; i < kGrid * kGrid; ++i) {
        std::uint8_t expected[3];
        // Each patch holds four bytes. An RGB format reads the first three and CMYK all four, so
        // sourceFormat must fit the kind of patches.
        cmsDoTransform(reference, colours[static_cast<std::size_t>(i)].data(), expected, 1);
        const std::array<std::uint8_t, 4> got = patchMean(page, i);
        cmsCIELab a, b;
        cmsDoTransform(toLab, expected, &a, 1);
        cmsDoTransform(toLab, got.data(), &b, 1);
        errors.push_back(cmsCIE2000DeltaE(&a, &b, 1, 1, 1));
    }
    cmsDeleteTransform(reference);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    cmsCloseProfile(lab);
    // Both figures below depend on the order: p95 is picked by position and the maximum is the
    // last entry.
    std::sort(errors.begin(), errors.end());
    Stats s;
    for (double e : errors)
        s.mean += e / errors.size();
    // ceil(0.95 × 64) = ceil(60.8) = 61, so index 60: three patches may lie above p95.
    s.p95 = errors[static_cast<std::size_t>(std::ceil(0.95 * errors.size())) - 1];
    s.max = errors.back();
    return s;
}

std::string describe(const Stats& s) {
    char text[96];
    std::snprintf(text, sizeof text, "mean %.2f / p95 %.2f / max %.2f", s.mean, s.p95, s.max);
    return text;
}

// One photo with the space it is exported into and what the PDF must say about its image. The PNG
// and JPEG expectations follow from the space alone.
struct ColourCase {
    const char* name;
    Bytes photo;
    const char* extension;
    Bytes sourceIcc;               // what the patches' numbers mean
    cmsUInt32Number sourceFormat;  // how they are given to LittleCMS (always as inks for CMYK)
    WorkingSpace space;
    // The PDF image: "/ICCBased" with these bytes and components, or "/DeviceRGB"; whether it
    // holds the photo's JPEG bytes.
    const char* pdfSpace;
    // Compared only for "/ICCBased"; with "/DeviceRGB" this and the profile are placeholders.
    int pdfComponents;
    // The photo's own profile where its JPEG bytes pass through, the working space's profile where
    // the photo is converted.
    Bytes pdfIcc;
    bool passesBytes;
    Patches colours;
};

// Builds all eight photos on each call, and each parameterised test calls it once. The order gives
// the indices, and the number of rows must match the range in INSTANTIATE_TEST_SUITE_P.
std::vector<ColourCase> cases() {
    const Bytes p3 = displayP3Icc();
    const Bytes adobe = readIccFile(kAdobeRgbIcc);
    const Bytes swop = readIccFile(kSwopIcc);
    const Bytes psCmyk = readIccFile(kPsCmykIcc);
    // LittleCMS's own sRGB, used for the reference conversion. The program's sRGB profile below is
    // a separate one, because converted images must embed exactly its bytes.
    const Bytes srgb = savedProfile(cmsCreate_sRGBProfile());
    const auto rgb = patches(false);
    const auto cmyk = patches(true);
    const Bytes srgbSpace = ColorProfile::srgb()->icc();
    return {
        {"sRGB JPEG (control)",
         jpegOf(rgb, 3, {}, false),
         "jpg",
         srgb,
         TYPE_RGB_8,
         WorkingSpace::srgb,
         "/DeviceRGB",
         0,
         {},
         true,
         rgb},
        {"Display P3 JPEG", jpegOf(rgb, 3, p3, false), "jpg", p3, TYPE_RGB_8, WorkingSpace::srgb,
         "/ICCBased", 3, p3, true, rgb},
        {"Adobe RGB (1998) JPEG", jpegOf(rgb, 3, adobe, false), "jpg", adobe, TYPE_RGB_8,
         WorkingSpace::srgb, "/ICCBased", 3, adobe, true, rgb},
        {"Display P3 PNG (iCCP)", pngOf(rgb, p3), "png", p3, TYPE_RGB_8, WorkingSpace::srgb,
         "/ICCBased", 3, srgbSpace, false, rgb},
        {"CMYK JPEG, SWOP profile (Adobe-inverted)", jpegOf(cmyk, 4, swop, true), "jpg", swop,
         TYPE_CMYK_8, WorkingSpace::srgb, "/ICCBased", 3, srgbSpace, false, cmyk},
        {"CMYK JPEG, another press profile (plain inks)", jpegOf(cmyk, 4, psCmyk, false), "jpg",
         psCmyk, TYPE_CMYK_8, WorkingSpace::srgb, "/ICCBased", 4, psCmyk, true, cmyk},
        {"Adobe RGB (1998) JPEG into Display P3", jpegOf(rgb, 3, adobe, false), "jpg", adobe,
         TYPE_RGB_8, WorkingSpace::displayP3, "/ICCBased", 3, adobe, true, rgb},
        {"Display P3 PNG into Adobe RGB", pngOf(rgb, p3), "png", p3, TYPE_RGB_8,
         WorkingSpace::adobeRgb, "/ICCBased", 3, ColorProfile::adobeRgb()->icc(), false, rgb},
    };
}

// A page of 25.6 mm square (256 pixels at 254 DPI), no frame, the photos side by side in equal
// columns, each photo as large as its column.
std::unique_ptr<CollageModel> pageOf(const std::vector<Bytes>& photos, const char* extension) {
    std::vector<PhotoPtr> library;
    std::vector<LayoutNodePtr> tiles;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        auto p = std::make_shared<CollagePhoto>();
        p->id = "patches" + std::to_string(i);
        p->bytes = photos[i];
        p->extension = extension;
        // One photo fills 256 pixels, two take 128 each. The photos have to be made in this width,
        // otherwise the tile would scale or crop them and the patches would move.
        p->pixelWidth = kSide / static_cast<int>(photos.size());
        p->pixelHeight = kSide;
        library.push_back(p);
        tiles.push_back(std::make_shared<TileNode>("t" + std::to_string(i), p));
    }
    // A single tile is the layout itself. With more, the row needs one weight per tile and one gap
    // fewer than tiles.
    LayoutNodePtr layout = tiles.size() == 1
                               ? tiles[0]
                               : std::make_shared<LinearNode>(
                                     Axis::horizontal, tiles, std::vector<double>(tiles.size(), 1),
                                     std::vector<std::string>(tiles.size() - 1, "default"));
    auto model = std::make_unique<CollageModel>(PaperFormatRegistry::custom(25.6, 25.6));
    tilora::testing::setDocument(*model, [&](ProjectData& d) {
        d.photos = library;
        d.layout = layout;
    });
    // The default class sets the frame and the gaps between the columns. Any width would shrink
    // the tiles, and the patches would no longer lie where patchMean looks.
    model->borderClasses().find("default")->width = 0;
    return model;
}

std::unique_ptr<CollageModel> pageOf(const ColourCase& c) {
    return pageOf({c.photo}, c.extension);
}

class ColourExport : public ::testing::TestWithParam<int> {};

TEST(ColourExportFixtures, DebianProfilesAreInstalled) {
    // An ICC header alone takes 128 bytes, so anything usable is longer. Without these files the
    // colour cases would fail with less telling messages.
    for (const char* path : {kAdobeRgbIcc, kSwopIcc, kPsCmykIcc})
        EXPECT_GT(readIccFile(path).size(), 128u) << path << " (scripts/setup.sh installs it)";
}

TEST_P(ColourExport, PngJpegAndPdfMatchLittleCmsAndCarryTheirProfile) {
    // Copies the row, since the vector from cases() is gone after this statement.
    const ColourCase c = cases()[static_cast<std::size_t>(GetParam())];
    ASSERT_FALSE(c.photo.empty()) << c.name;
    ASSERT_FALSE(c.sourceIcc.empty()) << c.name;
    SCOPED_TRACE(c.name);
    const auto model = pageOf(c);
    const ColorTarget target = ColorTarget::working(c.space);

    // PNG: the sRGB chunk for sRGB, else iCCP with the working space's profile.
    const Bytes png = ExportService().exportNow(*model, ExportFormat::png, 254, {}, target);
    const PngTags tags = pngTags(png);
    // The two ways of declaring a space exclude each other here: an sRGB file must carry no iCCP,
    // any other space no sRGB chunk.
    if (c.space == WorkingSpace::srgb) {
        EXPECT_TRUE(tags.srgbChunk);
        EXPECT_TRUE(tags.iccp.empty());
    } else {
        EXPECT_FALSE(tags.srgbChunk);
        EXPECT_EQ(tags.iccp, ColorTarget::profileOf(c.space)->icc());
    }
    const QImage pngPage = QImage::fromData(png.data(), static_cast<int>(png.size()))
                               .convertToFormat(QImage::Format_RGB32);
    // Stops before measuring, because patchMean reads fixed positions that a smaller page would
    // not have.
    ASSERT_EQ(pngPage.size(), QSize(kSide, kSide));
    // The pixels are read through what the file itself declares, so right numbers under a wrong
    // profile fail as well as wrong numbers. An empty iccp makes measure use sRGB.
    const Stats pngStats = measure(pngPage, c.colours, c.sourceIcc, c.sourceFormat, tags.iccp);
    EXPECT_LE(pngStats.mean, 1.0) << "PNG " << describe(pngStats);
    EXPECT_LE(pngStats.p95, 2.0) << "PNG " << describe(pngStats);

    // JPEG: the working space's profile in APP2, sRGB included.
    const Bytes jpeg = ExportService().exportNow(*model, ExportFormat::jpeg, 254, {}, target);
    const Bytes jpegProfile = jpegIcc(jpeg);
    EXPECT_EQ(jpegProfile, ColorTarget::profileOf(c.space)->icc());
    const QImage jpegPage = QImage::fromData(jpeg.data(), static_cast<int>(jpeg.size()))
                                .convertToFormat(QImage::Format_RGB32);
    // Measured through the embedded profile as for the PNG. The limits are wider because JPEG
    // compression adds its own error.
    const Stats jpegStats = measure(jpegPage, c.colours, c.sourceIcc, c.sourceFormat, jpegProfile);
    EXPECT_LE(jpegStats.mean, 1.5) << "JPEG " << describe(jpegStats);
    EXPECT_LE(jpegStats.p95, 3.0) << "JPEG " << describe(jpegStats);

    // PDF: the image's colour space, an sRGB OutputIntent, and poppler's rendering into sRGB.
    const Bytes pdf = ExportService().exportNow(*model, ExportFormat::pdf, 254, {}, target);
    const PdfColours colours = pdfColours(pdf);
    // The checks below index the first image, so this one has to stop the test.
    ASSERT_EQ(colours.images.size(), 1u);
    EXPECT_EQ(colours.images[0].space, c.pdfSpace);
    if (std::string(c.pdfSpace) == "/ICCBased") {
        EXPECT_EQ(colours.images[0].components, c.pdfComponents);
        EXPECT_EQ(colours.images[0].icc, c.pdfIcc);
    }
    EXPECT_EQ(colours.images[0].dct, c.passesBytes)
        << "JPEG bytes pass through unless they are inverted CMYK";
    // ICC version 4 profiles (LittleCMS writes Display P3 as one) need PDF 1.6.
    if (colours.images[0].icc.size() > 8 && colours.images[0].icc[8] >= 4) {
        // Compared as text, which orders versions with one digit on each side of the point
        // correctly: "1.4" is below "1.6", "1.7" above.
        EXPECT_GE(colours.version, "1.6");
    }
    // The intent stays sRGB whatever working space the case uses; the image's own colour space
    // carries the difference.
    EXPECT_EQ(colours.outputIntent, ColorProfile::srgb()->icc());
    const QImage pdfPage = renderPdf(pdf);
    ASSERT_EQ(pdfPage.size(), QSize(kSide, kSide));
    // The empty target is sRGB, the space poppler renders into, also for cases exported in Display
    // P3 or Adobe RGB.
    const Stats pdfStats = measure(pdfPage, c.colours, c.sourceIcc, c.sourceFormat, {});
    EXPECT_LE(pdfStats.mean, 1.5) << "PDF " << describe(pdfStats);
    EXPECT_LE(pdfStats.p95, 3.0) << "PDF " << describe(pdfStats);

    std::printf("  %-52s PNG %s | JPEG %s | PDF %s\n", c.name, describe(pngStats).c_str(),
                describe(jpegStats).c_str(), describe(pdfStats).c_str());
}

// The end is not included: indices 0 to 7, one for each row of cases(). A new row needs a larger
// end, or it is not run.
INSTANTIATE_TEST_SUITE_P(Photos, ColourExport, ::testing::Range(0, 8));

// A print converted for one printer and paper: the JPEG is decoded and converted too, every
// image stays DeviceRGB, and the OutputIntent names the printer's profile as their meaning.
TEST(ColourExportForPrinter, EverythingIsConvertedIntoThePrinterProfile) {
    const Bytes adobe = readIccFile(kAdobeRgbIcc);
    const Bytes printer = printerProfileIcc("Photo printer, glossy");
    const auto rgb = patches(false);
    // Only the photo and its extension are used, by pageOf; the other fields just complete the
    // row.
    const ColourCase c{"Adobe RGB for a printer",
                       jpegOf(rgb, 3, adobe, false),
                       "jpg",
                       adobe,
                       TYPE_RGB_8,
                       WorkingSpace::srgb,
                       "/DeviceRGB",
                       0,
                       {},
                       false,
                       rgb};
    const auto model = pageOf(c);
    ExportOptions options;
    options.color =
        ColorTarget{ColorProfile::fromIcc(printer), RenderingIntent::relativeColorimetric};
    // ColorTarget can hold a null profile, so a profile that was not accepted stops the test here.
    ASSERT_NE(options.color.profile, nullptr);
    // Together with the printer's profile this is what changes the expected PDF: no image keeps
    // its JPEG stream or its own ICC space.
    options.forDevice = true;
    Bytes pdf;
    // The export hands its output over in pieces, so each call appends.
    ExportService().exportTo(
        *model, ExportFormat::pdf, 254,
        [&pdf](const std::uint8_t* d, std::size_t n) { pdf.insert(pdf.end(), d, d + n); }, options);
    const PdfColours colours = pdfColours(pdf);
    ASSERT_EQ(colours.images.size(), 1u);
    EXPECT_EQ(colours.images[0].space, "/DeviceRGB");
    EXPECT_FALSE(colours.images[0].dct) << "the JPEG is converted, not passed through";
    EXPECT_EQ(colours.outputIntent, printer);
    // poppler shows DeviceRGB numbers as they are: here, the printer's numbers.
    const QImage page = renderPdf(pdf);
    ASSERT_EQ(page.size(), QSize(kSide, kSide));
    // The page holds the printer's numbers, so the expected and the rendered ones are both read
    // through the printer's profile.
    const Stats s = measure(page, rgb, adobe, TYPE_RGB_8, printer);
    EXPECT_LE(s.mean, 1.5) << describe(s);
    EXPECT_LE(s.p95, 3.0) << describe(s);
}

}  // namespace

namespace {

// A black-and-white photo decoded into the export's space is all neutral, and cairo stores such a
// picture as one grey channel: poppler must show it in the tones of the sRGB export in every
// space, Adobe RGB's other curve included.
TEST(ColourExportGrey, BlackAndWhitePhotosKeepTheirTonesInEverySpace) {
    Patches tones;
    for (int i = 0; i < kGrid * kGrid; ++i) {
        // Spreads 64 greys over the full range: i = 1 gives 4.05, so 4; i = 32 gives 129.5, so
        // 130; i = 63 gives 255.
        const auto v = static_cast<std::uint8_t>(std::lround(i * 255.0 / (kGrid * kGrid - 1)));
        tones.push_back({v, v, v, 0});
    }
    const Bytes srgb = savedProfile(cmsCreate_sRGBProfile());
    // The same tones stored in one channel and in three, so the grey result is tested for both
    // kinds of file.
    const struct {
        const char* name;
        Bytes photo;
    } photos[] = {
        {"grey PNG", pngWithChunks(kSide, kSide, {}, patchAt(tones), 1)},
        {"RGB PNG of neutral tones", pngOf(tones, {})},
    };
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.name);
        ASSERT_FALSE(photo.photo.empty());
        const auto model = pageOf({photo.photo}, "png");
        const QImage srgbPage = renderPdf(ExportService().exportNow(
            *model, ExportFormat::pdf, 254, {}, ColorTarget::working(WorkingSpace::srgb)));
        ASSERT_EQ(srgbPage.size(), QSize(kSide, kSide));
        // Ties the baseline to the true tones first; otherwise the comparisons below could agree
        // on a wrong rendering.
        const Stats own = measure(srgbPage, tones, srgb, TYPE_RGB_8, {});
        EXPECT_LE(own.max, 1.0) << "sRGB " << describe(own);
        // What poppler showed for the sRGB export becomes the reference, so its own rounding does
        // not count against the other spaces.
        Patches srgbTones;
        for (int i = 0; i < kGrid * kGrid; ++i)
            srgbTones.push_back(patchMean(srgbPage, i));

        for (const WorkingSpace space : {WorkingSpace::displayP3, WorkingSpace::adobeRgb}) {
            const char* spaceName = space == WorkingSpace::adobeRgb ? "Adobe RGB" : "Display P3";
            SCOPED_TRACE(spaceName);
            const Bytes pdf = ExportService().exportNow(*model, ExportFormat::pdf, 254, {},
                                                        ColorTarget::working(space));
            const PdfColours colours = pdfColours(pdf);
            ASSERT_EQ(colours.images.size(), 1u);
            // Still one grey channel, now declared with the space's curve.
            EXPECT_EQ(colours.images[0].space, "/ICCBased");
            EXPECT_EQ(colours.images[0].components, 1);
            const QImage page = renderPdf(pdf);
            ASSERT_EQ(page.size(), QSize(kSide, kSide));
            // Source and target are both sRGB here, so the figure is simply the distance between
            // the two renderings.
            const Stats s = measure(page, srgbTones, srgb, TYPE_RGB_8, {});
            // The maximum and not the mean: a wrong curve may shift only some of the tones.
            EXPECT_LE(s.max, 1.0) << describe(s);
            std::printf("  %-26s %-10s against the sRGB export: %s\n", photo.name, spaceName,
                        describe(s).c_str());
        }
    }
}

// Two photos whose profiles share the program's digest keep their own profile each in the PDF.
TEST(ColourExportProfiles, PhotosWhoseProfilesShareADigestKeepTheirOwn) {
    // Two different profiles with one digest. If they were told apart by the digest alone, both
    // images would end up with the same profile.
    const Bytes linear = collidingGreyProfile(true);
    const Bytes gamma = collidingGreyProfile(false);
    const std::array<std::uint8_t, 4> level{128, 0, 0, 0};
    const PixelAt flat = [level](int, int) { return level; };
    const auto model = pageOf({jpegWithProfile(kSide / 2, kSide, 1, linear, false, flat),
                               jpegWithProfile(kSide / 2, kSide, 1, gamma, false, flat)},
                              "jpg");
    const Bytes pdf = ExportService().exportNow(*model, ExportFormat::pdf, 254, {},
                                                ColorTarget::working(WorkingSpace::srgb));
    const PdfColours colours = pdfColours(pdf);
    ASSERT_EQ(colours.images.size(), 2u);
    std::vector<Bytes> profiles;
    for (const PdfImage& image : colours.images) {
        EXPECT_TRUE(image.dct) << "the JPEGs pass through";
        EXPECT_EQ(image.space, "/ICCBased");
        profiles.push_back(image.icc);
    }
    // Each profile must occur exactly once; which image comes first in the file does not matter.
    EXPECT_EQ(std::count(profiles.begin(), profiles.end(), linear), 1);
    EXPECT_EQ(std::count(profiles.begin(), profiles.end(), gamma), 1);
    // And poppler shows each half through its own profile.
    const QImage page = renderPdf(pdf);
    ASSERT_EQ(page.size(), QSize(kSide, kSide));
    const struct {
        int x;
        Bytes icc;
    } halves[] = {{kSide / 4, linear}, {3 * kSide / 4, gamma}};
    for (const auto& half : halves) {
        // A linear curve puts level 128 near 188 in sRGB, a gamma of 2.2 near 128. A shared or
        // swapped profile would miss by about 60, far beyond the tolerance of 3.
        const int expected = lcmsConvert(half.icc, TYPE_GRAY_8, level)[0];
        EXPECT_NEAR(qGreen(page.pixel(half.x, kSide / 2)), expected, 3)
            << (half.icc == linear ? "linear" : "gamma 2.2") << " half";
    }
}

}  // namespace
