#include "export/raster_exporter.h"

#include <cairo.h>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/jpeg_writer.h"
#include "export/page_painter.h"
#include "export/png_writer.h"
#include "imaging/photo_decoder.h"
#include "imaging/photo_rows.h"
#include "imaging/tile_resampler.h"
#include "models/crop_geometry.h"
#include "project/export_error.h"
#include "project/memory_budget.h"

namespace tilora {

namespace {

constexpr int kMaxSide = 32767;                           // cairo's limit for a surface side
constexpr std::uint64_t kBandBytes = 4ull * 1024 * 1024;  // per band buffer

struct Surface {
    cairo_surface_t* surface = nullptr;
    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    Surface(Surface&& other) noexcept : surface(std::exchange(other.surface, nullptr)) {}
    Surface& operator=(Surface&& other) noexcept {
        reset(std::exchange(other.surface, nullptr));
        return *this;
    }
    ~Surface() { reset(); }
    void reset(cairo_surface_t* next = nullptr) {
        if (surface)
            cairo_surface_destroy(surface);
        surface = next;
    }
};

// Runs work(i) for every index on up to the machine's cores; rethrows the first failure. Threads
// of its own rather than the background pool: the export itself runs on that pool, and a task
// that waits for further tasks of its own pool can wait for ever once every worker does the same.
template <typename Work>
void parallelFor(std::size_t count, Work work) {
    if (count == 0)
        return;
    const std::size_t threads =
        std::min<std::size_t>(count, std::max(1, QThread::idealThreadCount()));
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(count);
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(run);
    run();
    for (auto& t : pool)
        t.join();
    for (auto& e : errors) {
        if (e)
            std::rethrow_exception(e);
    }
}

}  // namespace

std::pair<int, int> RasterExporter::pageSize(double widthMm, double heightMm, double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0) {
        throw ExportError("Ungültige Auflösung: " + std::to_string(dpi) + " DPI.");
    }
    const double k = dpi / 25.4;
    // std::round rounds halves away from zero.
    const double w = std::round(widthMm * k);
    const double h = std::round(heightMm * k);
    if (!(w >= 1 && h >= 1))
        throw ExportError("Die Seite hat bei dieser Auflösung keine Pixel.");
    if (w > kMaxSide || h > kMaxSide) {
        throw ExportError("Seite zu groß für den Export: " + std::to_string(std::llround(w)) +
                          " × " + std::to_string(std::llround(h)) + " Pixel (höchstens " +
                          std::to_string(kMaxSide) + " je Seite).");
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

namespace {

// One tile that shows a photo, resampled band by band into its own pixels.
struct TilePlan {
    const CollagePhoto* photo = nullptr;
    std::size_t photoIndex = 0;
    RectF rect;
    int top = 0;  // page rows the tile touches
    int bottom = 0;
    std::unique_ptr<TileResampler> resampler;
    std::vector<std::uint8_t> pixels;  // the current band's rows of the tile
    Surface surface;
    int surfaceTop = 0;
};

struct PhotoSource {
    const CollagePhoto* photo = nullptr;
    PhotoProbe probe;
    double minScale = 0;  // of the full picture, the most any of its tiles needs
    int top = 0;          // page rows its tiles touch
    int bottom = 0;
    std::vector<std::size_t> tiles;
    std::unique_ptr<RowSource> rows;
    bool released = false;
};

bool plainJpeg(const PhotoProbe& probe) {
    return probe.jpeg && (probe.jpegComponents == 1 || probe.jpegComponents == 3);
}

// The smallest num/8 reduction libjpeg can decode that still has the pixels the tiles need.
int jpegScaleFor(double minScale) {
    for (int num = 1; num < 8; ++num) {
        if (num / 8.0 >= minScale)
            return num;
    }
    return 8;
}

// Opens a photo's rows and fits its tiles' resamplers to them.
void openSource(PhotoSource& source, std::vector<TilePlan>& tiles, int width, int height,
                const ExportSnapshot& snapshot, const ColorTarget& color) {
    const CollagePhoto& photo = *source.photo;
    const PhotoProbe& probe = source.probe;
    auto fit = [&](double scaleX, double scaleY, int w, int h,
                   photorows::Origin origin = photorows::Origin{}) {
        SourceSpan span;
        for (std::size_t i : source.tiles) {
            TilePlan& tile = tiles[i];
            RectF crop = CropGeometry::visibleRect(probe.orientedWidth(), probe.orientedHeight(),
                                                   tile.rect.width(), tile.rect.height(),
                                                   snapshot.framingOf(photo));
            // In the scaled picture's own frame, which may start before the full picture does.
            crop = RectF{crop.left - origin.x, crop.top - origin.y, crop.right - origin.x,
                         crop.bottom - origin.y};
            tile.resampler = std::make_unique<TileResampler>(tile.rect, crop, scaleX, scaleY, w, h,
                                                             width, height);
            span.unite(tile.resampler->span());
        }
        return span;
    };
    if (plainJpeg(probe)) {
        const int num = jpegScaleFor(source.minScale);
        const auto size = photorows::jpegScaled(probe.width, probe.height, probe.orientation, num);
        const SourceSpan span =
            fit(num / 8.0, num / 8.0, size.width, size.height,
                photorows::jpegOrigin(probe.width, probe.height, probe.orientation, num));
        if (span.empty())
            return;
        // One tile and rows in page order: decoded as the bands pass. Otherwise the part the
        // tiles show is decoded at once, and kept until its last tile is done.
        if (source.tiles.size() == 1 && photorows::streams(probe.orientation)) {
            source.rows = photorows::streamJpeg(photo, probe.width, probe.height, probe.orientation,
                                                num, span, color);
        } else {
            source.rows = photorows::bufferJpeg(photo, probe.width, probe.height, probe.orientation,
                                                num, span, color);
        }
        return;
    }
    // Other formats and CMYK: decoded whole and upright, reduced to what the tiles need.
    source.rows = photorows::fromImage(PhotoDecoder::decode(photo, probe, source.minScale, color),
                                       probe.orientedWidth(), probe.orientedHeight());
    fit(source.rows->scaleX(), source.rows->scaleY(), source.rows->width(), source.rows->height());
}

}  // namespace

void RasterExporter::write(const ExportSnapshot& snapshot, ExportFormat format, double dpi,
                           const ByteSink& sink, const ExportOptions& options) {
    // Plain variables rather than a structured binding: the lambdas below capture them, which
    // clang accepts only from version 16 on (the fuzz build uses clang 14).
    const std::pair<int, int> size = pageSize(snapshot.widthMm, snapshot.heightMm, dpi);
    const int width = size.first;
    const int height = size.second;
    const double k = dpi / 25.4;

    // Plan the photos: which rows show them and how many pixels the largest tile needs.
    std::vector<PhotoSource> sources;
    std::vector<TilePlan> tiles;
    std::unordered_map<const CollagePhoto*, std::size_t> sourceOf;
    {
        PagePainter layout(snapshot, k, width, height, {}, true);
        for (const auto& placed : layout.placeTiles()) {
            const CollagePhoto* photo = placed.tile->photo.get();
            if (!photo)
                continue;
            auto [it, added] = sourceOf.emplace(photo, sources.size());
            if (added) {
                sources.emplace_back();
                sources.back().photo = photo;
                // Every photo is checked up front, so an unreadable one fails before any work.
                sources.back().probe = PhotoDecoder::probe(*photo);
                // Bytes that are made on demand come back when the photo's band arrives.
                photo->bytes.unload();
            }
            PhotoSource& source = sources[it->second];
            const RectF& r = placed.rect;
            const int top = std::clamp(static_cast<int>(std::floor(r.top)), 0, height);
            const int bottom = std::clamp(static_cast<int>(std::ceil(r.bottom)), 0, height);
            if (!(r.width() > 0 && r.height() > 0) || bottom <= top || std::ceil(r.right) <= 0 ||
                std::floor(r.left) >= width) {
                continue;
            }
            source.top = source.tiles.empty() ? top : std::min(source.top, top);
            source.bottom = std::max(source.bottom, bottom);
            // A zoomed photo shows fewer of its pixels larger: its tile needs more of them.
            const RectF crop = CropGeometry::visibleRect(source.probe.orientedWidth(),
                                                         source.probe.orientedHeight(), r.width(),
                                                         r.height(), snapshot.framingOf(*photo));
            if (crop.width() > 0 && crop.height() > 0) {
                source.minScale = std::max(source.minScale, std::max(r.width() / crop.width(),
                                                                     r.height() / crop.height()));
            }
            source.tiles.push_back(tiles.size());
            tiles.emplace_back();
            TilePlan& tile = tiles.back();
            tile.photo = photo;
            tile.photoIndex = it->second;
            tile.rect = r;
            tile.top = top;
            tile.bottom = bottom;
        }
    }
    for (auto& source : sources)
        source.minScale = std::isfinite(source.minScale) ? std::min(source.minScale, 1.0) : 1.0;

    // At least 16 rows a band, unless the page has fewer.
    const std::uint64_t rowsInBudget = kBandBytes / (static_cast<std::uint64_t>(width) * 4);
    const int bandRows = static_cast<int>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(rowsInBudget, 16), static_cast<std::uint64_t>(height)));
    MemoryBudget::ensure(3 * MemoryBudget::imageBytes(width, bandRows), "die Seite");

