// One divider-drag update of the editor — moveDivider plus a synchronous repaint of the whole
// page at 1280 x 720 — with 30 tiles showing 24-MP photos against the same layout with 30 empty
// tiles. Run offscreen: QT_QPA_PLATFORM=offscreen ./bench_editor_drag [updates]
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "models/collage_model.h"
#include "services/layout_generator.h"
#include "widgets/collage_canvas.h"
#include "widgets/photo_image_cache.h"
#include "widgets/tile_hit_registry.h"

using namespace tilora;

namespace {

Bytes photoJpeg(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor::fromHsv((seed * 40) % 360, 140, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 40 + 120) % 360, 180, 90));
    painter.fillRect(image.rect(), g);
    painter.setBrush(QColor::fromHsv((seed * 40 + 200) % 360, 200, 220));
    painter.drawEllipse(QPointF(width * 0.4, height * 0.4), width * 0.15, width * 0.15);
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return Bytes(data.begin(), data.end());
}

struct Page {
    Page(std::shared_ptr<CollageModel> m) : model(std::move(m)) {
        window.resize(1280, 720);
        canvas = new CollageCanvas(model, &registry, {}, &window);
        const QRectF page = CollageCanvas::pageBox(QRectF(24, 24, 1280 - 48, 720 - 48),
                                                   model->format().aspectRatio());
        canvas->setGeometry(page.toRect());
        window.show();
    }
    void settle() {
        // Let every photo decode at its shown size before measuring.
        for (int i = 0; i < 50; ++i) {
            canvas->repaint();
            canvas->imageCache()->waitForPending();
            QCoreApplication::processEvents();
        }
    }
    double update(double delta) {
        auto root = std::static_pointer_cast<LinearNode>(model->layout());
        QElapsedTimer timer;
        timer.start();
        model->moveDivider(root, 0, delta);
        canvas->repaint();
        return double(timer.nsecsElapsed()) / 1e6;
    }

    QWidget window;
    TileHitRegistry registry;
    std::shared_ptr<CollageModel> model;
    CollageCanvas* canvas;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int updates = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

    std::printf("encoding 24-MP photos...\n");
    std::vector<Bytes> sources;
    for (int i = 0; i < 3; ++i)
        sources.push_back(photoJpeg(6000, 4000, i));

    PaperFormat format = PaperFormatRegistry::predefined()[3];  // A3
    format = format.withOrientation(PageOrientation::landscape);
    auto withPhotos = std::make_shared<CollageModel>(format);
    for (int i = 0; i < 30; ++i) {
        auto photo = std::make_shared<CollagePhoto>();
        photo->id = "p" + std::to_string(i);
        photo->bytes = sources[std::size_t(i) % sources.size()];
        photo->extension = "jpg";
        photo->pixelWidth = 6000;
        photo->pixelHeight = 4000;
        withPhotos->addPhotos({photo});
    }
    withPhotos->replaceLayout(LayoutGenerator::generate(withPhotos->photos()));
    auto empty = std::make_shared<CollageModel>(format);
    LayoutNodePtr blankTree = withPhotos->layout()->deepCopy();
    for (const auto& tile : blankTree->tiles())
        tile->photo = nullptr;
    empty->applyProjectData(
        ProjectData{format, blankTree, {}, BorderClassRegistry::withDefault(), 300});

    Page photos(withPhotos);
    Page blank(empty);
    std::printf("decoding at shown size...\n");
    photos.settle();
    blank.settle();

    // A drag as the mouse reports it: about 2 px per update, first one way and then back, so
    // tiles keep growing and shrinking. The cases are interleaved so both see the same load.
    std::vector<double> photoTimes, emptyTimes;
    for (int i = 0; i < updates; ++i) {
        const double delta = (i < updates / 2 ? 1 : -1) * 0.002;
        photoTimes.push_back(photos.update(delta));
        emptyTimes.push_back(blank.update(delta));
    }
    const double p = median(photoTimes);
    const double e = median(emptyTimes);
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return sum / double(v.size());
    };
    std::printf("divider-drag update, whole page repainted (%d updates each, median):\n", updates);
    std::printf("  30 tiles with 24-MP photos: %.3f ms\n", p);
    std::printf("  30 empty tiles:             %.3f ms\n", e);
    std::printf("  ratio photo / empty:        %.2f (goal <= 1.50)\n", p / e);
    std::printf("  mean: %.3f ms vs %.3f ms, ratio %.2f\n", mean(photoTimes), mean(emptyTimes),
                mean(photoTimes) / mean(emptyTimes));
    return 0;
}
