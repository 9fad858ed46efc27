/*
 * Takes a snapshot of the model on the calling thread and passes it to the PDF or the raster
 * exporter, which send encoded bytes to a sink. All three export methods meet in run; two of them
 * go through collect, which gathers the pieces into one buffer. Only exportAsync leaves the
 * calling thread, and its worker reads the snapshot and not the model.
 */
#include "export/export_service.h"
#include "platform/background_pool.h"

#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <new>

#include "export/export_snapshot.h"
#include "export/pdf_exporter.h"
#include "export/raster_exporter.h"
#include "project/export_error.h"

namespace tilora {

namespace {

// The resolution reaches only the raster exporter. Running out of memory becomes an ExportError,
// so callers get a message they can show.
void run(const ExportSnapshot& snapshot, ExportFormat format, double dpi, const ByteSink& sink,
         const ExportOptions& options) {
    try {
        if (format == ExportFormat::pdf) {
            PdfExporter::write(snapshot, sink, options);
        } else {
            RasterExporter::write(snapshot, format, dpi, sink, options);
        }
    } catch (const std::bad_alloc&) {
        throw ExportError("Nicht genug Arbeitsspeicher für den Export.");
    }
}

// If run throws, the buffer is destroyed on the way out, so a caller gets the whole file or an
// exception.
Bytes collect(const ExportSnapshot& snapshot, ExportFormat format, double dpi,
              const ExportOptions& options) {
    Bytes out;
    run(
        snapshot, format, dpi,
        [&out](const std::uint8_t* data, std::size_t size) {
            out.insert(out.end(), data, data + size);
        },
        options);
    return out;
}

}  // namespace

QFuture<Bytes> ExportService::exportAsync(const CollageModel& model, ExportFormat format,
                                          double dpi, const ColorTarget& color,
                                          bool forDevice) const {
    // QPromise can only be moved; the shared pointer makes the task copyable and keeps the promise
    // alive until the worker is done.
    auto promise = std::make_shared<QPromise<Bytes>>();
    QFuture<Bytes> future = promise->future();
    promise->start();
    // Must be taken before the task starts, while the model still belongs to this thread.
    ExportSnapshot snapshot = ExportSnapshot::of(model);
    ExportOptions options;
    options.color = color;
    options.forDevice = forDevice;
    backgroundPool().start([promise, snapshot, format, dpi, options] {
        try {
            promise->addResult(collect(snapshot, format, dpi, options));
        } catch (...) {
            // The exception is kept in the future and thrown again to whoever asks for the result.
            // finish follows in both cases, or a waiting caller would never wake.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

Bytes ExportService::exportNow(const CollageModel& model, ExportFormat format, double dpi,
                               const std::function<void(double)>& progress,
                               const ColorTarget& color) const {
    ExportOptions options;
    options.progress = progress;
    options.color = color;
    return collect(ExportSnapshot::of(model), format, dpi, options);
}

void ExportService::exportTo(const CollageModel& model, ExportFormat format, double dpi,
                             const ByteSink& sink, const ExportOptions& options) const {
    // The temporary snapshot lives until run returns, so the exporters may refer to it throughout.
    run(ExportSnapshot::of(model), format, dpi, sink, options);
}

const char* ExportService::extensionFor(ExportFormat format) {
    switch (format) {
        case ExportFormat::png:
            return "png";
        case ExportFormat::jpeg:
            return "jpg";
        case ExportFormat::pdf:
            return "pdf";
    }
    return "png";
}

}  // namespace tilora
