#include "imaging/jpeg_row_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imaging/embedded_profile.h"
#include "imaging/jpeg_codec.h"
#include "project/export_error.h"

namespace tilora {

// Each call that drives the decoder sets the jump back for libjpeg's errors (JpegErrors) and keeps
// only plain data on its frame.
struct JpegRowReader::State {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    jpeg_source_mgr source{};
    PhotoBytes bytes;
    std::size_t sliceStart = 0;  // the slice the decoder reads now
    std::size_t sliceEnd = 0;
    bool created = false;
    std::vector<std::uint8_t> row;  // one decoded row from the crop's aligned first column
    JDIMENSION alignedX0 = 0;
    // Bytes made piece by piece (a compressed entry): read into this buffer, never held whole.
    PhotoBytes::Reader reader;
    std::vector<std::uint8_t> buffer;
    // The file's ICC profile while the reader starts (malloc'd by libjpeg), then the conversion
    // it leads to; none when the rows need none.
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    ColorTransformPtr transform;
};

namespace {

using State = JpegRowReader::State;

// Encoded bytes handed to the decoder at a time.
constexpr std::size_t kSlice = 256 * 1024;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

State* stateOf(j_decompress_ptr cinfo) {
    return static_cast<State*>(cinfo->client_data);
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
    State* s = stateOf(cinfo);
    if (s->reader) {
        std::size_t got = 0;
        bool failed = false;
        try {
            got = s->reader(s->buffer.data(), s->buffer.size());
        } catch (const std::exception& e) {
            std::snprintf(s->errors.message, sizeof s->errors.message, "%s", e.what());
            failed = true;
        }
        // Back to the setjmp of the call that drove the decoder, as libjpeg's errors do; only
        // once the exception is over.
        if (failed)
            std::longjmp(s->errors.jump, 1);
        if (got == 0) {
            s->source.next_input_byte = kEndOfImage;
            s->source.bytes_in_buffer = sizeof kEndOfImage;
        } else {
            s->source.next_input_byte = s->buffer.data();
            s->source.bytes_in_buffer = got;
        }
        return TRUE;
    }
    if (s->sliceEnd >= s->bytes.size()) {
        // Cut short: end the image here, as libjpeg's own memory source does (a warning).
        s->source.next_input_byte = kEndOfImage;
        s->source.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    s->sliceStart = s->sliceEnd;
    s->sliceEnd = std::min(s->bytes.size(), s->sliceStart + kSlice);
    s->source.next_input_byte = s->bytes.data() + s->sliceStart;
    s->source.bytes_in_buffer = s->sliceEnd - s->sliceStart;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
    State* s = stateOf(cinfo);
    if (count <= 0)
        return;
    auto left = static_cast<std::size_t>(count);
    while (left > s->source.bytes_in_buffer) {
        left -= s->source.bytes_in_buffer;
        s->source.bytes_in_buffer = 0;
        fillInput(cinfo);
    }
    s->source.next_input_byte += left;
    s->source.bytes_in_buffer -= left;
}

bool start(State* s, int scaleNum, JDIMENSION* x0, JDIMENSION* width) {
    if (setjmp(s->errors.jump))
        return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->cinfo.src = &s->source;
    readJpegHeader(&s->cinfo, &s->icc, &s->iccSize);
    if (s->cinfo.num_components != 1 && s->cinfo.num_components != 3) {
        std::snprintf(s->errors.message, sizeof s->errors.message, "%d Farbkanäle",
                      s->cinfo.num_components);
        return false;
    }
    s->cinfo.scale_num = static_cast<unsigned>(scaleNum);
    s->cinfo.scale_denom = 8;
    s->cinfo.out_color_space = JCS_EXT_BGRX;
    s->cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&s->cinfo);
    *x0 = std::min(*x0, s->cinfo.output_width - 1);
    *width = std::min(*width, s->cinfo.output_width - *x0);
    if (*width < s->cinfo.output_width)
        jpeg_crop_scanline(&s->cinfo, x0, width);
    return true;
}

bool skip(State* s, JDIMENSION rows) {
    if (setjmp(s->errors.jump))
        return false;
    jpeg_skip_scanlines(&s->cinfo, rows);
    return true;
}

bool readRow(State* s) {
    if (setjmp(s->errors.jump))
        return false;
    JSAMPROW row = s->row.data();
    jpeg_read_scanlines(&s->cinfo, &row, 1);
    return true;
}

}  // namespace

JpegRowReader::JpegRowReader(const PhotoBytes& bytes, const std::string& photoId, int scaleNum,
                             int x0, int x1, const ColorTarget& color)
    : state_(std::make_unique<State>()), photoId_(photoId), x0_(x0), x1_(x1) {
    State* s = state_.get();
    s->bytes = bytes;
    s->reader = bytes.openReader();
    if (s->reader)
        s->buffer.resize(kSlice);
    s->cinfo.client_data = s;
    s->cinfo.err = s->errors.install();
    s->source.init_source = initSource;
    s->source.fill_input_buffer = fillInput;
    s->source.skip_input_data = skipInput;
    s->source.resync_to_restart = jpeg_resync_to_restart;
    s->source.term_source = termSource;
    auto aligned = static_cast<JDIMENSION>(std::max(0, x0));
    auto width = static_cast<JDIMENSION>(std::max(1, x1 - x0));
    const bool started = start(s, std::clamp(scaleNum, 1, 8), &aligned, &width);
    const std::vector<std::uint8_t> icc(s->icc, s->icc + (s->icc ? s->iccSize : 0));
    std::free(s->icc);
    s->icc = nullptr;
    if (!started) {
        // No destructor runs for a constructor that throws: the decoder goes here.
        const std::string message = s->errors.message;
        if (s->created)
            jpeg_destroy_decompress(&s->cinfo);
        s->created = false;
        throw ExportError("Foto " + photoId_ + " konnte nicht dekodiert werden: " + message);
    }
    // Grey JPEGs arrive as grey in all three channels; their own grey profile reads the first.
    const int components = s->cinfo.num_components;
    ColorProfilePtr source = EmbeddedProfile::forComponents(icc, components);
    const PixelLayout layout =
        source && components == 1 ? PixelLayout::greyInBgra : PixelLayout::bgra;
    if (!source)
        source = ColorProfile::srgb();
    s->transform =
        ColorTransform::get(source, layout, color.profileOrSrgb(), PixelLayout::bgra, color.intent);
    if (s->transform && s->transform->isIdentity())
        s->transform.reset();
    s->alignedX0 = aligned;
    x0_ = std::max(x0_, static_cast<int>(aligned));
    x1_ = std::min(x1_, static_cast<int>(aligned + width));
    s->row.resize(static_cast<std::size_t>(s->cinfo.output_width) * 4);
}

JpegRowReader::~JpegRowReader() {
    if (state_->created)
        jpeg_destroy_decompress(&state_->cinfo);
}

int JpegRowReader::width() const {
    return static_cast<int>(state_->cinfo.image_width * state_->cinfo.scale_num + 7) / 8;
}

int JpegRowReader::height() const {
    return static_cast<int>(state_->cinfo.output_height);
}

int JpegRowReader::nextRow() const {
    return static_cast<int>(state_->cinfo.output_scanline);
}

void JpegRowReader::skipTo(int y) {
    State* s = state_.get();
    if (y <= nextRow())
        return;
    if (!skip(s, static_cast<JDIMENSION>(y - nextRow()))) {
        throw ExportError("Foto " + photoId_ +
                          " konnte nicht dekodiert werden: " + s->errors.message);
    }
}

const std::uint8_t* JpegRowReader::read() {
    State* s = state_.get();
    if (nextRow() >= height() || !readRow(s)) {
        throw ExportError("Foto " + photoId_ + " konnte nicht dekodiert werden: " +
                          (nextRow() >= height() ? std::string("keine Zeilen mehr")
                                                 : std::string(s->errors.message)));
    }
    std::uint8_t* first =
        s->row.data() + static_cast<std::size_t>(x0_ - static_cast<int>(s->alignedX0)) * 4;
    if (s->transform)
        s->transform->apply(first, first, x1_ - x0_);
    return first;
}

}  // namespace tilora
