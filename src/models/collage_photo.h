#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tilora {

using Bytes = std::vector<std::uint8_t>;

// Where bytes made on demand come from. The layer that reads a file defines its own, so that its
// writer can recognise bytes still stored in that file and copy them as they are stored.
class PhotoBytesOrigin {
  public:
    virtual ~PhotoBytesOrigin() = default;
};

// A photo's encoded bytes, which never change once read. Usually owned; the command line's export
// reads them from the project file only while a decoder needs them instead, so a page of large
// photos is never held in memory at once. Copies share the bytes.
class PhotoBytes {
  public:
    PhotoBytes() = default;
    PhotoBytes(Bytes bytes)  // NOLINT(google-explicit-constructor): owned bytes convert freely
        : owned_(std::make_shared<const Bytes>(std::move(bytes))),
          data_(owned_->data()),
          size_(owned_->size()) {}
    PhotoBytes(std::initializer_list<std::uint8_t> bytes) : PhotoBytes(Bytes(bytes)) {}
    // Bytes made when first read (an entry of a project file) and dropped again by unload(); load
    // throws when they cannot be made (a damaged entry, a file changed since it was opened).
    using Loader = std::function<Bytes()>;
    // Reads the bytes in order without holding them: read(out, max) gives up to max bytes, 0 at
    // the end, and throws on damaged data.
    using Reader = std::function<std::size_t(std::uint8_t* out, std::size_t max)>;
    using ReaderOpener = std::function<Reader()>;
    static PhotoBytes onDemand(std::size_t size, Loader load, ReaderOpener openReader = {},
                               std::shared_ptr<const PhotoBytesOrigin> origin = {}) {
        PhotoBytes b;
        b.lazy_ = std::make_shared<Lazy>();
        b.lazy_->current = Source{std::move(load), std::move(openReader), std::move(origin)};
        b.size_ = size;
        return b;
    }
    // For bytes made on demand that can be read piece by piece: a reader from the start.
    Reader openReader() const {
        if (!lazy_)
            return {};
        ReaderOpener opener = lazy_->source().openReader;
        return opener ? opener() : Reader{};
    }

    // Where bytes made on demand come from, when their maker said; null otherwise.
    std::shared_ptr<const PhotoBytesOrigin> origin() const {
        return lazy_ ? lazy_->source().origin : nullptr;
    }

    // Bytes made on demand are made from now on as other's are, for every copy of these: the same
    // content found in another place (a project file just saved, which the opened one gave way
    // to). Returns false, and changes nothing, when either is not made on demand or the sizes
    // differ. Safe while other threads read the bytes.
    bool readFrom(const PhotoBytes& other) const {
        if (!lazy_ || !other.lazy_ || other.size_ != size_ || other.lazy_ == lazy_)
            return false;
        Source source = other.lazy_->source();
        std::lock_guard lock(lazy_->mutex);
        lazy_->current = std::move(source);
        return true;
    }

    // For bytes made on demand, this makes them (and may throw).
    const std::uint8_t* data() const { return lazy_ ? lazy_->get() : data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size_; }
    // Bytes made on demand are dropped until read again; no pointer from data() may be in use.
    void unload() const {
        if (lazy_)
            lazy_->drop();
    }
    Bytes toVector() const { return Bytes(begin(), end()); }
    // Bytes no one else drops: owned ones as they are; ones made on demand read for the caller
    // alone (or copied from a reading under way), and never kept here. May throw as data() does.
    PhotoBytes detached() const { return lazy_ ? PhotoBytes(lazy_->copy()) : *this; }

    friend bool operator==(const PhotoBytes& a, const PhotoBytes& b) {
        return a.size_ == b.size_ && ((a.data_ == b.data_ && a.lazy_ == b.lazy_) ||
                                      std::equal(a.begin(), a.end(), b.begin()));
    }

  private:
    // How bytes made on demand are made: replaced whole when they move to another place.
    struct Source {
        Loader load;
        ReaderOpener openReader;
        std::shared_ptr<const PhotoBytesOrigin> origin;
    };
    struct Lazy {
        std::mutex mutex;
        Source current;
        std::shared_ptr<const Bytes> bytes;
        Source source() {
            std::lock_guard lock(mutex);
            return current;
        }
        const std::uint8_t* get() {
            std::lock_guard lock(mutex);
            if (!bytes)
                bytes = std::make_shared<const Bytes>(current.load());
            return bytes->data();
        }
        Bytes copy() {
            Loader load;
            {
                std::lock_guard lock(mutex);
                if (bytes)
                    return *bytes;
                load = current.load;
            }
            return load();
        }
        void drop() {
            std::lock_guard lock(mutex);
            bytes.reset();
        }
    };
    std::shared_ptr<Lazy> lazy_;
    std::shared_ptr<const Bytes> owned_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Which part of a photo shows when it covers a tile: the fraction of the overflow cut from the
// left (x) and top (y). 0.5 centres.
struct Alignment {
    double x = 0.5;
    double y = 0.5;
    bool operator==(const Alignment&) const = default;
};

// A part of a photo in fractions of its upright picture's width and height, y downwards.
struct FocusBox {
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;
    bool operator==(const FocusBox&) const = default;

    // The box with its edges inside 0..1 and in order (an edge that is no number takes the
    // picture's edge), so nothing read from a file can point outside the picture.
    FocusBox clamped() const {
        auto edge = [](double v, double fallback) {
            return std::isnan(v) ? fallback : std::clamp(v, 0.0, 1.0);
        };
        FocusBox b{edge(left, 0), edge(top, 0), edge(right, 1), edge(bottom, 1)};
        if (b.right < b.left)
            std::swap(b.left, b.right);
        if (b.bottom < b.top)
            std::swap(b.top, b.bottom);
        return b;
    }
};

// One imported picture. Shared by reference between the library and every tile that shows it;
// only the crop (alignment, zoom, and whether it was set by hand) changes after creation.
struct CollagePhoto {
    // The most a photo is enlarged beyond covering its tile. The editor stops earlier, where the
    // photo's pixels fall to a third of the target resolution; this bound only keeps values from
    // files and scripts sane.
    static constexpr double kMaxZoom = 64.0;

    std::string id;
    PhotoBytes bytes;
    std::string extension;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    Alignment alignment;
    // How much the photo is enlarged beyond covering its tile: 1 covers it exactly.
    double zoom = 1.0;
    // The faces the import found. While the crop is not set by hand, every tile shows the part
    // that keeps this box in view, whatever the tile's shape; without it, the alignment decides.
    std::optional<FocusBox> focus;
    // The user placed the photo in its tile (a drag, a zoom around the pointer): the alignment
    // decides from then on, the focus no longer.
    bool croppedByHand = false;

    // The container entry name that holds the bytes in a project file.
    std::string fileName() const { return "photos/" + id + "." + extension; }
};

using PhotoPtr = std::shared_ptr<CollagePhoto>;

}  // namespace tilora
