#include "screens/thumbnail_cache.h"
#include "services/byte_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThread>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace tilora {

namespace {

// 100 thumbnails of 320 × 320 take about 40 MB; beyond this the oldest are dropped.
constexpr qint64 maxBytesHeld = 192ll * 1024 * 1024;

}  // namespace

ThumbnailCache::ThumbnailCache() {
    // A pool of its own: Qt's raster painting splits large fills and scales over the global pool,
    // so a hundred queued decodes there would hold up every repaint of the UI thread.
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

ThumbnailCache& ThumbnailCache::instance() {
    static ThumbnailCache cache;
    return cache;
}

QString ThumbnailCache::keyOf(const CollagePhoto& photo) {
    return QString::fromStdString(photo.id) + '/' + QString::number(photo.bytes.size());
}

QImage ThumbnailCache::cached(const CollagePhoto& photo) const {
    return images_.value(keyOf(photo));
}

QImage ThumbnailCache::decode(const Bytes& bytes, int edge) {
    QByteArray data = byteView(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    QSize target;
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        // Covering a square does not depend on the orientation, so the stored size serves.
        const double factor =
            std::min(1.0, std::max(double(edge) / size.width(), double(edge) / size.height()));
        target = QSize(std::max(1, int(std::ceil(size.width() * factor))),
                       std::max(1, int(std::ceil(size.height() * factor))));
        // The JPEG reader decodes straight to 1/2, 1/4 or 1/8 of the size when the quality asked
        // for stays below 50: a 24-megapixel photo then costs a fraction of a full decode. Ask for
        // exactly such a size, still at least the target, and scale the rest smoothly below.
        int denominator = 1;
        while (denominator < 8 && factor * denominator * 2 <= 1.0)
            denominator *= 2;
        if (denominator > 1) {
            reader.setQuality(49);
            reader.setScaledSize(QSize(int(std::ceil(double(size.width()) / denominator)),
                                       int(std::ceil(double(size.height()) / denominator))));
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (target.isValid()) {
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = turned ? target.transposed() : target;
        if (image.width() > upright.width() || image.height() > upright.height())
            image = image.scaled(upright, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ThumbnailCache::request(const PhotoPtr& photo, QObject* context,
                             std::function<void(QImage)> ready) {
    if (!photo)
        return;
    const QString key = keyOf(*photo);
    if (auto it = images_.constFind(key); it != images_.constEnd()) {
        ready(*it);
        return;
    }
    auto& waiters = pending_[key];
    waiters.push_back({context, std::move(ready)});
    if (waiters.size() > 1)
        return;  // already being decoded
    QtConcurrent::run(&pool_, [photo] {
        return decode(photo->bytes, edge);
    }).then(QCoreApplication::instance(), [this, key](QImage image) {
        _store(key, image);
        const std::vector<Waiter> waiting = pending_.take(key);
        for (const Waiter& waiter : waiting) {
            if (waiter.context)
                waiter.ready(image);
        }
    });
}

void ThumbnailCache::_store(const QString& key, const QImage& image) {
    if (images_.contains(key))
        return;
    images_.insert(key, image);
    order_.push_back(key);
    bytesHeld_ += image.sizeInBytes();
    while (bytesHeld_ > maxBytesHeld && order_.size() > 1) {
        bytesHeld_ -= images_.take(order_.front()).sizeInBytes();
        order_.erase(order_.begin());
    }
}

}  // namespace tilora