    const bool opaque = (snapshot.borderClasses.defaultClass().color >> 24) == 0xFF;
    const ColorProfilePtr profile = options.color.profileOrSrgb();
    std::unique_ptr<RowEncoder> encoder;
    if (format == ExportFormat::jpeg) {
        encoder = std::make_unique<JpegWriter>(width, height, opaque, sink, dpi, profile);
    } else {
        encoder = std::make_unique<PngWriter>(width, height, !opaque, sink, dpi, profile);
    }

    PagePainter painter(snapshot, k, width, height, {}, true);
    if (ColorTransformPtr fills =
            ColorTransform::get(ColorProfile::srgb(), PixelLayout::bgra, profile, PixelLayout::bgra,
                                options.color.intent);
        fills && !fills->isIdentity()) {
        painter.setFillTransform(std::move(fills));
    }
    painter.setResampled([&](const CollagePhoto& photo, const RectF& rect) {
        const auto it = sourceOf.find(&photo);
        if (it == sourceOf.end())
            return PagePainter::Resampled{};
        for (std::size_t i : sources[it->second].tiles) {
            const TilePlan& tile = tiles[i];
            if (tile.rect == rect && tile.surface.surface && tile.resampler)
                return PagePainter::Resampled{tile.surface.surface, tile.resampler->left(),
                                              tile.surfaceTop};
        }
        return PagePainter::Resampled{};
    });

