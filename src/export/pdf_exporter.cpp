#include "export/pdf_exporter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>

#include "export/page_painter.h"
#include "export/pdf_color_tagger.h"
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

    // Photos read from a project file on demand are let go again once the PDF is written (or has
    // failed), so an editor that exported holds no more than before.
    struct LetGo {
        const ExportSnapshot& snapshot;
        ~LetGo() {
            if (!snapshot.layout)
                return;
            for (const auto& tile : snapshot.layout->tiles()) {
                if (tile->photo)
                    tile->photo->bytes.unload();
            }
        }
    } letGo{snapshot};

    // One image per distinct photo, in tile order; cairo then writes each one once.
    std::unordered_map<std::string, std::unique_ptr<PhotoImage>> images;
    // The JPEGs that pass through unchanged and the profiles their bytes are in.
    std::vector<PdfColorTagger::PassedJpeg> passed;
    const bool passJpegs = !options.forDevice;
    if (snapshot.layout) {
        const auto tiles = snapshot.layout->tiles();
        std::size_t done = 0;
        for (const auto& tile : tiles) {
            ++done;
            if (!tile->photo || images.count(tile->photo->id))
                continue;
            const PhotoProbe probe = PhotoDecoder::probe(*tile->photo);
            images.emplace(tile->photo->id,
                           PhotoDecoder::forPdf(*tile->photo, probe, options.color, passJpegs));
            if (passJpegs && PhotoDecoder::pdfTakesJpegBytes(probe)) {
                ColorProfilePtr profile = probe.profile;
                // Untagged CMYK means the press profile the raster export assumes, too.
                if (!profile && probe.jpegComponents == 4)
                    profile = ColorProfile::defaultPress();
                if (profile)
                    passed.push_back({tile->photo->bytes, profile});
            }
            if (options.progress)
                options.progress(0.45 * done / tiles.size());
        }
    }

    // cairo's file is finished in memory, then read back to declare its colours.
    Bytes written;
    const ByteSink collect = [&written](const std::uint8_t* data, std::size_t size) {
        written.insert(written.end(), data, data + size);
    };
    StreamTarget target{&collect, nullptr};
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
        if (options.forDevice) {
            painter.setFillTransform(ColorTransform::get(ColorProfile::srgb(), PixelLayout::bgra,
                                                         options.color.profileOrSrgb(),
                                                         PixelLayout::bgra, options.color.intent));
        }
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
    images.clear();
    if (options.progress)
        options.progress(0.9);
        // Decoded photos are in the export's space; for a device, that space is what DeviceRGB
        // means and the images stay DeviceRGB.
#if TILORA_PDF_COLOR_TAGS
    const ColorProfilePtr space = options.color.profileOrSrgb();
    PdfColorTagger::write(written, passed, options.forDevice ? nullptr : space,
                          options.forDevice ? space : ColorProfile::srgb(), sink);
#else
    (void)passed;
    sink(written.data(), written.size());
#endif
    if (options.progress)
        options.progress(1.0);
}

}  // namespace tilora
