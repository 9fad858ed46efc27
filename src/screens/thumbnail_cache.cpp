/*
 * Makes small images from encoded photo bytes and keeps them in memory, up to a byte limit. A
 * request is answered at once when its key is held; otherwise it joins the waiters for that key,
 * and the first of them starts the one background decode. The result comes back on the application
 * object's thread, where it is stored and then handed to the waiters. The maps have no lock, so
 * lookups and requests belong on that thread; the decoding touches none of them.
 */
#include "screens/thumbnail_cache.h"
#include "imaging/photo_decoder.h"
#include "platform/background_pool.h"

#include <QCoreApplication>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace tilora {

namespace {

// 100 thumbnails of 320 × 320 take about 40 MB; beyond this the oldest are dropped.
constexpr qint64 maxBytesHeld = 192ll * 1024 * 1024;

}  // namespace

ThumbnailCache::ThumbnailCache() = default;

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

QImage ThumbnailCache::decode(const PhotoBytes& stored, int edge) {
    // A photo still in the opened project file is read for this thumbnail alone.
    PhotoBytes bytes;
    try {
        bytes = stored.detached();
    } catch (const std::exception&) {
        return {};
    }
    const std::optional<PhotoProbe> probe = PhotoDecoder::probeBytes(bytes);
    if (!probe)
        return {};
    // Covering a square does not depend on the orientation, so either axis order serves.
    const double factor = std::min(
        1.0, std::max(double(edge) / double(probe->width), double(edge) / double(probe->height)));
    // Rounding up keeps the image from falling short of the square: 1280 × 640 with edge 320 gives
    // factor 0.5 and a target of 640 × 320.
    const QSize target(std::max(1, int(std::ceil(probe->orientedWidth() * factor))),
                       std::max(1, int(std::ceil(probe->orientedHeight() * factor))));
    QImage image = PhotoDecoder::decodeImage(bytes, *probe, target, ColorTarget::screen());
    if (image.isNull())
        return {};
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
    QtConcurrent::task([photo] { return decode(photo->bytes, edge); })
        .onThreadPool(backgroundPool())
        .withPriority(kBackgroundWorkPriority)
        .spawn()
        .then(QCoreApplication::instance(), [this, key](QImage image) {
            // Stored before the waiters are called, so one that requests the same photo again is
            // answered from the cache. A null image is stored too, which keeps a failed photo from
            // being decoded on each request.
            _store(key, image);
            const std::vector<Waiter> waiting = pending_.take(key);
            for (const Waiter& waiter : waiting) {
                if (waiter.context)
                    waiter.ready(image);
            }
        });
}

void ThumbnailCache::_store(const QString& key, const QImage& image) {
    // A second insert would count the bytes twice and list the key twice in order_.
    if (images_.contains(key))
        return;
    images_.insert(key, image);
    order_.push_back(key);
    bytesHeld_ += image.sizeInBytes();
    // The newest image stays even if it exceeds the limit alone. Lookups don't change the order,
    // so age counts from storing, not from last use.
    while (bytesHeld_ > maxBytesHeld && order_.size() > 1) {
        bytesHeld_ -= images_.take(order_.front()).sizeInBytes();
        order_.erase(order_.begin());
    }
}

}  // namespace tilora
