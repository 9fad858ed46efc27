#include "widgets/editor/photo_image_cache.h"
#include "imaging/photo_decoder.h"
#include "platform/background_pool.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <vector>

namespace tilora {

namespace {

// Room above the size asked for, so a tile that grows a little during a drag does not send the
// photo back to the decoder.
constexpr double kHeadroom = 1.25;

double neededFactor(const CollagePhoto& photo, QSize needed) {
    if (photo.pixelWidth <= 0 || photo.pixelHeight <= 0)
        return 1.0;
    const double f = std::max(double(needed.width()) / double(photo.pixelWidth),
                              double(needed.height()) / double(photo.pixelHeight));
    return std::min(f, 1.0);
}

}  // namespace

struct PhotoImageCache::Entry {
    std::weak_ptr<CollagePhoto> photo;
    QImage image;
    std::int64_t bytes = 0;  // of image, as counted in usedBytes_
    double factor = 0;       // of the stored picture, relative to the photo's pixel size
    bool hasResult = false;
    std::uint64_t lastUse = 0;
    double pendingFactor = 0;
    std::uint64_t pendingGeneration = 0;
    QFuture<QImage> pending;
};

PhotoImageCache::PhotoImageCache(QObject* parent, std::int64_t budgetBytes)
    : QObject(parent), budgetBytes_(budgetBytes) {}

// Nothing to wait for: each worker holds its own reference to the photo it decodes, and its
// watcher, a child of this object, goes with it, so a late result reaches nobody.
PhotoImageCache::~PhotoImageCache() = default;

QImage PhotoImageCache::image(const PhotoPtr& photo, QSize needed) {
    if (!photo || needed.isEmpty())
        return {};
    Entry& entry = entries_[photo.get()];
    if (entry.photo.lock() != photo) {
        // A new photo at the address of one that is gone; a decode still running for the old one
        // no longer matches the generation and is discarded when it ends.
        usedBytes_ -= entry.bytes;
        entry = Entry{};
        entry.photo = photo;
    }
    entry.lastUse = ++clock_;
    const double want = neededFactor(*photo, needed);
    const bool covered = entry.hasResult && want <= entry.factor + 1e-9;
    const bool coming = entry.pendingGeneration && want <= entry.pendingFactor + 1e-9;
    if (!covered && !coming) {
        const double factor = std::min(1.0, want * kHeadroom);
        const QSize size(std::max(1, int(std::ceil(double(photo->pixelWidth) * factor))),
                         std::max(1, int(std::ceil(double(photo->pixelHeight) * factor))));
        entry.pendingFactor = factor;
        _start(photo, entry, size);
    }
    return entry.image;
}

void PhotoImageCache::retainOnly(const std::unordered_set<const CollagePhoto*>& keep) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto next = std::next(it);
        if (!keep.count(it->first) || it->second.photo.expired())
            _erase(it->first);
        it = next;
    }
}

bool PhotoImageCache::contains(const CollagePhoto* photo) const {
    return entries_.count(photo) != 0;
}

void PhotoImageCache::setBudgetBytes(std::int64_t bytes) {
    budgetBytes_ = bytes;
    _trim(nullptr);
}

void PhotoImageCache::_start(const PhotoPtr& photo, Entry& entry, QSize size) {
    const std::uint64_t generation = nextGeneration_++;
    entry.pendingGeneration = generation;
    entry.pending =
        QtConcurrent::run(&backgroundPool(), [photo, size] { return decode(photo->bytes, size); });
    auto* watcher = new QFutureWatcher<QImage>(this);
    const CollagePhoto* key = photo.get();
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, generation] {
        watcher->deleteLater();
        _finished(key, generation, watcher->result());
    });
    watcher->setFuture(entry.pending);
}

void PhotoImageCache::_finished(const CollagePhoto* key, std::uint64_t generation, QImage image) {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.pendingGeneration != generation)
        return;
    Entry& entry = it->second;
    entry.pendingGeneration = 0;
    entry.pending = QFuture<QImage>();
    if (entry.photo.expired()) {
        _erase(key);
        return;
    }
    // A smaller picture never replaces a larger one (decodes may finish out of order).
    if (!entry.hasResult || entry.pendingFactor >= entry.factor) {
        _store(entry, std::move(image));
        entry.factor = entry.pendingFactor;
        entry.hasResult = true;
        _trim(key);
    }
    emit imageReady(key);
}

void PhotoImageCache::_store(Entry& entry, QImage image) {
    usedBytes_ -= entry.bytes;
    entry.image = std::move(image);
    entry.bytes = entry.image.isNull() ? 0 : std::int64_t(entry.image.sizeInBytes());
    usedBytes_ += entry.bytes;
}

void PhotoImageCache::_erase(const CollagePhoto* key) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return;
    usedBytes_ -= it->second.bytes;
    entries_.erase(it);
}

void PhotoImageCache::_trim(const CollagePhoto* keep) {
    if (usedBytes_ <= budgetBytes_)
        return;
    std::vector<std::pair<std::uint64_t, const CollagePhoto*>> order;
    for (const auto& [key, entry] : entries_) {
        if (entry.bytes > 0 && key != keep)
            order.emplace_back(entry.lastUse, key);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [lastUse, key] : order) {
        if (usedBytes_ <= budgetBytes_)
            break;
        auto it = entries_.find(key);
        if (it->second.pendingGeneration) {
            // A larger picture is on its way; only the stored one goes.
            _store(it->second, QImage());
            it->second.hasResult = false;
            it->second.factor = 0;
        } else {
            _erase(key);
        }
    }
}

void PhotoImageCache::waitForPending() {
    std::vector<std::pair<const CollagePhoto*, std::uint64_t>> pending;
    for (auto& [key, entry] : entries_) {
        if (entry.pendingGeneration)
            pending.emplace_back(key, entry.pendingGeneration);
    }
    for (const auto& [key, generation] : pending) {
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.pendingGeneration != generation)
            continue;
        QFuture<QImage> future = it->second.pending;
        future.waitForFinished();
        _finished(key, generation, future.result());
    }
}

QImage PhotoImageCache::decode(const PhotoBytes& stored, QSize target) {
    // A photo still in the opened project file is read for this decode alone; a damaged entry
    // shows as a picture that did not decode.
    PhotoBytes bytes;
    try {
        bytes = stored.detached();
    } catch (const std::exception&) {
        return {};
    }
    // Through the monitor's profile where the desktop gives one, else as sRGB.
    return PhotoDecoder::decodeImage(bytes, target, ColorTarget::screen());
}

}  // namespace tilora
