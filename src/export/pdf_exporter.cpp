#include "export/pdf_exporter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

#include "export/page_painter.h"
#include "imaging/photo_decoder.h"
#include "project/export_error.h"

namespace tilora {

namespace {

struct StreamTarget {
    const ByteSink* sink;
    std::exception_ptr error;
};

cairo_status_t writeToSink(void* closure, const unsigned char* data, unsigned int length) {
    auto* target = static_cast<StreamTarget*>(closure);
    if (target->error)
        return CAIRO_STATUS_WRITE_ERROR;
    try {
        (*target->sink)(data, length);
    } catch (...) {
        target->error = std::current_exception();
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

std::string pdfFailure(cairo_status_t status) {
    return std::string("PDF-Erzeugung fehlgeschlagen: ") + cairo_status_to_string(status);
}

}  // namespace

void PdfExporter::write(const ExportSnapshot& snapshot, const ByteSink& sink,
                        const ExportOptions& options) {
    const double width = snapshot.widthMm * kPointsPerMm;
    const double height = snapshot.heightMm * kPointsPerMm;
    if (!(width > 0 && height > 0))
        throw ExportError("Die Seite hat keine Fläche.");

    // One image per distinct photo, in tile order; cairo then writes each one once.
    std::unordered_map<std::string, std::unique_ptr<PhotoImage>> images;
    if (snapshot.layout) {
        const auto tiles = snapshot.layout->tiles();
        std::size_t done = 0;
        for (const auto& tile : tiles) {
            ++done;
            if (!tile->photo || images.count(tile->photo->id))
                continue;
            const PhotoProbe probe = PhotoDecoder::probe(*tile->photo);
            images.emplace(tile->photo->id, PhotoDecoder::forPdf(*tile->photo, probe));
            if (options.progress)
                options.progress(0.5 * done / tiles.size());
        }
    }

    StreamTarget target{&sink, nullptr};
    cairo_surface_t* pdf =
        cairo_pdf_surface_create_for_stream(&writeToSink, &target, width, height);
    cairo_status_t status = cairo_surface_status(pdf);
    if (status == CAIRO_STATUS_SUCCESS) {
        cairo_pdf_surface_restrict_to_version(pdf, CAIRO_PDF_VERSION_1_5);
        cairo_t* cr = cairo_create(pdf);
        PagePainter painter(
            snapshot, kPointsPerMm, width, height,
            [&](const CollagePhoto& photo) -> const PhotoImage* {
                const auto it = images.find(photo.id);
                return it == images.end() ? nullptr : it->second.get();
            },
            false);
        try {
            painter.paint(cr);
        } catch (...) {
            cairo_destroy(cr);
            cairo_surface_destroy(pdf);
            throw;
        }
        status = cairo_status(cr);
        cairo_destroy(cr);
        if (status == CAIRO_STATUS_SUCCESS) {
            cairo_surface_finish(pdf);
            status = cairo_surface_status(pdf);
        }
    }
    cairo_surface_destroy(pdf);
    if (target.error)
        std::rethrow_exception(target.error);
    if (status != CAIRO_STATUS_SUCCESS)
        throw ExportError(pdfFailure(status));
    if (options.progress)
        options.progress(1.0);
}

}  // namespace tilora
