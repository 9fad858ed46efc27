/*
 * Encodes rows of 32-bit cairo pixels as a JPEG with libjpeg and hands the output to a sink in
 * pieces of at most 256 KiB. The constructor writes the settings and the profile, writeRows must
 * then deliver the full height, and finish completes the file. libjpeg reports errors by a long
 * jump, so each of these steps sets its own jump target and lets _fail throw from there. An
 * exception from the sink is stored in the callback and rethrown after the jump, so it never has
 * to unwind through libjpeg's C code.
 */
#include "export/jpeg_writer.h"

#include <algorithm>
#include <cmath>

#include "project/export_error.h"

namespace tilora {

namespace {
constexpr std::size_t kBufferSize = 256 * 1024;
}

JpegWriter::JpegWriter(int width, int height, bool opaque, ByteSink sink, double dpi,
                       ColorProfilePtr profile)
    : width_(width), opaque_(opaque), sink_(std::move(sink)) {
    buffer_.resize(kBufferSize);
    if (!profile)
        profile = ColorProfile::srgb();
    // Only rows with alpha need converting, to three bytes per pixel; opaque rows are passed on
    // where they lie.
    if (!opaque_)
        row_.resize(static_cast<std::size_t>(width) * 3);
    cinfo_.err = errors_.install();
    // Set before the first libjpeg call, since even creating the compressor can fail. created_
    // then tells whether there is anything to destroy.
    if (setjmp(errors_.jump)) {
        // The destructor does not run for an object whose constructor throws.
        if (created_)
            jpeg_destroy_compress(&cinfo_);
        created_ = false;
        _fail();
    }
    jpeg_create_compress(&cinfo_);
    created_ = true;
    cinfo_.client_data = this;
    destination_.init_destination = &JpegWriter::_initDestination;
    destination_.empty_output_buffer = &JpegWriter::_emptyBuffer;
    destination_.term_destination = &JpegWriter::_termDestination;
    cinfo_.dest = &destination_;

    cinfo_.image_width = static_cast<JDIMENSION>(width);
    cinfo_.image_height = static_cast<JDIMENSION>(height);
    // cairo's ARGB32 on a little-endian machine is B, G, R, A in memory.
    cinfo_.input_components = opaque_ ? 4 : 3;
    // BGRX makes libjpeg skip the fourth byte, so an opaque cairo row needs no copy.
    cinfo_.in_color_space = opaque_ ? JCS_EXT_BGRX : JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_colorspace(&cinfo_, JCS_YCbCr);
    jpeg_set_quality(&cinfo_, kQuality, TRUE);
    // The defaults store colour at half resolution both ways. This has to follow
    // jpeg_set_colorspace, which sets the factors anew.
    for (int c = 0; c < cinfo_.num_components; ++c) {
        cinfo_.comp_info[c].h_samp_factor = 1;
        cinfo_.comp_info[c].v_samp_factor = 1;
    }
    cinfo_.optimize_coding = FALSE;
    cinfo_.arith_code = FALSE;
    cinfo_.dct_method = JDCT_ISLOW;
    cinfo_.write_JFIF_header = TRUE;
    cinfo_.JFIF_major_version = 1;
    cinfo_.JFIF_minor_version = 1;
    if (const std::uint16_t density = densityOf(dpi); density > 0) {
        cinfo_.density_unit = 1;  // dots per inch
        cinfo_.X_density = density;
        cinfo_.Y_density = density;
    } else {
        cinfo_.density_unit = 0;
        cinfo_.X_density = 1;
        cinfo_.Y_density = 1;
    }
    cinfo_.write_Adobe_marker = FALSE;
    jpeg_start_compress(&cinfo_, TRUE);
    // The profile has to go in after jpeg_start_compress and before the first row.
    if (profile && !profile->icc().empty()) {
        jpeg_write_icc_profile(&cinfo_, profile->icc().data(),
                               static_cast<unsigned>(profile->icc().size()));
    }
}

// 299.72 gives 300 and 0.3 is raised to 1, because 0 is kept for "no density"; 100000 is held at
// 65535. Zero, negative, infinite and NaN values give 0.
std::uint16_t JpegWriter::densityOf(double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0)
        return 0;
    return static_cast<std::uint16_t>(std::clamp<long>(std::lround(dpi), 1, 65535));
}

// Destroying does not flush: without finish, bytes still in the buffer never reach the sink.
JpegWriter::~JpegWriter() {
    if (created_)
        jpeg_destroy_compress(&cinfo_);
}

void JpegWriter::writeRows(const std::uint8_t* data, int stride, int rows) {
    // The constructor's jump target died when it returned, so it has to be set again here.
    if (setjmp(errors_.jump))
        _fail();
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src = data + static_cast<std::ptrdiff_t>(y) * stride;
        JSAMPROW row;
        if (opaque_) {
            // libjpeg's row type is not const, but the compressor only reads the row.
            row = const_cast<JSAMPROW>(src);
        } else {
            // cairo stores colours multiplied by alpha, while the encoder expects plain ones.
            unpremultiplyRow(src, width_, row_.data(), false);
            row = row_.data();
        }
        jpeg_write_scanlines(&cinfo_, &row, 1);
    }
}

void JpegWriter::finish() {
    if (setjmp(errors_.jump))
        _fail();
    // libjpeg raises an error here if fewer rows than the height were written.
    jpeg_finish_compress(&cinfo_);
}

void JpegWriter::_initDestination(j_compress_ptr cinfo) {
    auto* self = static_cast<JpegWriter*>(cinfo->client_data);
    self->destination_.next_output_byte = self->buffer_.data();
    self->destination_.free_in_buffer = self->buffer_.size();
}

boolean JpegWriter::_emptyBuffer(j_compress_ptr cinfo) {
    auto* self = static_cast<JpegWriter*>(cinfo->client_data);
    try {
        // libjpeg wants the whole buffer written at this point, whatever free_in_buffer says.
        self->sink_(self->buffer_.data(), self->buffer_.size());
    } catch (...) {
        self->sinkError_ = std::current_exception();
    }
    // The jump is made outside the catch block, so it does not leave a handler that is still
    // active.
    if (self->sinkError_)
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    _initDestination(cinfo);
    return TRUE;
}

void JpegWriter::_termDestination(j_compress_ptr cinfo) {
    auto* self = static_cast<JpegWriter*>(cinfo->client_data);
    // The last piece is usually partial: 262144 bytes with 200000 free leave 62144 to send.
    const std::size_t used = self->buffer_.size() - self->destination_.free_in_buffer;
    try {
        if (used)
            self->sink_(self->buffer_.data(), used);
    } catch (...) {
        self->sinkError_ = std::current_exception();
    }
    if (self->sinkError_)
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

void JpegWriter::_fail() {
    // The sink's own exception says more than libjpeg's words for it.
    if (sinkError_)
        std::rethrow_exception(sinkError_);
    if (message_.empty())
        message_ = errors_.message;
    throw ExportError("JPEG-Kodierung fehlgeschlagen: " + message_);
}

}  // namespace tilora
