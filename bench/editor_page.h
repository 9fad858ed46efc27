/*
 * Encodes synthetic JPEG photos, fills a model with them and times a divider move together with
 * its synchronous repaint. A benchmark encodes its sources once, hands them to photoCollage, wraps
 * the resulting model in a Page and calls settle before the first update, so that decoding stays
 * out of the measured time. The Page and its canvas work on the same shared model, so a change
 * made through the model is what the next repaint shows.
 */
#pragma once

// The editor's page as the benchmarks drive it: a canvas in a window of 1280 x 720 over a model,
// and the photos they fill it with.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "layout/layout_generator.h"
#include "models/collage_model.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/photo_image_cache.h"
#include "widgets/editor/tile_hit_registry.h"

namespace tilora::bench {

// The seed turns the hues by 40 degrees: seeds 0, 1 and 2 start the gradient at hue 0, 40 and 80,
// and seed 9 comes back to 0.
inline Bytes photoJpeg(int width, int height, int seed) {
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
    // Runs a fixed 50 rounds without testing whether anything is still pending.
    void settle() {
        // Let every photo decode at its shown size before measuring.
        for (int i = 0; i < 50; ++i) {
            canvas->repaint();
            canvas->imageCache()->waitForPending();
            QCoreApplication::processEvents();
        }
    }
    // Returns milliseconds. The root must be a LinearNode, since the static cast does not check
    // it, and repaint() paints at once instead of queueing, which puts the painting inside the
    // timed span.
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

// Sorts its own copy, so the caller's order stays. Needs at least one value; an even count gives
// the upper middle one: 1, 2, 3, 4 gives 3.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A model on the given format with count photos (6000 x 4000, three sources shared) laid out at
// random.
inline std::shared_ptr<CollageModel> photoCollage(const PaperFormat& format, int count,
                                                  const std::vector<Bytes>& sources) {
    // Sources are dealt in turn and must not be empty: 30 photos over three sources use each ten
    // times.
    auto model = std::make_shared<CollageModel>(format);
    for (int i = 0; i < count; ++i) {
        auto photo = std::make_shared<CollagePhoto>();
        photo->id = "p" + std::to_string(i);
        photo->bytes = sources[std::size_t(i) % sources.size()];
        photo->extension = "jpg";
        photo->pixelWidth = 6000;
        photo->pixelHeight = 4000;
        model->addPhotos({photo});
    }
    model->replaceLayout(LayoutGenerator::generate(model->photos()));
    model->markSaved(model->revision());
    return model;
}

}  // namespace tilora::bench
