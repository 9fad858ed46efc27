// The one photo decoder: orientation, CMYK colours, the size rule, the scaling filter of the
// export, and CMYK JPEGs in the PDF.
#include "imaging/photo_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

// After <cstddef> and <cstdio>: it uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include "export/export_service.h"
#include "models/collage_model.h"
#include "models/paper_format.h"
#include "platform/image_import_service.h"
#include "project/export_error.h"
#include "support/color_fixtures.h"
#include "support/model_setup.h"

namespace tilora {
namespace {

Bytes encode(const QImage& image, const char* format, int quality = 95,
             QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(turn);
    EXPECT_TRUE(writer.write(image));
    return Bytes(data.begin(), data.end());
}

QImage qtDecode(const Bytes& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

void expectNear(QRgb got, QRgb want, int tolerance, const std::string& where) {
    EXPECT_NEAR(qRed(got), qRed(want), tolerance) << where;
    EXPECT_NEAR(qGreen(got), qGreen(want), tolerance) << where;
    EXPECT_NEAR(qBlue(got), qBlue(want), tolerance) << where;
}

// Peak signal-to-noise ratio of the colour channels over a rectangle.
double psnr(const QImage& a, const QImage& b, QRect area) {
    double sum = 0;
    long n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += d * d;
                ++n;
            }
        }
    }
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A page of w × h millimetres filled by one frameless tile; at 25.4 DPI a millimetre is a pixel.
std::unique_ptr<CollageModel> onePhotoPage(double w, double h, const Bytes& bytes,
                                           const std::string& extension) {
    auto photo = std::make_shared<CollagePhoto>();
    photo->id = "p1";
    photo->bytes = bytes;
    photo->extension = extension;
    const auto size = ImageImportService::_decodeSize(bytes);
    EXPECT_TRUE(size);
    photo->pixelWidth = size ? size->width : 0;
    photo->pixelHeight = size ? size->height : 0;
    auto model = std::make_unique<CollageModel>(PaperFormatRegistry::custom(w, h));
    testing::setLayout(*model, std::make_shared<TileNode>("t1", photo));
    model->borderClasses().find("default")->width = 0;
    return model;
}

QImage exportPng(const CollageModel& model) {
    const Bytes png = ExportService().exportNow(model, ExportFormat::png, 25.4);
    return QImage::fromData(png.data(), int(png.size())).convertToFormat(QImage::Format_RGB32);
}

// --- orientation ---

TEST(PhotoDecoderOrientation, EveryTagGivesTheUprightPictureQtShows) {
    // Four flat quadrants, so the comparison is about where they land, not about JPEG noise.
    QImage image(48, 24, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(30, 40, 210),
                             qRgb(230, 220, 40)};
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixel(x, y, colours[(x >= 24) + 2 * (y >= 12)]);
    for (int t = 0; t < 8; ++t) {
        const auto turn = QImageIOHandler::Transformations(t);
        const Bytes jpeg = encode(image, "jpeg", 95, turn);
        const QImage want = qtDecode(jpeg).convertToFormat(QImage::Format_RGB32);
        const QImage got = PhotoDecoder::decodeImage(jpeg, QSize());
        ASSERT_EQ(got.size(), want.size()) << "transformation " << t;
        for (const QPoint p :
             {QPoint(6, 6), QPoint(want.width() - 7, 6), QPoint(6, want.height() - 7),
              QPoint(want.width() - 7, want.height() - 7)}) {
            expectNear(got.pixel(p), want.pixel(p), 6, "transformation " + std::to_string(t));
        }
        // Reduced: the target counts in upright pixels.
        const bool turned = t & QImageIOHandler::TransformationRotate90;
        const QSize small =
            PhotoDecoder::decodeImage(jpeg, turned ? QSize(6, 12) : QSize(12, 6)).size();
        EXPECT_EQ(small, turned ? QSize(6, 12) : QSize(12, 6)) << "transformation " << t;
    }
}

// --- CMYK ---

enum class CmykKind { adobe, adobeYcck, plain };

const char* nameOf(CmykKind kind) {
    switch (kind) {
        case CmykKind::adobe:
            return "Adobe CMYK";
        case CmykKind::adobeYcck:
            return "Adobe YCCK";
        case CmykKind::plain:
            return "plain CMYK";
    }
    return "";
}

using Inks = std::array<int, 4>;  // c, m, y, k from 0 (none) to 255 (full)

// A 64 × 32 CMYK JPEG, left half one mix of inks, right half another. libjpeg writes an Adobe
// marker with inverted samples, as Photoshop does; without the marker the samples are the inks.
Bytes cmykJpeg(CmykKind kind, Inks left, Inks right) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 64;
    cinfo.image_height = 32;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, kind == CmykKind::adobeYcck ? JCS_YCCK : JCS_CMYK);
    const bool inverted = kind != CmykKind::plain;
    if (!inverted)
        cinfo.write_Adobe_marker = FALSE;
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::array<unsigned char, 64 * 4> row{};
    for (int x = 0; x < 64; ++x) {
        const Inks& inks = x < 32 ? left : right;
        for (int i = 0; i < 4; ++i)
            row[std::size_t(x * 4 + i)] = static_cast<unsigned char>(
                inverted ? 255 - inks[std::size_t(i)] : inks[std::size_t(i)]);
    }
    JSAMPROW line = row.data();
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, &line, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// What the inks look like on paper: LittleCMS's conversion through the SWOP press profile that a
// CMYK photo without a profile of its own is read with.
QRgb lightOf(Inks inks) {
    static const tilora::testing::IccBytes swop =
        tilora::testing::readIccFile(tilora::testing::kSwopIcc);
    const auto rgb = tilora::testing::lcmsConvert(swop, TYPE_CMYK_8,
                                                  {std::uint8_t(inks[0]), std::uint8_t(inks[1]),
                                                   std::uint8_t(inks[2]), std::uint8_t(inks[3])});
    return qRgb(rgb[0], rgb[1], rgb[2]);
}

