// Photos with an Exif orientation other than 1 and sides that are no multiple of 8, exported at
// every reduction the JPEG decoder offers: the picture must sit on the page where the full-size
// picture, turned upright, puts it. The last block column or row of such a photo is partly
// beyond its edge; once turned it may be the first one upright.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "export/export_service.h"
#include "export/page_painter.h"
#include "models/collage_model.h"
#include "models/crop_geometry.h"
#include "models/paper_format.h"
#include "support/model_setup.h"

using namespace tilora;

namespace {

Bytes jpegOf(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);  // no chroma subsampling, little loss
    EXPECT_TRUE(writer.write(image));
    return Bytes(data.begin(), data.end());
}

// The Exif block of a single orientation tag, put right after the start of image.
Bytes withOrientation(const Bytes& jpeg, int orientation) {
    // APP1 of 34 bytes: "Exif", a little-endian TIFF header, one IFD entry, no next IFD.
    Bytes app1 = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0};
    const Bytes entry = {1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0};  // one entry: Orientation, SHORT, 1
    app1.insert(app1.end(), entry.begin(), entry.end());
    app1.push_back(static_cast<std::uint8_t>(orientation));
    app1.insert(app1.end(), 7, 0);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Smooth waves of several lengths in each channel: where the picture lands shows to a pixel.
QImage waves(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y,
                           qRgb(128 + 100 * std::sin(x / 7.0 + y / 29.0),
                                128 + 100 * std::sin(y / 6.0 - x / 31.0),
                                128 + 90 * std::sin((x + y) / 11.0)));
        }
    }
    return image;
}

// Sums of each channel over every rectangle from the origin, for box means in constant time.
class BoxMeans {
  public:
    explicit BoxMeans(const QImage& image)
        : w_(image.width()), h_(image.height()), sums_(3 * (w_ + 1) * (h_ + 1), 0.0) {
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) {
                const QRgb p = image.pixel(x, y);
                const int v[3] = {qRed(p), qGreen(p), qBlue(p)};
                for (int c = 0; c < 3; ++c) {
                    at(c, x + 1, y + 1) = v[c] + at(c, x, y + 1) + at(c, x + 1, y) - at(c, x, y);
                }
            }
        }
    }
    // Channel c's mean over [x0, x1) × [y0, y1), rounded to whole pixels and kept inside.
    double mean(int c, double x0, double y0, double x1, double y1) const {
        const int a = std::clamp(static_cast<int>(std::lround(x0)), 0, w_ - 1);
        const int b = std::clamp(static_cast<int>(std::lround(y0)), 0, h_ - 1);
        const int e = std::clamp(static_cast<int>(std::lround(x1)), a + 1, w_);
        const int f = std::clamp(static_cast<int>(std::lround(y1)), b + 1, h_);
        return (sum(c, e, f) - sum(c, a, f) - sum(c, e, b) + sum(c, a, b)) / ((e - a) * (f - b));
    }

  private:
    double& at(int c, int x, int y) { return sums_[(c * (h_ + 1) + y) * (w_ + 1) + x]; }
    double sum(int c, int x, int y) const { return sums_[(c * (h_ + 1) + y) * (w_ + 1) + x]; }
    int w_, h_;
    std::vector<double> sums_;
};

struct Turn {
    int orientation;
    int num;  // the reduction, num/8
};

class TurnedJpeg : public ::testing::TestWithParam<Turn> {};

TEST_P(TurnedJpeg, ReducedExportSitsWhereTheFullPictureDoes) {
    const auto [orientation, num] = GetParam();
    // Sides one past a multiple of 8: the last block column and row hold a single pixel.
    auto photo = std::make_shared<CollagePhoto>();
    photo->id = "turned";
    photo->extension = "jpg";
    photo->bytes = withOrientation(jpegOf(waves(401, 281)), orientation);
    QByteArray raw(reinterpret_cast<const char*>(photo->bytes.data()),
                   static_cast<qsizetype>(photo->bytes.size()));
    QBuffer buffer(&raw);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage truth = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(truth.size(), orientation >= 5 ? QSize(281, 401) : QSize(401, 281));
    photo->pixelWidth = truth.width();
    photo->pixelHeight = truth.height();

    // One tile over a page a little under num/8 of the picture's size (at 25.4 DPI a millimetre
    // is a pixel): the export decodes the photo at num/8.
    const double scale = (num - 0.5) / 8;
    const int pw = static_cast<int>(truth.width() * scale);
    const int ph = static_cast<int>(truth.height() * scale);
    CollageModel model(PaperFormatRegistry::custom(pw, ph));
    tilora::testing::setDocument(model, [&](ProjectData& d) {
        d.photos = {photo};
        d.layout = std::make_shared<TileNode>("t", photo);
    });
    model.borderClasses().find("default")->width = 0;
    const Bytes png = ExportService().exportNow(model, ExportFormat::png, 25.4);
    const QImage page = QImage::fromData(png.data(), static_cast<int>(png.size()))
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(pw, ph));

    // Each page pixel against the mean of the full picture over its footprint, moved by d full
    // pixels along one axis: the best d is where the page put the picture.
    const RectF crop = CropGeometry::visibleRect(truth.width(), truth.height(), pw, ph, Framing{});
    const double step = crop.width() / pw;  // full pixels per page pixel
    const BoxMeans full(truth);
    const auto error = [&](double dx, double dy) {
        double total = 0;
        for (int y = 2; y < ph - 2; ++y) {
            for (int x = 2; x < pw - 2; ++x) {
                const double x0 = crop.left + x * step + dx, y0 = crop.top + y * step + dy;
                const QRgb p = page.pixel(x, y);
                const int v[3] = {qRed(p), qGreen(p), qBlue(p)};
                for (int c = 0; c < 3; ++c)
                    total += std::abs(v[c] - full.mean(c, x0, y0, x0 + step, y0 + step));
            }
        }
        return total;
    };
    const int reach = 8 / num + 2;
    int bestX = 0, bestY = 0;
    double leastX = error(0, 0), leastY = leastX;
    for (int d = -reach; d <= reach; ++d) {
        if (const double e = error(d, 0); e < leastX) {
            leastX = e;
            bestX = d;
        }
        if (const double e = error(0, d); e < leastY) {
            leastY = e;
            bestY = d;
        }
    }
    EXPECT_LE(std::abs(bestX), 1) << "picture moved across by " << bestX << " pixels";
    EXPECT_LE(std::abs(bestY), 1) << "picture moved down by " << bestY << " pixels";
}

std::vector<Turn> everyTurnAndReduction() {
    std::vector<Turn> turns;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (int num = 1; num <= 7; ++num)
            turns.push_back({orientation, num});
    }
    return turns;
}

INSTANTIATE_TEST_SUITE_P(ExportGeometry, TurnedJpeg, ::testing::ValuesIn(everyTurnAndReduction()),
                         [](const ::testing::TestParamInfo<Turn>& info) {
                             return "Orientation" + std::to_string(info.param.orientation) + "At" +
                                    std::to_string(info.param.num) + "Eighths";
                         });

}  // namespace
