// Measures what importing a pick of large camera photos costs: the import's measuring step against
// decoding every photo at full size, and the import with the face search against the import
// without it, side by side on the same files in one run.
//
//   import_bench [COUNT [MEGAPIXELS]]      defaults: 24 photos of 24 megapixels (6000 x 4000)
//
// Where Debian's python-matplotlib-data is installed, every photo carries a portrait from it,
// enlarged to a third to a half of the photo's height at a different place each time, and the
// bench counts the photos whose focus box holds that face.

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "imaging/face_detector.h"
#include "platform/image_import_service.h"

namespace {

using tilora::Bytes;
using tilora::ImageImportService;

constexpr const char* kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
// Where the face lies in that portrait, in fractions of its width and height.
constexpr double kFaceX = 265.0 / 512;
constexpr double kFaceY = 235.0 / 600;

struct Photo {
    Bytes bytes;
    double faceX = -1;  // the pasted face's centre in fractions of the photo, or -1
    double faceY = -1;
};

// A sky-to-ground gradient, a few soft shapes and sensor-like noise: compresses like a photo, not
// like a flat test card.
Photo syntheticPhoto(int width, int height, std::uint32_t seed, const QImage& portrait) {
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
    Photo photo;
    if (!portrait.isNull()) {
        const int h = int(height * (0.33 + 0.17 * ((seed * 17) % 10) / 9.0));
        const QImage face = portrait.scaledToHeight(h, Qt::SmoothTransformation);
        const int x = int((width - face.width()) * ((seed * 29) % 11) / 10.0);
        const int y = int((height - face.height()) * ((seed * 13) % 5) / 4.0);
        QPainter(&image).drawImage(x, y, face);
        photo.faceX = (x + kFaceX * face.width()) / width;
        photo.faceY = (y + kFaceY * face.height()) / height;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(92);
    if (!writer.write(image)) {
        std::fprintf(stderr, "encoding failed: %s\n", qPrintable(writer.errorString()));
        std::exit(1);
    }
    photo.bytes = Bytes(buffer.data().begin(), buffer.data().end());
    return photo;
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

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 24;
    const double megapixels = argc > 2 ? std::atof(argv[2]) : 24.0;
    const int height = int(std::lround(std::sqrt(megapixels * 1e6 / 1.5)));
    const int width = int(std::lround(height * 1.5));
    const QImage portrait(kPortrait);

    std::printf("making %d JPEGs of %d x %d (%.1f MP)%s...\n", count, width, height,
                width * height / 1e6, portrait.isNull() ? "" : ", each with a face");
    std::vector<Photo> photos;
    std::size_t totalBytes = 0;
    for (int i = 0; i < count; ++i) {
        photos.push_back(syntheticPhoto(width, height, std::uint32_t(i + 1), portrait));
        totalBytes += photos.back().bytes.size();
    }
    std::printf("  %.1f MB of JPEG data\n", totalBytes / 1e6);

    // Rotate the order per photo so caches and clock changes favour none of the three.
    qint64 plainNs = 0, facesNs = 0, fullNs = 0, searchNs = 0;
    double plainCpu = 0, facesCpu = 0;
    int hits = 0, withFocus = 0;
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        const Photo& photo = photos[std::size_t(i)];
        for (int pass = 0; pass < 3; ++pass) {
            switch ((pass + i) % 3) {
                case 0: {
                    const double cpu = cpuSeconds();
                    timer.start();
                    const auto imported =
                        ImageImportService::_importBytes(photo.bytes, "jpg", false);
                    plainNs += timer.nsecsElapsed();
                    plainCpu += cpuSeconds() - cpu;
                    if (!imported || imported->pixelWidth != width || imported->focus) {
                        std::fprintf(stderr, "import gave a wrong result for photo %d\n", i);
                        return 1;
                    }
                    break;
                }
                case 1: {
                    const double cpu = cpuSeconds();
                    timer.start();
                    const auto imported =
                        ImageImportService::_importBytes(photo.bytes, "jpg", true);
                    facesNs += timer.nsecsElapsed();
                    facesCpu += cpuSeconds() - cpu;
                    if (!imported || imported->pixelWidth != width) {
                        std::fprintf(stderr, "import gave a wrong result for photo %d\n", i);
                        return 1;
                    }
                    if (const auto& f = imported->focus) {
                        ++withFocus;
                        if (photo.faceX >= f->left && photo.faceX <= f->right &&
                            photo.faceY >= f->top && photo.faceY <= f->bottom) {
                            ++hits;
                        }
                    }
                    break;
                }
                default: {
                    std::int64_t w = 0, h = 0;
                    timer.start();
                    const bool ok = fullDecode(photo.bytes, w, h);
                    fullNs += timer.nsecsElapsed();
                    if (!ok || w != width || h != height) {
                        std::fprintf(stderr, "full decode failed for photo %d\n", i);
                        return 1;
                    }
                }
            }
        }
        // The search alone, on the reduced picture the import searches.
        const QImage reduced = ImageImportService::_measureBytes(photo.bytes, "jpg", true).picture;
        timer.start();
        (void)tilora::FaceDetector::findFocus(reduced);
        searchNs += timer.nsecsElapsed();
    }
    // A whole pick through the import service, as "Add from device" runs it: each photo's face
    // search beside the next photo's decode. Twice each way, alternating; the faster run counts.
    QTemporaryDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QString("photo%1.jpg").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const Bytes& bytes = photos[std::size_t(i)].bytes;
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        paths.push_back(path.toStdString());
    }
    const auto pick = [&](bool faces) {
        ImageImportService service;
        service.setFindFaces(faces);
        QEventLoop loop;
        std::size_t imported = 0;
        QElapsedTimer clock;
        clock.start();
        service.fromPaths(
            paths,
            [&](std::vector<tilora::PhotoPtr> result) {
                imported = result.size();
                loop.quit();
            },
            [&](const std::string& message) {
                std::fprintf(stderr, "%s\n", message.c_str());
                loop.quit();
            });
        loop.exec();
        if (imported != paths.size()) {
            std::fprintf(stderr, "the pick imported %zu of %zu photos\n", imported, paths.size());
            std::exit(1);
        }
        return clock.nsecsElapsed();
    };
    qint64 pickPlain = INT64_MAX, pickFaces = INT64_MAX;
    for (int round = 0; round < 2; ++round) {
        pickPlain = std::min(pickPlain, pick(false));
        pickFaces = std::min(pickFaces, pick(true));
    }

