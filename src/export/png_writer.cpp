/*
 * Turns premultiplied page rows into a PNG through libpng and hands the bytes to a sink as they
 * arise. The constructor already writes the header and colour chunks, then writeRows takes the
 * rows from top to bottom and finish closes the file. libpng reports errors by longjmp, so the
 * constructor, writeRows and finish each set a jump target, from which _fail throws the C++
 * exception.
 */
#include "export/png_writer.h"

#include <zlib.h>

#include <cmath>

#include "project/export_error.h"

namespace tilora {

PngWriter::PngWriter(int width, int height, bool alpha, ByteSink sink, double dpi,
                     ColorProfilePtr profile)
    : width_(width), height_(height), alpha_(alpha), sink_(std::move(sink)) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngWriter::_onError,
                                   &PngWriter::_onWarning);
    if (png_)
        info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
        if (png_)
            png_destroy_write_struct(&png_, nullptr);
        throw ExportError("PNG-Kodierung fehlgeschlagen: kein Speicher.");
    }
    // One output row, 3 or 4 bytes per pixel: 1000 pixels take 3000 bytes opaque, 4000 with alpha.
    row_.resize(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
    if (setjmp(png_jmpbuf(png_))) {
        // The destructor does not run for an object whose constructor throws.
        png_destroy_write_struct(&png_, &info_);
        _fail();
    }
    png_set_write_fn(png_, this, &PngWriter::_onWrite, &PngWriter::_onFlush);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_),
                 8, alpha_ ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (const std::uint32_t perMetre = pixelsPerMetre(dpi); perMetre > 0)
        png_set_pHYs(png_, info_, perMetre, perMetre, PNG_RESOLUTION_METER);
    // One cheap filter and a low level: deflate dominates the export time otherwise.
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png_, 2);
    png_set_compression_buffer_size(png_, 256 * 1024);
    if (!profile || profile->actsAsSrgb()) {
        png_set_sRGB_gAMA_and_cHRM(png_, info_, PNG_sRGB_INTENT_PERCEPTUAL);
    } else {
        const auto& icc = profile->icc();
        png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc.data(),
                     static_cast<png_uint_32>(icc.size()));
    }
    // Emits what was set above, so those calls must come first. The sink is called here already,
    // and its exception can leave the constructor.
    png_write_info(png_, info_);
}

// 300 dpi gives 300 / 0.0254 = 11811.02, stored as 11811. A result of 0 tells the constructor to
// leave pHYs out.
std::uint32_t PngWriter::pixelsPerMetre(double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0)
        return 0;
    // PNG allows up to 2^31 - 1; no print resolution comes near it.
    return static_cast<std::uint32_t>(std::min(std::lround(dpi / 0.0254), 2147483647L));
}

PngWriter::~PngWriter() {
    if (png_)
        png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
}

void PngWriter::writeRows(const std::uint8_t* data, int stride, int rows) {
    // Set anew in every call: the constructor's jump target belongs to a stack frame that has
    // since returned.
    if (setjmp(png_jmpbuf(png_)))
        _fail();
    for (int y = 0; y < rows; ++y) {
        // The offset is computed in ptrdiff_t because it can exceed an int: 20000 rows of 120000
        // bytes are 2.4 billion.
        unpremultiplyRow(data + static_cast<std::ptrdiff_t>(y) * stride, width_, row_.data(),
                         alpha_);
        png_write_row(png_, row_.data());
    }
}

void PngWriter::finish() {
    if (setjmp(png_jmpbuf(png_)))
        _fail();
    png_write_end(png_, nullptr);
}

// A C++ exception must not unwind through libpng's C frames, so it is parked in sinkError_ and
// libpng is left by its error path.
void PngWriter::_onWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
    try {
        self->sink_(data, length);
    } catch (...) {
        self->sinkError_ = std::current_exception();
    }
    // Leaves libpng by its own jump, outside the handler above.
    if (self->sinkError_)
        png_error(png, "write failed");
}

// libpng requires that this never returns. The text is copied first, for _fail to use after the
// jump.
void PngWriter::_onError(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngWriter*>(png_get_error_ptr(png));
    self->message_ = message ? message : "";
    png_longjmp(png, 1);
}

// The sink's exception takes precedence, since message_ then holds only the generic text from
// _onWrite.
void PngWriter::_fail() {
    if (sinkError_)
        std::rethrow_exception(sinkError_);
    throw ExportError("PNG-Kodierung fehlgeschlagen: " + message_);
}

}  // namespace tilora
