#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <memory>
#include <unordered_map>

#include "models/collage_photo.h"

namespace tilora {

// Decoded pictures of the photos on screen, one per photo, at the size they are shown. Decoding
// runs on worker threads so painting never waits for a decoder; a photo is decoded again only when
// one of its tiles grows past the picture decoded so far.
class PhotoImageCache : public QObject {
    Q_OBJECT
  public:
    explicit PhotoImageCache(QObject* parent = nullptr);
    ~PhotoImageCache() override;

    // The best picture decoded so far (null while the first decode runs). Starts a decode in the
    // background when the cached picture is smaller than `needed` device pixels.
    QImage image(const PhotoPtr& photo, QSize needed);

    // Blocks until every decode started so far has finished and its picture is stored (for
    // benchmarks and tests that need settled pictures).
    void waitForPending();

    // Decodes bytes at about `target` pixels (the oriented size), honouring the EXIF orientation.
    // Thread-safe; a null image when the bytes do not decode.
    static QImage decode(const Bytes& bytes, QSize target);

  signals:
    // A picture for this photo arrived; tiles that show it repaint.
    void imageReady(const CollagePhoto* photo);

  private:
    struct Entry;
    void _start(const PhotoPtr& photo, Entry& entry, QSize size);
    void _finished(const CollagePhoto* key, std::uint64_t generation, QImage image);

    std::unordered_map<const CollagePhoto*, Entry> entries_;
    std::uint64_t nextGeneration_ = 1;
};

}  // namespace tilora
