/*
 * Exports small collages built in memory as PNG, JPEG and PDF and takes the results apart again.
 * makeModel, row, tile and photo build the document, and one shared service turns it into bytes.
 * These are read back as pixels, as PNG chunks or JPEG segments, or through poppler's command-line
 * tools for the PDF. Pictures are compared by psnr with crops that Qt makes from the same photos.
 * Many tests use 25.4 DPI, where a pixel is a millimetre, so layout sizes can be read as pixel
 * positions.
 */
#include "export/export_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>
#include <cctype>

#include <cstddef>
#include <cstdio>

// After <cstddef> and <cstdio>: it uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "export/jpeg_writer.h"
#include "export/raster_exporter.h"
#include "layout/resolution_advisor.h"
#include "models/collage_model.h"
#include "models/paper_format.h"
#include "project/export_error.h"
#include "support/model_setup.h"

using namespace tilora;

namespace {

// ---------- fixtures ----------

PaperFormat a4(PageOrientation o = PageOrientation::portrait) {
    // Index 4 is A4, 210 × 297 mm.
    return PaperFormatRegistry::predefined()[4].withOrientation(o);
}

// A square page of side mm; at 25.4 DPI one pixel is one millimetre.
PaperFormat squarePage(double mm) {
    return PaperFormatRegistry::custom(mm, mm);
}

// The frame takes its width and colour from the class "default", and so does each gap of that
// name. Passing 0 therefore removes both, which the crop tests need to get tiles of an exact size.
std::unique_ptr<CollageModel> makeModel(const PaperFormat& format, LayoutNodePtr layout,
                                        double frameMm = 3, Argb frameColor = 0xFF1A1A1A) {
    auto model = std::make_unique<CollageModel>(format);
    tilora::testing::setLayout(*model, std::move(layout));
    model->borderClasses().find("default")->width = frameMm;
    model->borderClasses().find("default")->color = frameColor;
    return model;
}

TileNodePtr tile(PhotoPtr photo = nullptr) {
    // Counts on through the whole run, so no two tiles share an id. The numbers depend on which
    // tests ran before, so no test should expect a certain id.
    static int n = 0;
    return std::make_shared<TileNode>("t" + std::to_string(++n), std::move(photo));
}

// Needs one weight per child and one gap name fewer than children. With Axis::vertical the same
// helper builds a column.
LayoutNodePtr row(std::vector<LayoutNodePtr> kids, std::vector<double> flexes,
                  std::vector<std::string> gaps, Axis axis = Axis::horizontal) {
    return std::make_shared<LinearNode>(axis, std::move(kids), std::move(flexes), std::move(gaps));
}

// Gradients under a checkerboard of 20-pixel cells: any wrong crop or turn shows.
QImage pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool cell = ((x / 20) + (y / 20)) % 2;
            img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, cell ? 210 : 40));
        }
    }
    return img;
}

// Smooth content, for comparisons between different resamplers.
QImage softPattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Blue swings by 90 around 128, from 38 to 218, so nothing is clipped and the content
            // stays smooth.
            img.setPixel(
                x, y,
                qRgb(x * 255 / w, y * 255 / h, 128 + 90 * std::sin(x / 15.0) * std::cos(y / 23.0)));
        }
    }
    return img;
}

Bytes encode(const QImage& img, const char* format, int quality = 95) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // A failed write marks the test as failed, but the function still returns what there is.
    EXPECT_TRUE(writer.write(img));
    return Bytes(data.begin(), data.end());
}

// Adds an Exif block with just an orientation tag after the JFIF segment.
Bytes withOrientation(Bytes jpeg, int orientation) {
    const std::uint8_t tiff[] = {'I',
                                 'I',
                                 0x2A,
                                 0,
                                 8,
                                 0,
                                 0,
                                 0,  // header, IFD at 8
                                 1,
                                 0,  // one entry
                                 0x12,
                                 0x01,
                                 3,
                                 0,
                                 1,
                                 0,
                                 0,
                                 0,  // Orientation, SHORT, 1
                                 static_cast<std::uint8_t>(orientation),
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0};  // no next IFD
    // The two zeros after the marker are the length, filled in below once the size is known.
    Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), std::begin(tiff), std::end(tiff));
    // A JPEG segment's length counts its own two bytes but not the marker: 36 bytes in all give
    // 34.
    const std::size_t length = app1.size() - 2;
    app1[2] = static_cast<std::uint8_t>(length >> 8);
    app1[3] = static_cast<std::uint8_t>(length & 0xFF);
    // Right behind the start marker, or behind the JFIF segment when there is one. That segment
    // begins at 2 and its length field at 4, so with a length of 16 it ends at 20.
    std::size_t at = 2;
    if (jpeg[2] == 0xFF && jpeg[3] == 0xE0)
        at = 4 + (jpeg[4] << 8 | jpeg[5]);
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), app1.begin(), app1.end());
    return jpeg;
}

PhotoPtr photo(const std::string& id, Bytes bytes, Alignment alignment = {}) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->bytes = std::move(bytes);
    // The extension stays "jpg" for PNG bytes too, so tests with PNG photos also cover a name that
    // does not fit the content.
    p->extension = "jpg";
    // Bytes that are no image give a null picture and so a size of 0 × 0; the test with a broken
    // photo uses this.
    const QImage img = QImage::fromData(p->bytes.data(), static_cast<int>(p->bytes.size()));
    p->pixelWidth = img.width();
    p->pixelHeight = img.height();
    p->alignment = alignment;
    return p;
}

QImage decode(std::span<const std::uint8_t> bytes) {
    QImage img = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(img.isNull());
    return img;
}

// Peak signal-to-noise ratio of the colour channels over a rectangle.
double psnr(const QImage& a, const QImage& b, QRect area = {}) {
    // Without an area the whole of the first picture is compared. The second must cover the same
    // pixels.
    if (area.isNull())
        area = a.rect();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    long n = 0;
    for (int j = area.top(); j <= area.bottom(); ++j) {
        for (int i = area.left(); i <= area.right(); ++i) {
            const QRgb p = x.pixel(i, j);
            const QRgb q = y.pixel(i, j);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += d * d;
                ++n;
            }
        }
    }
    const double mse = sum / n;
    // Equal pictures would divide by zero, so they get 99. As a guide for the limits used below,
    // 26 dB is an average error of about 13 levels, 30 dB about 8 and 40 dB about 2.5.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// 8 bytes of signature, 8 of chunk header, 4 each for width and height and 1 for the bit depth put