    const double ratio = double(plainNs) / double(fullNs);
    const double facesRatio = double(facesNs) / double(plainNs);
    std::printf("import without face search:         %8.1f ms total, %6.1f ms per photo\n",
                plainNs / 1e6, plainNs / 1e6 / count);
    std::printf("import with face search:            %8.1f ms total, %6.1f ms per photo\n",
                facesNs / 1e6, facesNs / 1e6 / count);
    std::printf("full decode at full size:           %8.1f ms total, %6.1f ms per photo\n",
                fullNs / 1e6, fullNs / 1e6 / count);
    std::printf("face search alone (reduced copy):   %8.1f ms total, %6.1f ms per photo\n",
                searchNs / 1e6, searchNs / 1e6 / count);
    std::printf("ratio import / full decode: %.3f (goal <= 0.25: %s)\n", ratio,
                ratio <= 0.25 ? "met" : "missed");
    std::printf("one photo at a time, with / without face search: %.3f wall, %.3f processor time\n",
                facesRatio, facesCpu / plainCpu);
    std::printf(
        "a pick of %d through the import service: %.1f ms without, %.1f ms with the face "
        "search: ratio %.3f (goal <= 1.10: %s)\n",
        count, pickPlain / 1e6, pickFaces / 1e6, double(pickFaces) / double(pickPlain),
        double(pickFaces) / double(pickPlain) <= 1.10 ? "met" : "missed");
    if (!portrait.isNull())
        std::printf("faces found: %d of %d photos (%d with a focus box)\n", hits, count, withFocus);
    return 0;
}
