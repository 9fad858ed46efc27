// How much the photo library's thumbnails cost: decoding a 24-megapixel JPEG for a 320-pixel cell
// (ThumbnailCache::decode) against a full decode followed by a smooth scale.
// Usage: thumbnail_bench [rounds]

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdio>

#include "screens/thumbnail_cache.h"

using namespace tilora;

namespace {

Bytes photo24mp() {
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(30, 120, 200));
    gradient.setColorAt(1, QColor(240, 180, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv((i * 47) % 360, 150, 200));
        painter.drawEllipse((i * 1237) % 6000, (i * 733) % 4000, 150 + i % 200, 120 + i % 170);
    }
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return Bytes(data.begin(), data.end());
}

QImage fullDecode(const Bytes& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QImage image = QImage::fromData(data);
    return image.scaled(427, 320, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QImageReader::setAllocationLimit(1024);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const Bytes bytes = photo24mp();
    std::printf("24-megapixel JPEG: %zu bytes, %d rounds each\n", bytes.size(), rounds);

    QElapsedTimer timer;
    timer.start();
    QSize thumbSize;
    for (int i = 0; i < rounds; ++i)
        thumbSize = ThumbnailCache::decode(bytes, ThumbnailCache::edge).size();
    const double thumbMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

    timer.restart();
    for (int i = 0; i < rounds; ++i)
        fullDecode(bytes);
    const double fullMs = double(timer.nsecsElapsed()) / 1e6 / rounds;

    std::printf("thumbnail decode  %8.1f ms  (%dx%d)\n", thumbMs, thumbSize.width(),
                thumbSize.height());
    std::printf("full decode+scale %8.1f ms\n", fullMs);
    std::printf("ratio full / thumbnail: %.1f\n", fullMs / thumbMs);
    std::printf("100 photos on one core: %.1f s thumbnail, %.1f s full\n", thumbMs / 10,
                fullMs / 10);
    return 0;
}