const Inks kLightGrey{0, 0, 0, 51};
const Inks kBlueish{200, 40, 0, 30};

TEST(PhotoDecoderCmyk, SameColoursInTheEditorAndTheExportForEveryVariant) {
    for (CmykKind kind : {CmykKind::adobe, CmykKind::adobeYcck, CmykKind::plain}) {
        SCOPED_TRACE(nameOf(kind));
        const Bytes jpeg = cmykJpeg(kind, kLightGrey, kBlueish);
        const std::optional<PhotoProbe> probe = PhotoDecoder::probeBytes(jpeg);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->jpegComponents, 4);
        EXPECT_EQ(probe->adobeInverted, kind != CmykKind::plain);

        // Thumbnails and the editor's pictures.
        const QImage shown = PhotoDecoder::decodeImage(jpeg, QSize());
        ASSERT_EQ(shown.size(), QSize(64, 32));
        expectNear(shown.pixel(16, 16), lightOf(kLightGrey), 4, "left");
        expectNear(shown.pixel(48, 16), lightOf(kBlueish), 4, "right");
        // Reduced while decoding, still the same colours.
        const QImage small = PhotoDecoder::decodeImage(jpeg, QSize(8, 4));
        ASSERT_EQ(small.size(), QSize(8, 4));
        expectNear(small.pixel(1, 2), lightOf(kLightGrey), 4, "left, reduced");
        expectNear(small.pixel(6, 2), lightOf(kBlueish), 4, "right, reduced");

        // The raster export.
        const QImage page = exportPng(*onePhotoPage(64, 32, jpeg, "jpg"));
        expectNear(page.pixel(16, 16), lightOf(kLightGrey), 4, "export left");
        expectNear(page.pixel(48, 16), lightOf(kBlueish), 4, "export right");
    }
}

