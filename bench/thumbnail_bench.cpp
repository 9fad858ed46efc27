// How much the photo library's thumbnails cost: decoding a 24-megapixel JPEG for a 320-pixel cell
// (ThumbnailCache::decode) against a full decode followed by a smooth scale.
// Usage: thumbnail_bench [rounds]

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "models/collage_model.h"
#include "screens/photo_import_screen.h"
#include "screens/photo_thumb.h"
#include "screens/thumbnail_cache.h"
#include "widgets/controls/navigator.h"

using namespace tilora;

namespace {

// Draws a gradient with 400 overlapping ellipses, so the encoder gets edges and varied colour
// instead of one flat area, then compresses it at quality 90 into memory. Nothing is random, so
// each run draws the same picture.
Bytes photo24mp() {
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor(30, 120, 200));
    gradient.setColorAt(1, QColor(240, 180, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor::fromHsv((i * 47) % 360, 150, 200));
        // The remainders keep each ellipse's top left corner on the page while scattering it: i =
        // 5 gives x = 6185 % 6000 = 185 and y = 3665, with a size of 155 by 125.
        painter.drawEllipse((i * 1237) % 6000, (i * 733) % 4000, 150 + i % 200, 120 + i % 170);
    }
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return Bytes(data.begin(), data.end());
}

// The baseline: every pixel is decoded first and only then scaled down. The copy into a QByteArray
// is part of the measured time.
QImage fullDecode(const Bytes& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QImage image = QImage::fromData(data);
    return image.scaled(427, 320, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The limit is in megabytes. The decoded picture takes 6000 * 4000 * 4 bytes, about 92 MB, so
    // the full decode stays well below it.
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
    // Milliseconds per photo times 100 photos, divided by 1000 for seconds, is a division by 10:
    // 25 ms each makes 2.5 s.
    std::printf("100 photos on one core: %.1f s thumbnail, %.1f s full\n", thumbMs / 10,
                fullMs / 10);

    // The library with 100 such photos: how long the UI thread is busy opening it, and the longest
    // pause of the event loop while the thumbnails decode in the background.
    auto model = std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[4]);
    // All entries hold the same JPEG but have ids of their own, "p-bench-0" to "p-bench-99".
    for (int i = 0; i < 100; ++i) {
        auto photo = std::make_shared<CollagePhoto>();
        photo->id = "p-bench-" + std::to_string(i);
        photo->bytes = bytes;
        photo->extension = "jpg";
        photo->pixelWidth = 6000;
        photo->pixelHeight = 4000;
        model->addPhotos({photo});
    }
    QMainWindow window;
    auto* navigator = new Navigator;
    window.setCentralWidget(navigator);
    window.resize(1280, 720);
    window.show();
    timer.restart();
    PhotoImportScreen::openLibrary(navigator, model);
    // Grabbing renders the page at once, so the time covers its first painting and not just its
    // construction.
    navigator->top()->grab();
    const double openMs = double(timer.nsecsElapsed()) / 1e6;

    QElapsedTimer tick;
    double longestPause = 0;
    int ticks = 0;
    QTimer heartbeat;
    // Runs on the UI thread, so a tick comes late whenever that thread is busy. The gap includes
    // the 10 ms interval itself: an idle loop already shows about 10 ms, and a 50 ms block shows
    // 50 or more.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        ++ticks;
        longestPause = std::max(longestPause, double(tick.nsecsElapsed()) / 1e6);
        tick.restart();
    });
    heartbeat.start(10);
    tick.start();
    timer.restart();
    // Collected once, before the loop runs; only the thumbnails that exist now are waited for.
    const auto thumbs = navigator->top()->findChildren<PhotoThumb*>();
    auto allDecoded = [&] {
        for (PhotoThumb* thumb : thumbs)
            if (!thumb->hasImage())
                return false;
        return true;
    };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (allDecoded())
            loop.quit();
    });
    // Completion is noticed at the next poll, so the decode time can read up to about 20 ms too
    // long.
    poll.start(20);
    loop.exec();
    const double decodeAllMs = double(timer.nsecsElapsed()) / 1e6;
    // Scrolling through the whole grid once, painting every step, with every thumbnail present.
    auto* scroll = navigator->top()->findChild<QScrollArea*>("photoScroll");
    timer.restart();
    int steps = 0;
    // Repainting is synchronous, so each step is drawn without returning to the event loop. A
    // maximum of 100 gives y = 0, 40 and 80, three frames; a page that needs no scrolling still
    // gives one.
    for (int y = 0; y <= scroll->verticalScrollBar()->maximum(); y += 40, ++steps) {
        scroll->verticalScrollBar()->setValue(y);
        scroll->viewport()->repaint();
    }
    const double frameMs = double(timer.nsecsElapsed()) / 1e6 / std::max(1, steps);
    std::printf("library of 100 photos: opened and drawn in %.1f ms on the UI thread\n", openMs);
    std::printf("all thumbnails decoded after %.1f s, longest event-loop pause %.1f ms\n",
                decodeAllMs / 1000, longestPause);
    std::printf("(%d heartbeats)\n", ticks);
    std::printf("scrolling: %.1f ms per frame over %d frames\n", frameMs, steps);
    return 0;
}