// the colour type at byte 25. 2 is RGB and 6 is RGBA.
int pngColorType(const Bytes& png) {
    return png.size() > 25 ? png[25] : -1;
}

// Returns the command's standard output, or nothing when it cannot be started. The exit status is
// not looked at, so callers have to check the output or the file it should have made.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    pclose(pipe);
    return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing gives empty bytes; the PDF test uses this to skip names that pdfimages
// did not write.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const ExportService service;

// ---------- page size ----------

struct SizeCase {
    PageOrientation orientation;
    double dpi;
    int width;
    int height;
};

class PageSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PageSizeTest, RoundsMillimetresTimesDpiOver25_4) {
    const auto c = GetParam();
    const PaperFormat f = a4(c.orientation);
    // 210 / 25.4 × 300 = 2480.3 is rounded down and 297 / 25.4 × 300 = 3507.9 up.
    EXPECT_EQ(RasterExporter::pageSize(f.widthMm(), f.heightMm(), c.dpi),
              std::make_pair(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(A4, PageSizeTest,
                         ::testing::Values(SizeCase{PageOrientation::portrait, 300, 2480, 3508},
                                           SizeCase{PageOrientation::portrait, 150, 1240, 1754},
                                           SizeCase{PageOrientation::portrait, 600, 4961, 7016},
                                           SizeCase{PageOrientation::portrait, 72, 595, 842},
                                           SizeCase{PageOrientation::landscape, 300, 3508, 2480},
                                           SizeCase{PageOrientation::landscape, 72, 842, 595}));

TEST(ExportRaster, PngAndJpegHaveThePageSize) {
    for (auto o : {PageOrientation::portrait, PageOrientation::landscape}) {
        auto model = makeModel(a4(o), tile());
        for (auto format : {ExportFormat::png, ExportFormat::jpeg}) {
            const QImage img = decode(service.exportNow(*model, format, 72));
            const QSize expected =
                o == PageOrientation::portrait ? QSize(595, 842) : QSize(842, 595);
            EXPECT_EQ(img.size(), expected);
        }
    }
}

// Pages lower (or narrower) than one band of rows, down to a single pixel.
struct TinyPage {
    // The expected pixels follow the same rounding: 100 mm at 72 DPI are 283.5, stored as 283, and
    // 5 mm are 14.2, so 14. At 127 DPI a height of 0.2 mm is exactly one pixel.
    double widthMm;
    double heightMm;
    double dpi;
    QSize pixels;
};

class TinyPageTest : public ::testing::TestWithParam<TinyPage> {};

TEST_P(TinyPageTest, ExportsAtItsSize) {
    const TinyPage c = GetParam();
    // A photo is placed although its tile may be smaller than a pixel: on the 1 mm page the 0.5 mm
    // frame leaves no room for tiles at all.
    auto shown = photo("p", encode(pattern(120, 80), "jpeg"));
    auto model = makeModel(PaperFormatRegistry::custom(c.widthMm, c.heightMm),
                           row({tile(shown), tile()}, {2, 1}, {"default"}), 0.5);
    for (auto format : {ExportFormat::png, ExportFormat::jpeg}) {
        EXPECT_EQ(decode(service.exportNow(*model, format, c.dpi)).size(), c.pixels)
            << static_cast<int>(format);
    }
}

INSTANTIATE_TEST_SUITE_P(ExportRaster, TinyPageTest,
                         ::testing::Values(TinyPage{100, 5, 72, QSize(283, 14)},
                                           TinyPage{5, 100, 72, QSize(14, 283)},
                                           TinyPage{100, 0.2, 127, QSize(500, 1)},
                                           TinyPage{1, 1, 25.4, QSize(1, 1)}));

// ---------- frame, gaps, colours ----------

TEST(ExportRaster, SingleEmptyTileGetsAntialiasedFrame) {
    auto model = makeModel(a4(), tile());
    const Bytes png = service.exportNow(*model, ExportFormat::png, 300);
    EXPECT_EQ(pngColorType(png), 2);  // RGB: the page is opaque
    const QImage img = decode(png);
    ASSERT_EQ(img.size(), QSize(2480, 3508));
    // The frame is 3 mm = 35.43 px: pixel 35 is 43 % dark, 57 % white.
    const int mixed = static_cast<int>(std::round(0x1A * 0.4331 + 255 * 0.5669));
    // Looks near the top, in the middle and near the bottom, since the page is made in bands of
    // rows and an error might show in only some of them.
    for (int y : {100, 1754, 3400}) {
        EXPECT_EQ(img.pixel(0, y), qRgb(0x1A, 0x1A, 0x1A));
        EXPECT_EQ(img.pixel(34, y), qRgb(0x1A, 0x1A, 0x1A));
        EXPECT_NEAR(qRed(img.pixel(35, y)), mixed, 3);
        EXPECT_EQ(img.pixel(36, y), qRgb(255, 255, 255));
        EXPECT_NEAR(qRed(img.pixel(2444, y)), mixed, 3);  // 2480 - 35.43 = 2444.57
        EXPECT_EQ(img.pixel(2445, y), qRgb(0x1A, 0x1A, 0x1A));
    }
    // The same check for the top edge: row 35 is partly covered, row 36 is white.
    EXPECT_NEAR(qRed(img.pixel(1240, 35)), mixed, 3);
    EXPECT_EQ(img.pixel(1240, 36), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(1240, 1754), qRgb(255, 255, 255));
}

TEST(ExportRaster, TranslucentGapBlendsOverTheFrameColour) {
    // 100 × 50 mm at 1 px/mm, no frame: two tiles of 45 px and a 10 px gap.
    auto model = makeModel(PaperFormatRegistry::custom(100, 50),
                           row({tile(), tile()}, {1, 1}, {"half"}), 0, 0xFF0000FF);
    // The layout already names the class "half"; it only has to exist by the time of the export.
    auto half = std::make_shared<BorderClass>();
    half->id = "half";
    half->width = 10;
    // Alpha 0x80 is 128 of 255. Over the blue frame colour this leaves red at 128 and blue at 255
    // - 128 = 127. The frame has no width here, yet its colour still lies under the gap.
    half->color = 0x80FF0000;
    tilora::testing::setDocument(*model,
                                 [&](ProjectData& d) { d.borderClasses.classes.push_back(half); });
    const Bytes png = service.exportNow(*model, ExportFormat::png, 25.4);
    EXPECT_EQ(pngColorType(png), 2);  // blending over the opaque page keeps it opaque
    const QImage img = decode(png);
    ASSERT_EQ(img.size(), QSize(100, 50));
    EXPECT_EQ(img.pixel(20, 25), qRgb(255, 255, 255));
    // 100 - 10 leaves 45 pixels for each tile, so the gap covers 45 to 54 and column 50 is inside
    // it.
    const QRgb gap = img.pixel(50, 25);
    EXPECT_NEAR(qRed(gap), 128, 1);
    EXPECT_EQ(qGreen(gap), 0);
    EXPECT_NEAR(qBlue(gap), 127, 1);
    EXPECT_EQ(img.pixel(80, 25), qRgb(255, 255, 255));
}

TEST(ExportRaster, TranslucentFrameGivesRgbaPng) {
    // An alpha of 0x80 in the frame makes the page itself translucent, which the PNG can only keep
    // with an alpha channel.
    auto model = makeModel(squarePage(100), tile(), 10, 0x8033CC66);
    const Bytes png = service.exportNow(*model, ExportFormat::png, 25.4);
    EXPECT_EQ(pngColorType(png), 6);  // RGBA
    const QImage img = decode(png).convertToFormat(QImage::Format_ARGB32);
    const QRgb frame = img.pixel(3, 50);
    EXPECT_EQ(qAlpha(frame), 0x80);
    // The PNG must hold straight colours. If they were still multiplied by alpha, red would read
    // about 26 instead of 51. The tolerance of 1 allows for rounding on the way there and back.
    EXPECT_NEAR(qRed(frame), 0x33, 1);
    EXPECT_NEAR(qGreen(frame), 0xCC, 1);
    EXPECT_NEAR(qBlue(frame), 0x66, 1);
    // The tile's white paper stays opaque although the frame is translucent.
    EXPECT_EQ(img.pixel(50, 50), qRgba(255, 255, 255, 255));
}

TEST(ExportRaster, FrameWiderThanHalfThePageLeavesOnlyTheFrame) {
    auto model =
        makeModel(squarePage(100), row({tile(), tile()}, {1, 1}, {"default"}), 60, 0xFF112233);
    // Two frames of 60 mm on a 100 mm page leave the tiles a width of -20 mm. The export must
    // still succeed and show the frame colour everywhere.
    const QImage img = decode(service.exportNow(*model, ExportFormat::png, 25.4));
    for (int y = 0; y < 100; y += 7) {
        for (int x = 0; x < 100; x += 7)
            ASSERT_EQ(img.pixel(x, y), qRgb(0x11, 0x22, 0x33));
    }
}

// ---------- photos ----------

struct CropCase {
    // "grey" is not a name Qt knows: the test turns the pattern into one channel and writes it as
    // JPEG.
    const char* format;
    int width;
    int height;
    Alignment alignment;
};

class CoverCropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(CoverCropTest, ShowsTheAlignedPartOfThePhoto) {
    const auto c = GetParam();
    const std::string format = c.format;
    QImage source = pattern(c.width, c.height);
    if (format == "grey")
        source = source.convertToFormat(QImage::Format_Grayscale8);
    auto p = photo("p1", encode(source, format == "grey" ? "jpeg" : c.format), c.alignment);
    // One tile of exactly 100 × 100 px: the photo is halved and its overflow cut by alignment.
    auto model = makeModel(squarePage(100), tile(p), 0);
    const QImage page = decode(service.exportNow(*model, ExportFormat::png, 25.4));

    // The expected part is cut from the encoded photo and not from the pattern, so JPEG loss is
    // the same on both sides.
    const QImage full = decode(p->bytes);
    // 1.7 counts as 1 and -3 as 0, so a value outside the range shows the photo's edge.
    const double ax = std::clamp(c.alignment.x, 0.0, 1.0);
    const double ay = std::clamp(c.alignment.y, 0.0, 1.0);
    const int side = std::min(c.width, c.height);
    // The square takes the shorter side, and the alignment divides what is left over: for 400 ×
    // 200 and 0.8 it starts at (400 - 200) × 0.8 = 160.
    const QRect crop(static_cast<int>((c.width - side) * ax),
                     static_cast<int>((c.height - side) * ay), side, side);
    const QImage expected =
        full.copy(crop).scaled(100, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The outer ring of pixels is left out, since resamplers differ in what they do at a picture's
    // edge.
    EXPECT_GT(psnr(page, expected, QRect(1, 1, 98, 98)), 30.0);
}

INSTANTIATE_TEST_SUITE_P(
    Alignments, CoverCropTest,
    ::testing::Values(CropCase{"png", 400, 200, {0, 0.5}}, CropCase{"png", 400, 200, {0.5, 0.5}},
                      CropCase{"png", 400, 200, {1, 0.5}}, CropCase{"png", 200, 400, {0.5, 0}},
                      CropCase{"png", 200, 400, {0.5, 1}}, CropCase{"jpeg", 400, 200, {0, 0.3}},
                      CropCase{"jpeg", 400, 200, {1, 0.5}}, CropCase{"jpeg", 200, 400, {0.5, 0}},
                      CropCase{"jpeg", 200, 400, {0.2, 0.5}}, CropCase{"jpeg", 200, 400, {0.5, 1}},
                      // values from a file outside 0..1 stay inside the photo
                      CropCase{"jpeg", 400, 200, {1.7, 0.5}}, CropCase{"png", 200, 400, {0.5, -3}},
                      // one-channel JPEG
                      CropCase{"grey", 400, 200, {0.8, 0.5}}));

class OrientationTest : public ::testing::TestWithParam<int> {};

TEST_P(OrientationTest, PhotoIsShownUpright) {
    const QImage stored = pattern(240, 160);
    // Uneven alignments, so that cropping before turning, or turning the wrong way, shows another
    // part of the photo.
    auto p = photo("p1", withOrientation(encode(stored, "jpeg"), GetParam()), {0.2, 0.7});
    auto model = makeModel(PaperFormatRegistry::custom(100, 60), tile(p), 0);
    const QImage page = decode(service.exportNow(*model, ExportFormat::png, 25.4));

    QByteArray raw(reinterpret_cast<const char*>(p->bytes.data()), p->bytes.size());
    QBuffer buffer(&raw);
    QImageReader reader(&buffer);
    // Qt turns the photo by its Exif tag only when asked to. This gives the upright picture
    // independently of the export.
    reader.setAutoTransform(true);
    const QImage upright = reader.read();
    // The larger scale covers the tile. Upright at 240 × 160 it is 100 / 240, which shows 240 ×
    // 144 pixels; turned to 160 × 240 it is 100 / 160 and shows 160 × 96.
    const double s = std::max(100.0 / upright.width(), 60.0 / upright.height());
    const double sw = 100 / s, sh = 60 / s;
    const QRectF crop((upright.width() - sw) * 0.2, (upright.height() - sh) * 0.7, sw, sh);
    // The crop is rounded to whole pixels here, which may move the expected picture by part of a
    // pixel; the limit below is lower than in the crop test.
    const QImage expected = upright.copy(crop.toRect())
                                .scaled(100, 60, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(psnr(page, expected, QRect(1, 1, 98, 58)), 26.0) << "orientation " << GetParam();
}

// 1 to 8, the values Exif defines; the end 9 is not included.
INSTANTIATE_TEST_SUITE_P(Exif, OrientationTest, ::testing::Range(1, 9));

// ---------- zoom and focus ----------

struct FramingCase {
    const char* what;
    double zoom;
    // Places the shown part when there is no focus or when the crop was made by hand.
    Alignment alignment;
    // In fractions of the photo. It decides the place only while byHand is false.
    std::optional<FocusBox> focus;
    // Set, it makes the alignment win over the focus: the last case keeps its focus box and still
    // shows the right-hand part, starting at 200.
    bool byHand;
    QRect shown;  // the part of the 600 × 400 photo the 100 × 100 tile must show
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.what;
}

class FramingExportTest : public ::testing::TestWithParam<FramingCase> {};

// The exported tile equals the photo's part enlarged to the tile, in the PNG and in the PDF.
TEST_P(FramingExportTest, TileShowsThePartTheCropChooses) {
    const auto c = GetParam();
    auto p = photo("p1", encode(pattern(600, 400), "jpeg", 95), c.alignment);
    // photo() sets only the alignment; the other framing values are added here.
    p->zoom = c.zoom;
    p->focus = c.focus;
    p->croppedByHand = c.byHand;
    // One tile of 100 × 100 mm, at 25.4 DPI 100 × 100 pixels.
    auto model = makeModel(squarePage(100), tile(p), 0);
    // The given rectangle is cut from the decoded photo and scaled to the tile, so the expectation
    // does not use the program's own crop.
    const QImage expected = decode(p->bytes).copy(c.shown).scaled(100, 100, Qt::IgnoreAspectRatio,
                                                                  Qt::SmoothTransformation);

    const QImage page = decode(service.exportNow(*model, ExportFormat::png, 25.4));
    EXPECT_GT(psnr(page, expected, QRect(1, 1, 98, 98)), 30.0) << "PNG";

    QTemporaryDir dir;
    const std::string pdf = dir.filePath("page.pdf").toStdString();
    writeFile(pdf, service.exportNow(*model, ExportFormat::pdf, 300));
    const std::string png = dir.filePath("page").toStdString();
    // Rendered at the photo's own pixels or more and reduced here as the expected part is: the
    // renderer's own reduction of a fine pattern would differ from it wherever the crop is right.
    run("pdftoppm -scale-to-x 400 -scale-to-y 400 -png -singlefile " + pdf + " " + png);
    const QImage large(QString::fromStdString(png + ".png"));
    // Also catches a missing pdftoppm, as the picture is then null.
    ASSERT_EQ(large.size(), QSize(400, 400));
    const QImage rendered = large.scaled(100, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A lower limit and a wider margin than for the PNG, because poppler resamples the photo in
    // its own way first.
    EXPECT_GT(psnr(rendered, expected, QRect(2, 2, 96, 96)), 26.0) << "PDF";
}

INSTANTIATE_TEST_SUITE_P(
    ZoomAndFocus, FramingExportTest,
    ::testing::Values(
        // Covering shows 400 × 400 of the photo.
        FramingCase{"zoom 1", 1, {0.5, 0.5}, std::nullopt, false, QRect(100, 0, 400, 400)},
        FramingCase{"zoom 2", 2, {0.5, 0.5}, std::nullopt, false, QRect(200, 100, 200, 200)},
        FramingCase{"zoom 2, bottom left", 2, {0, 1}, std::nullopt, true, QRect(0, 200, 200, 200)},
        // The limit at a target of 76.2 DPI: 400 pixels over 100 mm are 101.6 DPI, a third of the
        // target is 25.4, so zoom 4; the photo's pixels meet the page's one to one.
        FramingCase{"zoom at the limit", 4, {1, 0}, std::nullopt, true, QRect(500, 0, 100, 100)},
        FramingCase{"focus near the left edge",
                    1,
                    {0.5, 0.5},
                    FocusBox{0.05, 0.4, 0.15, 0.6},
                    false,
                    QRect(0, 0, 400, 400)},
        FramingCase{"focus near the left edge, zoom 2",
                    2,
                    {0.5, 0.5},
                    FocusBox{0.05, 0.4, 0.15, 0.6},
                    false,
                    QRect(0, 100, 200, 200)},
        FramingCase{"focus, then a crop by hand",
                    1,
                    {1, 0.5},
                    FocusBox{0.05, 0.4, 0.15, 0.6},
                    true,
                    QRect(200, 0, 400, 400)}),
    // Named after the case, not after its bytes (which hold a pointer and change from run to run).
    [](const ::testing::TestParamInfo<FramingCase>& info) {
        // googletest accepts only letters, digits and underscores in names, so "zoom 2, bottom
        // left" becomes "zoom_2__bottom_left". Two cases must not end up with the same name.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(ExportRaster, TheZoomLimitIsWhereThePixelsFallToAThirdOfTheTarget) {
    auto p = photo("p1", encode(pattern(600, 400), "jpeg", 95));
    EXPECT_DOUBLE_EQ(ResolutionAdvisor::zoomLimit(*p, 100, 100, 76.2), 4.0);
    p->zoom = 4;
    // At the limit the resolution is exactly a third of the target: 101.6 / 4 = 25.4 = 76.2 / 3.
    EXPECT_DOUBLE_EQ(ResolutionAdvisor::achievedDpi(*p, 100, 100), 76.2 / 3);
    EXPECT_DOUBLE_EQ(ResolutionAdvisor::zoomLimit(*p, 100, 100, 76.2), 4.0) << "whatever the zoom";
    // A third of 1000 is 333 DPI, more than the 101.6 the photo has when it just covers the tile.
    // The quotient of about 0.3 is raised to 1.
    EXPECT_EQ(ResolutionAdvisor::zoomLimit(*p, 100, 100, 1000), 1.0) << "never below covering";
}

TEST(ExportRaster, LargePhotoMatchesFullSizeDecodeAndSmoothDownscale) {
    // A photo reduced about nine times: the reduced decode must not cost quality.
    QImage big(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < 2000; ++y) {
        for (int x = 0; x < 3000; ++x) {
            big.setPixel(x, y, qRgb(x * 255 / 3000, (x + y) % 256, 128 + 100 * std::sin(y / 90.0)));
        }
    }
    auto p = photo("p1", encode(big, "jpeg", 92), {0.3, 0.5});
    // Twice as wide as high while the photo is 3:2, so the full width is shown and the horizontal
    // alignment of 0.3 has no effect.
    auto model = makeModel(PaperFormatRegistry::custom(300, 150), tile(p), 0);
    const QImage page = decode(service.exportNow(*model, ExportFormat::png, 25.4));
    const double s = 300.0 / 3000;  // width decides
    // At a scale of 0.1 the 150 rows need 1500 of the photo's 2000, so the crop starts at (2000 -
    // 1500) × 0.5 = 250.
    const QRect crop(0, static_cast<int>((2000 - 150 / s) * 0.5), 3000, static_cast<int>(150 / s));
    const QImage expected = decode(p->bytes).copy(crop).scaled(300, 150, Qt::IgnoreAspectRatio,
                                                               Qt::SmoothTransformation);
    EXPECT_GT(psnr(page, expected, QRect(2, 2, 296, 146)), 40.0);
}

TEST(ExportRaster, EachPhotoIsDecodedOnceHoweverManyTilesShowIt) {
    auto shared = photo("shared", encode(pattern(300, 200), "jpeg"));
    auto other = photo("other", encode(pattern(200, 300), "png"));
    auto unused = photo("unused", encode(pattern(50, 50), "png"));
    auto model = makeModel(
        a4(),
        row({tile(shared), row({tile(shared), tile(other)}, {1, 2}, {"default"}, Axis::vertical),
             tile(shared)},
            {1, 1, 1}, {"default", "default"}));
    // Adds a photo that no tile shows; it must not be decoded at all.
    tilora::testing::setPhotos(*model, {shared, other, unused});
    std::mutex mutex;
    std::map<std::string, int> decodes;
    ExportOptions options;
    options.onDecode = [&](const std::string& id) {
        // The callback may come from more than one thread, so the counter is guarded.
        std::lock_guard lock(mutex);
        ++decodes[id];
    };
    Bytes out;
    service.exportTo(
        *model, ExportFormat::png, 300,
        [&](const std::uint8_t* d, std::size_t n) { out.insert(out.end(), d, d + n); }, options);
    // Comparing the whole map checks both rules: one decode for the photo in three tiles, and no
    // entry for the unused one.
    EXPECT_EQ(decodes, (std::map<std::string, int>{{"shared", 1}, {"other", 1}}));
    EXPECT_EQ(decode(out).size(), QSize(2480, 3508));
}

// ---------- JPEG ----------

struct Segment {
    int marker;
    Bytes data;
};

// Collects the header segments up to and including the start of scan. Each length counts its own
// two bytes, so the data runs from i + 4 to i + 2 + length, where the next marker begins. A JFIF
// length of 16 means 14 data bytes.
std::vector<Segment> segments(const Bytes& jpeg) {
    std::vector<Segment> out;
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const int marker = jpeg[i + 1];
        const std::size_t length = jpeg[i + 2] << 8 | jpeg[i + 3];
        out.push_back({marker, Bytes(jpeg.begin() + i + 4, jpeg.begin() + i + 2 + length)});
        // The image data behind this marker has no length field, so walking on would read it as
        // segments.
        if (marker == 0xDA)
            break;  // entropy-coded data follows
        i += 2 + length;
    }
    return out;
}

TEST(ExportJpeg, BaselineFourFourFourQuality90WithStandardTables) {
    auto p = photo("p1", encode(pattern(200, 100), "jpeg"));
    auto model = makeModel(a4(), row({tile(p), tile()}, {1, 1}, {"default"}));
    const Bytes jpeg = service.exportNow(*model, ExportFormat::jpeg, 72);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    const auto segs = segments(jpeg);
    ASSERT_FALSE(segs.empty());

    // JFIF 1.01, the export's 72 dots per inch as density, no thumbnail, and first.
    ASSERT_EQ(segs[0].marker, 0xE0);
    EXPECT_EQ(segs[0].data, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 72, 0, 72, 0, 0}));

    // Maps a position in the file to one in the 8 × 8 block: quantisation tables are stored in
    // zigzag order, while the tables below are written row by row.
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    static const int luma[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                 58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                 22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                 77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                 103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    // The standard chroma table is 99 everywhere except in its top left quarter, so only those 16
    // values are written out.
    int chroma[64];
    for (int i = 0; i < 64; ++i)
        chroma[i] = 99;
    const int chromaTop[4][4] = {
        {17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            chroma[r * 8 + c] = chromaTop[r][c];
    }
    // libjpeg's scaling for quality 90 is 200 - 2 × 90 = 20 percent. 16 becomes (320 + 50) / 100 =
    // 3 and 99 becomes 20; results are kept within 1 to 255.
    auto scaled = [](int v) { return std::clamp((v * 20 + 50) / 100, 1, 255); };
    std::map<int, Bytes> tables;
    std::vector<Bytes> huffman;
    Bytes sof;
    Bytes icc;
    for (const auto& s : segs) {
        // Lists all markers the file may have. A progressive frame, a comment, an Exif block or
        // restart intervals would fail here.
        EXPECT_TRUE(s.marker == 0xE0 || s.marker == 0xE2 || s.marker == 0xDB || s.marker == 0xC0 ||
                    s.marker == 0xC4 || s.marker == 0xDA)
            << "unexpected marker " << std::hex << s.marker;
        // APP2: "ICC_PROFILE", a zero, sequence number and count, the profile.
        if (s.marker == 0xE2 && s.data.size() > 14)
            icc.insert(icc.end(), s.data.begin() + 14, s.data.end());
        if (s.marker == 0xDB) {
            // One segment may hold several tables of 65 bytes each: a byte with precision and
            // number, then 64 values. For 8-bit tables the upper half of that byte is 0, so the
            // keys are plainly 0 and 1.
            for (std::size_t i = 0; i + 65 <= s.data.size(); i += 65) {
                tables[s.data[i]] = Bytes(s.data.begin() + i + 1, s.data.begin() + i + 65);
            }
        }
        if (s.marker == 0xC4)
            huffman.push_back(s.data);
        if (s.marker == 0xC0)
            sof = s.data;
    }
    EXPECT_EQ(icc, ColorProfile::srgb()->icc()) << "the page's sRGB profile, in APP2";
    ASSERT_EQ(tables.size(), 2u);  // 8-bit tables 0 and 1
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(tables[0][i], scaled(luma[zigzag[i]])) << i;
        EXPECT_EQ(tables[1][i], scaled(chroma[zigzag[i]])) << i;
    }
    // SOF0: 8 bits, 842 × 595... no: portrait 595 × 842, three components sampled 1 × 1.
    ASSERT_EQ(sof.size(), 15u);
    EXPECT_EQ(sof[0], 8);
    // The frame header gives the height before the width.
    EXPECT_EQ(sof[1] << 8 | sof[2], 842);
    EXPECT_EQ(sof[3] << 8 | sof[4], 595);
    EXPECT_EQ(sof[5], 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(sof[6 + c * 3 + 1], 0x11) << "component " << c;

    // The standard Huffman tables (annex K.3): code-length counts per class and id.
    std::map<int, Bytes> counts;
    // A segment may again hold several tables: one byte for class and id, 16 counts of codes by
    // length, then as many symbols as the counts add up to. The sum is needed to find the next
    // table.
    for (const auto& h : huffman) {
        std::size_t i = 0;
        while (i + 17 <= h.size()) {
            Bytes bits(h.begin() + i + 1, h.begin() + i + 17);
            int total = 0;
            for (auto b : bits)
                total += b;
            counts[h[i]] = bits;
            i += 17 + total;
        }
    }
    // The upper digit of the key is the class, 0 for DC and 1 for AC; the lower one is the table's
    // id.
    EXPECT_EQ(counts[0x00], (Bytes{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(counts[0x01], (Bytes{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(counts[0x10], (Bytes{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}));
    EXPECT_EQ(counts[0x11], (Bytes{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}));
}

// Encodes straight RGB rows with plain libjpeg and the export's settings.
Bytes encodeRgbJpeg(const QImage& rgb, int dotsPerInch) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // libjpeg's standard handler ends the process on an error, which is enough here because the
    // input is a picture the test made.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and enlarges it as needed; it belongs to this function and is
    // freed at the end, after the copy.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = rgb.width();
    cinfo.image_height = rgb.height();
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so that has to be set before. It also resets quality and sampling, so
    // the lines that change them must come after.
    jpeg_set_defaults(&cinfo);
    // TRUE limits the table values to 255, as baseline JPEG needs.
    jpeg_set_quality(&cinfo, 90, TRUE);
    for (int c = 0; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = UINT16(dotsPerInch);
    jpeg_start_compress(&cinfo, TRUE);
    // The PNG's colours are sRGB (its sRGB chunk); the JPEG says so with the profile.
    const auto& icc = ColorProfile::srgb()->icc();
    // Only allowed between jpeg_start_compress and the first row, since the profile's markers
    // belong in front of the image data.
    jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned>(icc.size()));
    for (int y = 0; y < rgb.height(); ++y) {
        // libjpeg takes rows through a pointer that is not const, though it only reads them when
        // compressing.
        JSAMPROW r = const_cast<JSAMPROW>(rgb.constScanLine(y));
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    free(out);
    return bytes;
}

// The page's print size travels with the file: a print tool that reads 72 DPI from a 600 DPI
// export makes the page more than eight times too large.
struct DensityCase {
    // A metre has 39.37 inches: 300 DPI are 11811.02 pixels per metre, stored as 11811, while 254
    // DPI are exactly 10000.
    double dpi;
    std::uint32_t pixelsPerMetre;  // pHYs
    int dotsPerInch;               // JFIF
};

class ExportDensityTest : public ::testing::TestWithParam<DensityCase> {};

// The pHYs chunk's data (9 bytes), empty when the PNG has none before its image data.
Bytes physChunk(const Bytes& png) {
    // Starts behind the signature and walks from chunk to chunk, as length, type and checksum add
    // 12 bytes to the data.
    std::size_t i = 8;
    while (i + 8 <= png.size()) {
        const std::size_t length =
            std::size_t(png[i]) << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3];
        const std::string type(png.begin() + i + 4, png.begin() + i + 8);
        if (type == "pHYs")
            return Bytes(png.begin() + i + 8, png.begin() + i + 8 + length);
        if (type == "IDAT")
            break;
        i += 12 + length;
    }
    return {};
}

// Needs four bytes from the given position on; the caller has checked the chunk's size before.
std::uint32_t bigEndian32(const Bytes& data, std::size_t at) {
    return std::uint32_t(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
}

TEST_P(ExportDensityTest, PngCarriesPhysInPixelsPerMetre) {
    // A small custom page keeps the 600 DPI export quick.
    auto model = makeModel(squarePage(20), tile());
    const Bytes png = service.exportNow(*model, ExportFormat::png, GetParam().dpi);
    const Bytes phys = physChunk(png);
    ASSERT_EQ(phys.size(), 9u) << "no pHYs before the image data";
    EXPECT_EQ(bigEndian32(phys, 0), GetParam().pixelsPerMetre);
    EXPECT_EQ(bigEndian32(phys, 4), GetParam().pixelsPerMetre);
    EXPECT_EQ(phys[8], 1) << "unit: metre";
    // What a reader of the file makes of it: the page's own size.
    const QImage image = decode(png);
    // 20 mm at 300 DPI are 236 pixels, and 236 / 11.811 = 19.98 mm. The tolerance covers the
    // rounding to whole pixels.
    EXPECT_NEAR(image.width() / (image.dotsPerMeterX() / 1000.0), 20.0, 0.1);
}

TEST_P(ExportDensityTest, JpegCarriesTheDensityInDotsPerInch) {
    auto model = makeModel(squarePage(20), tile());
    const Bytes jpeg = service.exportNow(*model, ExportFormat::jpeg, GetParam().dpi);
    const auto segs = segments(jpeg);
    ASSERT_FALSE(segs.empty());
    ASSERT_EQ(segs[0].marker, 0xE0);
    const Bytes& jfif = segs[0].data;
    ASSERT_GE(jfif.size(), 12u);
    // In the segment's data, byte 7 is the unit, bytes 8 and 9 the horizontal density and bytes 10
    // and 11 the vertical one.
    EXPECT_EQ(jfif[7], 1) << "unit: dots per inch";
    EXPECT_EQ(jfif[8] << 8 | jfif[9], GetParam().dotsPerInch);
    EXPECT_EQ(jfif[10] << 8 | jfif[11], GetParam().dotsPerInch);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ExportDensityTest,
                         ::testing::Values(DensityCase{300, 11811, 300},
                                           DensityCase{600, 23622, 600},
                                           DensityCase{254, 10000, 254}));

TEST(ExportJpeg, EqualsReencodingThePngWithoutItsAlpha) {
    auto p = photo("p1", encode(pattern(300, 200), "jpeg"), {0.1, 0.9});
    // One opaque and one translucent frame; only the second gives the PNG an alpha channel to
    // drop.
    for (Argb frame : {0xFF1A1A1Au, 0x5520A0F0u}) {
        auto model = makeModel(PaperFormatRegistry::custom(120, 80),
                               row({tile(p), tile()}, {2, 1}, {"default"}), 7, frame);
        const Bytes png = service.exportNow(*model, ExportFormat::png, 100);
        const Bytes jpeg = service.exportNow(*model, ExportFormat::jpeg, 100);
        // The PNG's stored colour channels, alpha dropped (not composited).
        QImage straight = decode(png).convertToFormat(QImage::Format_ARGB32);
        // Three bytes per pixel without alpha, the row layout that encodeRgbJpeg hands to libjpeg.
        QImage rgb(straight.size(), QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y) {
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb c = straight.pixel(x, y);
                uchar* d = rgb.scanLine(y) + 3 * x;
                d[0] = qRed(c);
                d[1] = qGreen(c);
                d[2] = qBlue(c);
            }
        }
        // Equal to the last byte, so tables, sampling, density, profile and the order of the
        // segments must all agree, and PNG and JPEG must come from the same pixels.
        EXPECT_TRUE(jpeg == encodeRgbJpeg(rgb, 100)) << std::hex << frame;
    }
}

// ---------- PDF ----------

class ExportPdf : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    std::string path(const std::string& name) {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Uses one name for all, so a second call in the same test replaces the first file.
    std::string save(const Bytes& pdf) {
        const std::string p = path("out.pdf");
        writeFile(p, pdf);
        return p;
    }
};

// Gives 0 × 0 when pdfinfo printed no page size, for example because it is not installed; the size
// checks then fail.
std::pair<double, double> pdfPageSize(const std::string& info) {
    const auto at = info.find("Page size:");
    double w = 0, h = 0;
    if (at != std::string::npos)
        std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h);
    return {w, h};
}

TEST_F(ExportPdf, PageHasThePaperSizeInPoints) {
    for (auto o : {PageOrientation::portrait, PageOrientation::landscape}) {
        auto model = makeModel(a4(o), tile());
        const auto [w, h] =
            pdfPageSize(run("pdfinfo " + save(service.exportNow(*model, ExportFormat::pdf, 300))));
        // 210 / 25.4 × 72 = 595.2755 and 297 / 25.4 × 72 = 841.8897. The page must not be rounded
        // to whole points.
        const double pw = o == PageOrientation::portrait ? 595.2755 : 841.8897;
        const double ph = o == PageOrientation::portrait ? 841.8897 : 595.2755;
        EXPECT_NEAR(w, pw, 0.01);
        EXPECT_NEAR(h, ph, 0.01);
    }
}

TEST_F(ExportPdf, EmbedsEachPhotoOnceAndJpegsUnchanged) {
    auto jpeg = photo("j1", encode(pattern(640, 480), "jpeg", 88));
    // A photo with an Exif turn: its bytes must still be stored as they are, so the turn has to be
    // made by how the image is placed.
    auto jpeg2 = photo("j2", withOrientation(encode(pattern(320, 200), "jpeg", 80), 6));
    auto png = photo("n1", encode(pattern(150, 90), "png"));
    auto model = makeModel(
        a4(), row({tile(jpeg), tile(png), tile(jpeg), tile(jpeg2), tile(jpeg2)}, {1, 1, 1, 1, 1},
                  {"default", "default", "default", "default"}, Axis::vertical));
    const Bytes pdf = service.exportNow(*model, ExportFormat::pdf, 300);
    const std::string file = save(pdf);

    // pdfimages lists every placement; the object ids show what is stored.
    std::istringstream list(run("pdfimages -list " + file));
    std::string line;
    std::map<std::string, std::string> stored;  // object id -> "width height enc"
    int placements = 0;
    while (std::getline(list, line)) {
        std::istringstream f(line);
        // The table's heading and its line of dashes are dropped by the two checks below: the
        // dashes give too few words, and the heading has no "image" as its type.
        std::string page, num, type, w, h, color, comp, bpc, enc, interp, object;
        if (!(f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >>
              object))
            continue;
        if (type != "image")
            continue;
        ++placements;
        // Placements of one stored image have the same object id and fall together, so five
        // placements leave three entries.
        stored[object] = w + " " + h + " " + enc;
    }
    EXPECT_EQ(placements, 5);
    std::multiset<std::string> kinds;
    for (const auto& [id, kind] : stored)
        kinds.insert(kind);
    // A multiset, so that a photo stored twice under different ids would show as a repeated entry.
    // The PNG must not be stored as JPEG.
    EXPECT_EQ(kinds, (std::multiset<std::string>{"640 480 jpeg", "320 200 jpeg", "150 90 image"}));

    run("pdfimages -j " + file + " " + path("img"));
    std::set<Bytes> extracted;
    // Tries more numbers than there are placements. Images that are not JPEG get another
    // extension, so their numbers have no .jpg file and are skipped; repeated extracts fall
    // together in the set.
    for (int i = 0; i < 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img-%03d.jpg", i);
        const Bytes b = readFile(path(name));
        if (!b.empty())
            extracted.insert(b);
    }
    EXPECT_EQ(extracted, (std::set<Bytes>{jpeg->bytes.toVector(), jpeg2->bytes.toVector()}));

    // Nothing but the photos' bytes and a little page structure.
    EXPECT_LT(pdf.size(), jpeg->bytes.size() + jpeg2->bytes.size() + 150 * 90 * 3 + 20000);
}

TEST_F(ExportPdf, RenderedPageMatchesThePngExport) {
    auto turned =
        photo("j1", withOrientation(encode(softPattern(480, 320), "jpeg", 95), 6), {0.2, 0.8});
    auto flat = photo("n1", encode(softPattern(400, 100), "png"), {1, 0});
    auto half = std::make_shared<BorderClass>();
    half->id = "half";
    half->width = 6;
    half->color = 0x80FF0000;
    auto model =
        makeModel(PaperFormatRegistry::custom(200, 150),
                  row({tile(turned), row({tile(flat), tile()}, {1, 1}, {"half"}, Axis::vertical)},
                      {1.4, 1}, {"default"}),
                  5, 0xFF203040);
    tilora::testing::setDocument(*model,
                                 [&](ProjectData& d) { d.borderClasses.classes.push_back(half); });

    // 50.8 DPI = 2 px/mm, so both renderings are 400 × 300 pixels.
    const QImage png = decode(service.exportNow(*model, ExportFormat::png, 50.8));
    // The PDF is exported at another resolution than the PNG: its geometry is in points, and
    // pdftoppm scales the page to the PNG's 400 × 300 pixels.
    const std::string file = save(service.exportNow(*model, ExportFormat::pdf, 300));
    run("pdftoppm -scale-to-x 400 -scale-to-y 300 -png -singlefile " + file + " " + path("page"));
    const QImage rendered(QString::fromStdString(path("page.png")));
    ASSERT_EQ(rendered.size(), png.size());
    // Poppler rounds image edges outwards by a pixel, so the whole page only roughly agrees...
    EXPECT_GT(psnr(png, rendered), 27.0);
    // ...while inside the tiles and gaps the pictures must match closely.
    for (const QRect& area : {QRect(12, 12, 212, 276), QRect(238, 12, 150, 130),
                              QRect(238, 146, 150, 8), QRect(238, 158, 150, 130)}) {
        // At 2 pixels per millimetre the 5 mm frame ends at 10 and the left tile at about 225.8.
        // The rectangles keep a distance from these edges, so poppler's rounding stays outside.
        // The narrow one lies in the translucent gap and checks its blending.
        EXPECT_GT(psnr(png, rendered, area), 40.0) << area.x() << "," << area.y();
    }
}

// ---------- failures ----------

TEST(ExportErrors, UndecodablePhotoFailsEveryFormat) {
    auto broken =
        photo("broken", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    auto model = makeModel(a4(), row({tile(), tile(broken)}, {1, 1}, {"default"}));
    for (auto format : {ExportFormat::png, ExportFormat::jpeg, ExportFormat::pdf}) {
        try {
            service.exportNow(*model, format, 150);
            ADD_FAILURE() << "no error for format " << static_cast<int>(format);
        } catch (const ExportError& e) {
            // The message has to name the photo by its id, so that the user can find it.
            EXPECT_THAT(e.what(), ::testing::HasSubstr("broken"));
        }
    }
    QFuture<Bytes> future = service.exportAsync(*model, ExportFormat::png, 150);
    // The error arises in the background and must reach the caller through the future with its
    // type kept.
    EXPECT_THROW(future.waitForFinished(), ExportError);
}

TEST(ExportErrors, ImpossiblePagesFailWithAMessage) {
    auto model = makeModel(PaperFormatRegistry::predefined()[0], tile());  // A0
    // 1e6 DPI would make A0 more than 33 million pixels wide, and 0.001 DPI rounds to no pixels at
    // all. Zero, a negative value and NaN are no resolutions.
    for (double dpi : {1e6, 0.0, -300.0, std::nan(""), 0.001}) {
        EXPECT_THROW(service.exportNow(*model, ExportFormat::png, dpi), ExportError) << dpi;
    }
}

Bytes pngChunk(const char* type, const Bytes& data) {
    Bytes out = {
        static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
        static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // PNG's checksum covers the type and the data but not the length. It has to be right here, or
    // a decoder could refuse the file before it looks at the size.
    const uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    for (int s : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(crc >> s));
    return out;
}

TEST(ExportErrors, PhotoTooLargeForMemoryFailsBeforeAllocating) {
    // A tiny file whose header claims 100000 × 100000 pixels.
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const Bytes ihdr = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 2, 0, 0, 0};
    for (const auto& chunk : {pngChunk("IHDR", ihdr), pngChunk("IEND", {})}) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    // Built by hand and not with photo(), which would try to decode the picture for its size. At 4
    // bytes per pixel it would need 40 GB.
    auto huge = std::make_shared<CollagePhoto>();
    huge->id = "huge";
    huge->bytes = png;
    auto model = makeModel(a4(), tile(huge));
    for (auto format : {ExportFormat::png, ExportFormat::pdf}) {
        try {
            service.exportNow(*model, format, 600);
            ADD_FAILURE() << "no error";
        } catch (const ExportError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("huge"));
        }
    }
}

// ---------- asynchrony ----------

TEST(ExportAsync, UsesTheModelAsItWasWhenStarted) {
    auto p = photo("p1", encode(pattern(400, 200), "png"), {0, 0.5});
    // Kept in a variable because the test moves this tile's photo later.
    auto t = tile(p);
    auto model = makeModel(squarePage(100), row({t, tile()}, {1, 1}, {"default"}), 2);
    // The reference is exported first, so the test also relies on two exports of the same document
    // giving the same bytes.
    const Bytes before = service.exportNow(*model, ExportFormat::png, 50.8);
    QFuture<Bytes> future = service.exportAsync(*model, ExportFormat::png, 50.8);
    // The user goes on editing while the export runs.
    model->setPhotoAlignment(t, {1, 0.5});
    model->borderClasses().find("default")->color = 0xFFFF0000;
    // Changes the node itself and not the model's pointer to it. The running export must therefore
    // hold its own copy of the layout tree; sharing the nodes would not be enough.
    std::static_pointer_cast<LinearNode>(model->layout())->flexes = {1, 3};
    future.waitForFinished();
    EXPECT_TRUE(future.result() == before);
    // Shows that the edits do change the picture; without this the comparison above could pass for
    // edits that have no effect.
    EXPECT_FALSE(service.exportNow(*model, ExportFormat::png, 50.8) == before);
}

}  // namespace