// An Exif block holding only an orientation tag, right after the start of the image.
Bytes withOrientationTag(Bytes jpeg, int orientation) {
    Bytes app1 = {0xFF,
                  0xE1,
                  0,
                  0,
                  'E',
                  'x',
                  'i',
                  'f',
                  0,
                  0,
                  'I',
                  'I',
                  0x2A,
                  0,
                  8,
                  0,
                  0,
                  0,  // TIFF header, first directory at 8
                  1,
                  0,  // one entry
                  0x12,
                  0x01,
                  3,
                  0,
                  1,
                  0,
                  0,
                  0,  // Orientation, SHORT, count 1
                  static_cast<std::uint8_t>(orientation),
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  0};  // no next directory
    app1[3] = static_cast<std::uint8_t>(app1.size() - 2);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

TEST(PhotoDecoderCmyk, TurnedCmykPhotoIsExportedUpright) {
    const Bytes jpeg = withOrientationTag(cmykJpeg(CmykKind::adobe, kLightGrey, kBlueish), 3);
    ASSERT_EQ(PhotoDecoder::probeBytes(jpeg)->orientation, 3);
    const QImage page = exportPng(*onePhotoPage(64, 32, jpeg, "jpg"));
    expectNear(page.pixel(16, 16), lightOf(kBlueish), 4, "turned: the right half shows left");
    expectNear(page.pixel(48, 16), lightOf(kLightGrey), 4, "turned: the left half shows right");
}

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

TEST(PhotoDecoderCmyk, PdfCarriesPlainCmykUnchangedAndShowsEveryVariantRight) {
    QTemporaryDir dir;
    // Greys; a negative would swap light and dark. The plain inks pass through declared in the
    // same press profile, so the viewer's conversion matches the decoders'.
    const Inks midGrey{0, 0, 0, 102};
    for (CmykKind kind : {CmykKind::adobe, CmykKind::adobeYcck, CmykKind::plain}) {
        SCOPED_TRACE(nameOf(kind));
        const Bytes jpeg = cmykJpeg(kind, kLightGrey, midGrey);
        const Bytes pdf =
            ExportService().exportNow(*onePhotoPage(64, 32, jpeg, "jpg"), ExportFormat::pdf, 300);
        // Only plain inks pass through: the PDF writer gives a CMYK JPEG no /Decode array, so
        // inverted samples would print as a negative.
        EXPECT_EQ(contains(pdf, jpeg), kind == CmykKind::plain);

        const QString file = dir.filePath("page.pdf");
        std::ofstream(file.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(pdf.data()), std::streamsize(pdf.size()));
        const std::string command = "pdftoppm -scale-to-x 128 -scale-to-y 64 -png -singlefile " +
                                    file.toStdString() + " " + dir.filePath("page").toStdString();
        ASSERT_EQ(std::system(command.c_str()), 0);
        const QImage rendered(dir.filePath("page.png"));
        ASSERT_EQ(rendered.size(), QSize(128, 64));
        expectNear(rendered.pixel(32, 32), lightOf(kLightGrey), 20, "left");
        expectNear(rendered.pixel(96, 32), lightOf(midGrey), 20, "right");
    }
}

// --- the size rule ---

// A small JPEG whose frame header claims another size: the size checks act on the header alone.
Bytes withClaimedSize(Bytes jpeg, int width, int height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height & 0xFF);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(PhotoDecoderSizeRule, PhotoPastTheLimitIsRefusedEverywhereWithoutTouchingQtsLimit) {
    const int qtLimit = QImageReader::allocationLimit();
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // 23171² pixels at 4 bytes are just over 2048 MB.
    const Bytes huge = withClaimedSize(encode(image, "jpeg"), 23171, 23171);
    ImageImportService service;
    EXPECT_EQ(ImageImportService::_decodeSize(huge), std::nullopt);
    EXPECT_TRUE(PhotoDecoder::decodeImage(huge, QSize(100, 100)).isNull());
    CollagePhoto photo;
    photo.id = "p1";
    photo.bytes = huge;
    const PhotoProbe probe = PhotoDecoder::probe(photo);
    EXPECT_EQ(probe.width, 23171);
    for (double scale : {1.0, 0.01}) {
        try {
            PhotoDecoder::decode(photo, probe, scale);
            ADD_FAILURE() << "decoded at " << scale;
        } catch (const ExportError& e) {
            EXPECT_NE(std::string(e.what()).find("23171 × 23171"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(PhotoDecoder::forPdf(photo, probe), ExportError);
    // Each reader carries the limit itself; the process-wide one stays as it was.
    EXPECT_EQ(QImageReader::allocationLimit(), qtLimit);
}

// --- the scaling filter ---

// A smooth picture as a function of continuous coordinates (in source pixels).
double smooth(double u, double v, int channel) {
    const double tau = 2 * std::numbers::pi;
    switch (channel) {
        case 0:
            return 128 + 90 * std::sin(tau * u / 9.0) * std::cos(tau * v / 11.0);
        case 1:
            return 128 + 80 * std::sin(tau * (u + v) / 13.0);
        default:
            return 128 + 70 * std::cos(tau * (u - 0.5 * v) / 10.0);
    }
}

// The picture sampled at pixel centres, w × h pixels of `pitch` source pixels each.
QImage sampled(int w, int h, double pitch) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) * pitch;
            const double v = (y + 0.5) * pitch;
            const auto c = [&](int ch) {
                return std::clamp(int(std::lround(smooth(u, v, ch))), 0, 255);
            };
            image.setPixel(x, y, qRgb(c(0), c(1), c(2)));
        }
    }
    return image;
}

struct ScaleCase {
    const char* name;
    int sourceWidth;  // the PNG is sourceWidth × sourceWidth·2/3
    int pageWidth;    // millimetres = pixels at 25.4 DPI
    double minPsnr;
};

class PhotoDecoderFilter : public ::testing::TestWithParam<ScaleCase> {};

// The export of a PNG photo against the smooth picture itself at the page's pixel centres.
TEST_P(PhotoDecoderFilter, NonJpegPhotoScalesWithACubicFilter) {
    const ScaleCase c = GetParam();
    const int sourceHeight = c.sourceWidth * 2 / 3;
    const int pageHeight = c.pageWidth * 2 / 3;
    const Bytes png = encode(sampled(c.sourceWidth, sourceHeight, 1.0), "png");
    const QImage page = exportPng(*onePhotoPage(c.pageWidth, pageHeight, png, "png"));
    ASSERT_EQ(page.size(), QSize(c.pageWidth, pageHeight));
    const QImage reference = sampled(c.pageWidth, pageHeight, double(c.sourceWidth) / c.pageWidth);
    // The edges depend on how the border is padded, not on the filter.
    const double figure = psnr(page, reference, QRect(8, 8, c.pageWidth - 16, pageHeight - 16));
    RecordProperty("psnr", std::to_string(figure));
    std::printf("%s: PSNR %.2f dB\n", c.name, figure);
    EXPECT_GT(figure, c.minPsnr);
}

// Painted bilinear (cairo GOOD, no enlargement beforehand) these came out at 39.7, 39.3 and
// 39.5 dB; the cubic path gives about 53.8, 53.4 and 51.9 dB.
INSTANTIATE_TEST_SUITE_P(Export, PhotoDecoderFilter,
                         ::testing::Values(ScaleCase{"Enlarged4x", 60, 240, 48},
                                           ScaleCase{"Enlarged1_5x", 120, 180, 48},
                                           ScaleCase{"Reduced0_8", 300, 240, 48}),
                         [](const auto& info) { return std::string(info.param.name); });

// The editor's tiles and the library's cells enlarge their pictures with the same cubic.
TEST(PhotoDecoderFilter, ResizedEnlargesWithTheCubicAndReducesByArea) {
    const QImage small = sampled(60, 40, 1.0);
    const QImage larger = PhotoDecoder::resized(small, QSize(240, 160));
    ASSERT_EQ(larger.size(), QSize(240, 160));
    const QRect inside(8, 8, 224, 144);
    // Qt's smooth enlargement, bilinear, reaches about 39.7 dB here.
    EXPECT_GT(psnr(larger, sampled(240, 160, 0.25), inside), 48.0);

    // Opaque black, opaque white, then transparent: past the white pixel the cubic's negative
    // lobe lowers alpha more than the colour, which must still stay within alpha.
    QImage edge(4, 1, QImage::Format_ARGB32_Premultiplied);
    edge.setPixel(0, 0, qRgba(0, 0, 0, 255));
    edge.setPixel(1, 0, qRgba(255, 255, 255, 255));
    edge.setPixel(2, 0, qRgba(0, 0, 0, 0));
    edge.setPixel(3, 0, qRgba(0, 0, 0, 0));
    const QImage grown = PhotoDecoder::resized(edge, QSize(16, 4));
    ASSERT_EQ(grown.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grown.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(grown.constScanLine(y));
        for (int x = 0; x < grown.width(); ++x) {
            EXPECT_LE(qRed(row[x]), qAlpha(row[x])) << x << "," << y;
            EXPECT_LE(qBlue(row[x]), qAlpha(row[x])) << x << "," << y;
        }
    }
    const QImage reduced = PhotoDecoder::resized(sampled(240, 160, 0.25), QSize(60, 40));
    EXPECT_EQ(reduced.size(), QSize(60, 40));
}

}  // namespace
}  // namespace tilora
