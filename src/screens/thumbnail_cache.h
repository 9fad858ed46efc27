#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "models/collage_photo.h"

class QObject;

namespace tilora {

// Small decoded copies of library photos. Decoding runs on the background pool through the photo
// decoder at the size the grid needs (JPEG decodes straight to a fraction of its size), and each
// result is kept, so scrolling back and reopening the library cost nothing.
class ThumbnailCache {
  public:
    // Longest needed edge in device pixels: 160-pixel cells on a display with ratio 2.
    static constexpr int edge = 320;

    static ThumbnailCache& instance();

    // The cached thumbnail, or a null image while it is not decoded yet.
    QImage cached(const CollagePhoto& photo) const;
    // Calls ready on the UI thread once the thumbnail exists (at once when cached), unless
    // context is gone by then. A photo that does not decode yields a null image.
    void request(const PhotoPtr& photo, QObject* context, std::function<void(QImage)> ready);

    // Decodes bytes so the image covers an edge × edge square (never larger than the original),
    // turned upright by its orientation tag, in the screen's colours (ColorTarget::screen).
    static QImage decode(const PhotoBytes& bytes, int edge);

  private:
    ThumbnailCache();

    struct Waiter {
        QPointer<QObject> context;
        std::function<void(QImage)> ready;
    };
    static QString keyOf(const CollagePhoto& photo);
    void _store(const QString& key, const QImage& image);

    QHash<QString, QImage> images_;
    std::vector<QString> order_;  // oldest first, for eviction
    qint64 bytesHeld_ = 0;
    QHash<QString, std::vector<Waiter>> pending_;
};

}  // namespace tilora