    Surface bands[2];
    for (auto& band : bands) {
        band.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, bandRows);
        if (cairo_surface_status(band.surface) != CAIRO_STATUS_SUCCESS) {
            throw ExportError(std::string("Seite konnte nicht angelegt werden: ") +
                              cairo_status_to_string(cairo_surface_status(band.surface)));
        }
    }
    // Declared after the bands: destroyed (and so waited for) before them.
    std::future<void> encoding;

    int index = 0;
    for (int y0 = 0; y0 < height; y0 += bandRows, ++index) {
        const int y1 = std::min(height, y0 + bandRows);

        std::vector<PhotoSource*> due;
        for (auto& source : sources) {
            if (!source.tiles.empty() && !source.rows && !source.released && source.top < y1 &&
                source.bottom > y0) {
                due.push_back(&source);
            }
        }
        for (PhotoSource* source : due) {
            if (options.onDecode)
                options.onDecode(source->photo->id);
        }
        parallelFor(due.size(), [&](std::size_t i) {
            openSource(*due[i], tiles, width, height, snapshot, options.color);
        });

        // Every tile in this band resamples its rows; tiles of one streamed photo never share it.
        std::vector<TilePlan*> active;
        for (auto& tile : tiles) {
            if (tile.resampler && sources[tile.photoIndex].rows && tile.top < y1 &&
                tile.bottom > y0 && tile.resampler->right() > tile.resampler->left()) {
                active.push_back(&tile);
            }
        }
        parallelFor(active.size(), [&](std::size_t i) {
            TilePlan& tile = *active[i];
            RowSource& rows = *sources[tile.photoIndex].rows;
            const int top = std::max(y0, tile.resampler->top());
            const int bottom = std::min(y1, tile.resampler->bottom());
            const int w = tile.resampler->right() - tile.resampler->left();
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
            tile.pixels.resize(static_cast<std::size_t>(stride) * (bottom - top));
            tile.resampler->render(rows, top, bottom, tile.pixels.data(),
                                   static_cast<std::size_t>(stride), rows.alpha());
            tile.surface.reset(cairo_image_surface_create_for_data(
                tile.pixels.data(), rows.alpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w,
                bottom - top, stride));
            tile.surfaceTop = top;
        });

        cairo_surface_t* target = bands[index % 2].surface;
        cairo_surface_flush(target);
        std::memset(cairo_image_surface_get_data(target), 0,
                    static_cast<std::size_t>(cairo_image_surface_get_stride(target)) * bandRows);
        cairo_surface_mark_dirty(target);
        cairo_t* cr = cairo_create(target);
        cairo_rectangle(cr, 0, 0, width, y1 - y0);
        cairo_clip(cr);
        cairo_translate(cr, 0, -y0);
        try {
            painter.paint(cr);
        } catch (...) {
            cairo_destroy(cr);
            throw;
        }
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        if (status != CAIRO_STATUS_SUCCESS) {
            throw ExportError(std::string("Seite konnte nicht gezeichnet werden: ") +
                              cairo_status_to_string(status));
        }

        for (auto& tile : tiles) {
            if (tile.bottom <= y1 && tile.resampler) {
                tile.resampler.reset();
                tile.surface.reset();
                std::vector<std::uint8_t>().swap(tile.pixels);
            }
        }
        for (auto& source : sources) {
            if (source.rows && source.bottom <= y1) {
                source.rows.reset();
                source.photo->bytes.unload();
                source.released = true;
            }
        }

        if (encoding.valid())
            encoding.get();
        const std::uint8_t* rows = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        const int count = y1 - y0;
        RowEncoder* enc = encoder.get();
        encoding = std::async(std::launch::async,
                              [enc, rows, stride, count] { enc->writeRows(rows, stride, count); });
        if (options.progress)
            options.progress(0.98 * y1 / height);
    }
    if (encoding.valid())
        encoding.get();
    encoder->finish();
    if (options.progress)
        options.progress(1.0);
}

}  // namespace tilora
