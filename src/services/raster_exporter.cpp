/*
 * Renders a page to PNG or JPEG in horizontal bands, so that memory for the page itself stays at
 * two band buffers instead of the full picture. A first pass places the tiles, probes their photos
 * and notes which rows show each photo and at what scale. The band loop then decodes photos when
 * their first row comes up, paints, drops those that are finished and hands the rows to the
 * encoder. Encoding runs on a second thread while the next band is painted, so the two buffers
 * alternate.
 */
#include "services/raster_exporter.h"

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
#include <vector>

#include "services/export_error.h"
#include "services/jpeg_writer.h"
#include "services/memory_budget.h"
#include "services/page_painter.h"
#include "services/photo_decoder.h"
#include "services/png_writer.h"

namespace tilora {

namespace {

constexpr int kMaxSide = 32767;                           // cairo's limit for a surface side
constexpr std::uint64_t kBandBytes = 8ull * 1024 * 1024;  // per band buffer
// Rows around a tile in which the resampling filter may still reach the photo.
constexpr double kFilterMargin = 2.0;

// One per distinct photo object, however many tiles show it. The pointer is borrowed from the
// snapshot, which must outlive the export.
struct PhotoPlan {
    const CollagePhoto* photo = nullptr;
    PhotoProbe probe;
    double minScale = 0;  // of the full picture, the most any of its tiles needs
    double top = 0;       // first and past-last page row that shows it
    double bottom = 0;
    bool drawn = false;  // has at least one tile with an area
    std::unique_ptr<PhotoImage> image;
    // Set together with the reset of image, so an empty image means "not decoded yet" only while
    // this is false.
    bool released = false;
};

// Owns its surface, so a throw from the export still frees it. It must not be copied: both copies
// would destroy the same surface.
struct Surface {
    cairo_surface_t* surface = nullptr;
    ~Surface() {
        if (surface)
            cairo_surface_destroy(surface);
    }
};

// Runs work(i) for every index on up to the machine's cores; rethrows the first failure.
template <typename Work>
void parallelFor(std::size_t count, Work work) {
    if (count == 0)
        return;
    // The calling thread is one of the workers: 3 items on 8 cores use 3 threads, of which 2 are
    // new.
    const std::size_t threads =
        std::min<std::size_t>(count, std::max(1, QThread::idealThreadCount()));
    std::atomic<std::size_t> next{0};
    // One slot per index, each written by a single thread, so no lock is needed. Scanning them
    // after the joins makes "first" mean the lowest index, not the earliest in time.
    std::vector<std::exception_ptr> errors(count);
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            // An exception leaving a std::thread would end the program, so it is kept for the
            // caller; the other indices still run.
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

// At 300 DPI a page of 210 × 297 mm gives 2480.3 × 3507.9, rounded to 2480 × 3508 pixels.
std::pair<int, int> RasterExporter::pageSize(double widthMm, double heightMm, double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0) {
        throw ExportError("Ungültige Auflösung: " + std::to_string(dpi) + " DPI.");
    }
    const double k = dpi / 25.4;
    // std::round rounds halves away from zero.
    const double w = std::round(widthMm * k);
    const double h = std::round(heightMm * k);
    // Written as a negation so that NaN fails too. The casts to int below happen only once both
    // bounds are checked.
    if (!(w >= 1 && h >= 1))
        throw ExportError("Die Seite hat bei dieser Auflösung keine Pixel.");
    if (w > kMaxSide || h > kMaxSide) {
        throw ExportError("Seite zu groß für den Export: " + std::to_string(std::llround(w)) +
                          " × " + std::to_string(std::llround(h)) + " Pixel (höchstens " +
                          std::to_string(kMaxSide) + " je Seite).");
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

void RasterExporter::write(const ExportSnapshot& snapshot, ExportFormat format, double dpi,
                           const ByteSink& sink, const ExportOptions& options) {
    const auto [width, height] = pageSize(snapshot.widthMm, snapshot.heightMm, dpi);
    const double k = dpi / 25.4;

    // Plan the photos: which rows show them and how many pixels the largest tile needs.
    std::vector<PhotoPlan> plans;
    // Holds indices, not pointers, because plans may move its elements while it grows.
    std::unordered_map<const CollagePhoto*, std::size_t> planOf;
    {
        // Used only to place tiles, so it gets no image source.
        PagePainter layout(snapshot, k, width, height, {}, true);
        for (const auto& placed : layout.placeTiles()) {
            const CollagePhoto* photo = placed.tile->photo.get();
            if (!photo)
                continue;
            auto [it, added] = planOf.emplace(photo, plans.size());
            if (added) {
                plans.emplace_back();
                plans.back().photo = photo;
                // Every photo is checked up front, so an unreadable one fails before any work.
                plans.back().probe = PhotoDecoder::probe(*photo);
            }
            PhotoPlan& plan = plans[it->second];
            const RectF& r = placed.rect;
            // A tile without area leaves its photo probed but not drawn; if no other tile shows
            // the photo, it is never decoded.
            if (!(r.width() > 0 && r.height() > 0))
                continue;
            // Rounds outwards before adding the margin: a tile from 100.4 to 200.2 covers rows 98
            // to 203, cut to the page.
            const double top = std::max(0.0, std::floor(r.top) - kFilterMargin);
            const double bottom = std::min<double>(height, std::ceil(r.bottom) + kFilterMargin);
            // The first tile sets the range outright, since the initial top of 0 would otherwise
            // win every min.
            if (!plan.drawn) {
                plan.top = top;
                plan.bottom = bottom;
            } else {
                plan.top = std::min(plan.top, top);
                plan.bottom = std::max(plan.bottom, bottom);
            }
            plan.drawn = true;
            // The largest need decides: with tiles needing 0.2 and 0.6, the photo is decoded once,
            // for 0.6.
            plan.minScale =
                std::max(plan.minScale,
                         PagePainter::coverScale(r.width(), r.height(), plan.probe.orientedWidth(),
                                                 plan.probe.orientedHeight()));
        }
    }

    // At 4 bytes per pixel a page 4000 pixels wide gets 8388608 / 16000 = 524 rows per band; a
    // page 300 rows high then fits into one.
    const int bandRows = static_cast<int>(
        std::clamp<std::uint64_t>(kBandBytes / (static_cast<std::uint64_t>(width) * 4), 16,
                                  static_cast<std::uint64_t>(height)));
    MemoryBudget::ensure(2 * MemoryBudget::imageBytes(width, bandRows), "die Seite");

    const bool opaque = (snapshot.borderClasses.defaultClass().color >> 24) == 0xFF;
    std::unique_ptr<RowEncoder> encoder;
    if (format == ExportFormat::jpeg) {
        encoder = std::make_unique<JpegWriter>(width, height, opaque, sink);
    } else {
        encoder = std::make_unique<PngWriter>(width, height, !opaque, sink);
    }

    // Looks images up while painting, so each band sees what the loop below has decoded by then; a
    // photo not decoded yet gives nullptr.
    PagePainter painter(
        snapshot, k, width, height,
        [&](const CollagePhoto& photo) -> const PhotoImage* {
            const auto it = planOf.find(&photo);
            return it == planOf.end() ? nullptr : plans[it->second].image.get();
        },
        true);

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

        std::vector<PhotoPlan*> due;
        for (auto& plan : plans) {
            // Both ranges exclude their end row. With bands of 100 rows, a photo on rows 98 to 203
            // is decoded for the first band, kept for the second and released after the third.
            if (plan.drawn && !plan.image && !plan.released && plan.top < y1 && plan.bottom > y0) {
                due.push_back(&plan);
            }
        }
        // Called here, one after another on the caller's thread, so the callback need not cope
        // with the decoding threads.
        for (PhotoPlan* plan : due) {
            if (options.onDecode)
                options.onDecode(plan->photo->id);
        }
        parallelFor(due.size(), [&](std::size_t i) {
            due[i]->image = PhotoDecoder::decode(*due[i]->photo, due[i]->probe, due[i]->minScale);
        });

        // The encoder may still be reading the previous band, which is in the other buffer; the
        // one taken here was finished with during the previous round.
        cairo_surface_t* target = bands[index % 2].surface;
        // cairo requires a flush before its pixels are touched directly and mark_dirty afterwards.
        // The clearing removes rows left from two bands ago.
        cairo_surface_flush(target);
        std::memset(cairo_image_surface_get_data(target), 0,
                    static_cast<std::size_t>(cairo_image_surface_get_stride(target)) * bandRows);
        cairo_surface_mark_dirty(target);
        cairo_t* cr = cairo_create(target);
        // The last band may be shorter than the buffer, so drawing is clipped to its rows; the
        // shift puts page row y0 at buffer row 0.
        cairo_rectangle(cr, 0, 0, width, y1 - y0);
        cairo_clip(cr);
        cairo_translate(cr, 0, -y0);
        try {
            painter.paint(cr);
        } catch (...) {
            cairo_destroy(cr);
            throw;
        }
        // cairo keeps the first error in the context, so one check after painting is enough, but
        // it must come before the destroy.
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        if (status != CAIRO_STATUS_SUCCESS) {
            throw ExportError(std::string("Seite konnte nicht gezeichnet werden: ") +
                              cairo_status_to_string(status));
        }

        for (auto& plan : plans) {
            if (plan.image && plan.bottom <= y1) {
                plan.image.reset();
                plan.released = true;
            }
        }

        // Waits for the previous band, so rows reach the encoder in order and from one thread at a
        // time; get() also rethrows an encoding error here.
        if (encoding.valid())
            encoding.get();
        const std::uint8_t* rows = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        const int count = y1 - y0;
        RowEncoder* enc = encoder.get();
        encoding = std::async(std::launch::async,
                              [enc, rows, stride, count] { enc->writeRows(rows, stride, count); });
        // Reports painted rows while their encoding may still run, hence at most 0.98 until
        // finish() has returned.
        if (options.progress)
            options.progress(0.98 * y1 / height);
    }
    // The last band must be written completely before finish() may use the same encoder.
    if (encoding.valid())
        encoding.get();
    encoder->finish();
    if (options.progress)
        options.progress(1.0);
}

}  // namespace tilora
