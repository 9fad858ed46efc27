// Measures what importing a pick of large camera photos costs: the import's measuring step against
// decoding every photo at full size, side by side on the same files in one run.
//
//   import_bench [COUNT [MEGAPIXELS]]      defaults: 24 photos of 24 megapixels (6000 x 4000)

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/image_import_service.h"

namespace {

using tilora::Bytes;
using tilora::ImageImportService;

// A sky-to-ground gradient, a few soft shapes and sensor-like noise: compresses like a photo, not
// like a flat test card.
Bytes syntheticPhoto(int width, int height, std::uint32_t seed) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = seed * 2654435761u + 1;
    const double cx = width * (0.3 + 0.4 * ((seed * 37) % 100) / 100.0);
    const double cy = height * (0.3 + 0.4 * ((seed * 61) % 100) / 100.0);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state % 17) - 8;
            const double u = double(x) / width;
            const double d = std::hypot(x - cx, y - cy) / width;
            const double blob = std::max(0.0, 1.0 - d * 4) * 90;
            const double wave = 25 * std::sin(u * 9 + seed) * std::cos(v * 7);
            const int r = std::clamp(int(60 + 150 * v + blob + wave) + noise, 0, 255);
            const int g = std::clamp(int(90 + 100 * u + wave * 0.5) + noise, 0, 255);
            const int b = std::clamp(int(200 - 120 * v + blob * 0.3) + noise, 0, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(92);
    if (!writer.write(image)) {
        std::fprintf(stderr, "encoding failed: %s\n", qPrintable(writer.errorString()));
        std::exit(1);
    }
    return Bytes(data.begin(), data.end());
}

// What measuring by a full decode costs: the whole frame decoded upright, then dropped.
bool fullDecode(const Bytes& bytes, std::int64_t& width, std::int64_t& height) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    width = image.width();
    height = image.height();
    return !image.isNull();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 24;
    const double megapixels = argc > 2 ? std::atof(argv[2]) : 24.0;
    const int height = int(std::lround(std::sqrt(megapixels * 1e6 / 1.5)));
    const int width = int(std::lround(height * 1.5));

    std::printf("making %d JPEGs of %d x %d (%.1f MP)...\n", count, width, height,
                width * height / 1e6);
    std::vector<Bytes> photos;
    std::size_t totalBytes = 0;
    for (int i = 0; i < count; ++i) {
        photos.push_back(syntheticPhoto(width, height, std::uint32_t(i + 1)));
        totalBytes += photos.back().size();
    }
    std::printf("  %.1f MB of JPEG data\n", totalBytes / 1e6);

    // Alternate the order per photo so caches and clock changes favour neither side.
    qint64 importNs = 0;
    qint64 fullNs = 0;
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        const Bytes& bytes = photos[std::size_t(i)];
        for (int pass = 0; pass < 2; ++pass) {
            const bool importFirst = (i % 2) == 0;
            if ((pass == 0) == importFirst) {
                timer.start();
                const auto photo = ImageImportService::_importBytes(bytes, "jpg");
                importNs += timer.nsecsElapsed();
                if (!photo || photo->pixelWidth != width || photo->pixelHeight != height) {
                    std::fprintf(stderr, "import gave a wrong result for photo %d\n", i);
                    return 1;
                }
            } else {
                std::int64_t w = 0;
                std::int64_t h = 0;
                timer.start();
                const bool ok = fullDecode(bytes, w, h);
                fullNs += timer.nsecsElapsed();
                if (!ok || w != width || h != height) {
                    std::fprintf(stderr, "full decode failed for photo %d\n", i);
                    return 1;
                }
            }
        }
    }
    const double ratio = double(importNs) / double(fullNs);
    std::printf("import (measure + prove decodable): %8.1f ms total, %6.1f ms per photo\n",
                importNs / 1e6, importNs / 1e6 / count);
    std::printf("full decode at full size:           %8.1f ms total, %6.1f ms per photo\n",
                fullNs / 1e6, fullNs / 1e6 / count);
    std::printf("ratio import / full decode: %.3f (goal <= 0.25: %s)\n", ratio,
                ratio <= 0.25 ? "met" : "missed");
    return 0;
}
