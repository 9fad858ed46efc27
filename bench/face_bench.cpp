// The face search on photos at hand: per photo the faces found, the focus box and the time the
// search took on the reduced copy the import searches, to judge the detector by eye.
//
//   face_bench [--marked DIR] PHOTO...
//
// With --marked, a copy of each reduced photo with the faces (red) and the focus box (green) drawn
// on it is written into DIR.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/face_detector.h"
#include "imaging/photo_decoder.h"

using tilora::FaceDetector;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString marked;
    std::vector<QString> photos;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--marked" && i + 1 < argc)
            marked = QString::fromLocal8Bit(argv[++i]);
        else
            photos.push_back(arg);
    }
    if (photos.empty()) {
        std::fprintf(stderr, "usage: face_bench [--marked DIR] PHOTO...\n");
        return 2;
    }
    double totalMs = 0;
    for (const QString& path : photos) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("%s: cannot read\n", qPrintable(path));
            continue;
        }
        const QByteArray data = file.readAll();
        const tilora::ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(data.data()),
                                     static_cast<std::size_t>(data.size()));
        const auto probe = tilora::PhotoDecoder::probeBytes(bytes);
        if (!probe) {
            std::printf("%s: no image\n", qPrintable(path));
            continue;
        }
        // The copy the import searches: at least kSearchSide along the long side.
        const double longSide = std::max(probe->orientedWidth(), probe->orientedHeight());
        const double factor =
            std::min(1.0, std::max(1.0 / 8, FaceDetector::kSearchSide / longSide));
        const QImage reduced = tilora::PhotoDecoder::decodeImage(
            bytes,
            QSize(int(probe->orientedWidth() * factor), int(probe->orientedHeight() * factor)));
        // Best of three, so the first run's making of the detector does not count.
        double best = 1e300;
        std::vector<tilora::RectF> faces;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            faces = FaceDetector::detect(reduced);
            best = std::min(best, timer.nsecsElapsed() / 1e6);
        }
        totalMs += best;
        const auto focus = FaceDetector::focusOf(faces, reduced.width(), reduced.height());
        std::printf("%-44s %5.0fx%-5.0f searched at %4dx%-4d %2zu faces %6.1f ms",
                    qPrintable(QFileInfo(path).fileName()), probe->orientedWidth(),
                    probe->orientedHeight(), reduced.width(), reduced.height(), faces.size(), best);
        if (focus)
            std::printf("  focus [%.3f %.3f %.3f %.3f]", focus->left, focus->top, focus->right,
                        focus->bottom);
        std::printf("\n");
        if (!marked.isEmpty()) {
            QImage copy = reduced.convertToFormat(QImage::Format_RGB32);
            QPainter painter(&copy);
            painter.setPen(QPen(Qt::red, 2));
            for (const auto& f : faces)
                painter.drawRect(QRectF(f.left, f.top, f.width(), f.height()));
            if (focus) {
                painter.setPen(QPen(Qt::green, 2));
                painter.drawRect(QRectF(focus->left * copy.width(), focus->top * copy.height(),
                                        (focus->right - focus->left) * copy.width(),
                                        (focus->bottom - focus->top) * copy.height()));
            }
            painter.end();
            copy.save(marked + "/" + QFileInfo(path).completeBaseName() + ".png");
        }
    }
    std::printf("search time: %.1f ms per photo\n", totalMs / photos.size());
    return 0;
}
