#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "models/collage_photo.h"

namespace tilora {

// Decoded pictures of the photos on screen, one per photo, at the size they are shown. Decoding
// runs on worker threads so painting never waits for a decoder; a photo is decoded again only when
// one of its tiles grows past the picture decoded so far.
//
// The pictures together stay within a byte budget: when a new one arrives, the pictures used
// least recently go first. Photos that left the layout are dropped as soon as the canvas says so
// (retainOnly). The UI thread never waits for a decoder, not even when the cache goes away: a
// worker owns what it reads, and a result nobody asks for any more is simply discarded.
class PhotoImageCache : public QObject {
    Q_OBJECT
  public:
    // Enough for the pictures of a full page on a large screen several times over.
    static constexpr std::int64_t kDefaultBudgetBytes = std::int64_t(512) << 20;

    explicit PhotoImageCache(QObject* parent = nullptr,
                             std::int64_t budgetBytes = kDefaultBudgetBytes);
    ~PhotoImageCache() override;

    // The best picture decoded so far (null while the first decode runs). Starts a decode in the
    // background when the cached picture is smaller than `needed` device pixels.
    QImage image(const PhotoPtr& photo, QSize needed);

    // Forgets every photo not in `keep`, with its picture and any decode still running for it.
    void retainOnly(const std::unordered_set<const CollagePhoto*>& keep);

    void setBudgetBytes(std::int64_t bytes);
    std::int64_t budgetBytes() const { return budgetBytes_; }
    // Bytes of the pictures held now.
    std::int64_t usedBytes() const { return usedBytes_; }
    // Whether a picture (or a decode) is held for this photo.
    bool contains(const CollagePhoto* photo) const;

    // Blocks until every decode started so far has finished and its picture is stored (for
    // benchmarks and tests that need settled pictures; the editor never calls it).
    void waitForPending();

    // Decodes bytes at about `target` pixels (the oriented size), honouring the EXIF orientation,
    // in the screen's colours (ColorTarget::screen).
    // Thread-safe; a null image when the bytes do not decode.
    static QImage decode(const PhotoBytes& bytes, QSize target);

  signals:
    // A picture for this photo arrived; tiles that show it repaint.
    void imageReady(const CollagePhoto* photo);

  private:
    struct Entry;
    void _start(const PhotoPtr& photo, Entry& entry, QSize size);
    void _finished(const CollagePhoto* key, std::uint64_t generation, QImage image);
    void _store(Entry& entry, QImage image);
    void _erase(const CollagePhoto* key);
    void _trim(const CollagePhoto* keep);

    std::unordered_map<const CollagePhoto*, Entry> entries_;
    std::uint64_t nextGeneration_ = 1;
    std::uint64_t clock_ = 0;  // ticks on every use, for least-recently-used order
    std::int64_t budgetBytes_;
    std::int64_t usedBytes_ = 0;
};

}  // namespace tilora
