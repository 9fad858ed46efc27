/*
 * Draws small synthetic pictures and encodes them in the variants an image decoder has to handle.
 * seedPicture supplies the pixels, and the other functions turn a QImage into the bytes of a
 * complete file. JPEG goes straight through libjpeg so that components, sampling, markers and scan
 * order can be chosen, and HEIC goes through libheif. GIF is written by hand, with CodeWriter
 * packing the codes, while seedEncoded leaves its formats to Qt's image writers. libjpeg and Qt
 * write errors become exceptions, whereas HEIC yields an empty result if it cannot be encoded.
 */
#include "seed_photos.h"

#include <cstddef>
#include <cstdio>

// After <cstddef> and <cstdio>: it uses size_t and FILE without declaring them.
#include <jpeglib.h>
#include <libheif/heif.h>

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace tilora::fuzz {

// The colours follow from the coordinates alone, so the same size gives the same picture. The
// sines keep red within 28 to 228 and blue within 38 to 218, inside the range of a byte.
QImage seedPicture(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Opacity rises from 0 at the left edge to 255 at the right one. The max avoids a
            // division by zero for a picture one pixel wide.
            const int a = alpha ? 255 * x / std::max(1, width - 1) : 255;
            image.setPixel(x, y,
                           qRgba(static_cast<int>(128 + 100 * std::sin(y / 3.0)), x * 255 / width,
                                 static_cast<int>(128 + 90 * std::sin(x / 5.0 + y / 7.0)), a));
        }
    }
    return image;
}

namespace {

// An Exif block with the orientation tag alone, little-endian.
std::vector<JOCTET> exifOrientation(int orientation) {
    // The block has 32 bytes, and the offset 8 counts from "II", not from "Exif". A SHORT fills
    // the first two of the four value bytes, low byte first, so the orientation sits in the first.
    return {'E',
            'x',
            'i',
            'f',
            0,
            0,  // APP1 identifier
            'I',
            'I',
            42,
            0,
            8,
            0,
            0,
            0,  // TIFF header, first IFD at 8
            1,
            0,  // one entry
            0x12,
            0x01,
            3,
            0,
            1,
            0,
            0,
            0,  // Orientation, SHORT, count 1
            static_cast<JOCTET>(orientation),
            0,
            0,
            0,  // value
            0,
            0,
            0,
            0};  // no next IFD
}

// libjpeg requires that error_exit does not return, and its default handler ends the process; this
// one throws with the formatted message instead.
[[noreturn]] void onJpegError(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    throw std::runtime_error(std::string("libjpeg: ") + message);
}

}  // namespace

// The order of the libjpeg calls matters: input format, defaults, changes to those defaults,
// start, extra markers, rows, finish. A call to jpeg_set_defaults further down would wipe out the
// options set before it.
SeedBytes seedJpeg(const QImage& picture, const JpegSeed& options) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // jpeg_std_error fills the whole table, so our handler goes in after it. Both come before
    // jpeg_create_compress, which may already report an error.
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = onJpegError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&cinfo);
    // With out null, libjpeg allocates the buffer itself and enlarges it as needed; it belongs to
    // this function, which frees it at the end.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
    cinfo.input_components = options.components;
    cinfo.in_color_space = options.components == 1   ? JCS_GRAYSCALE
                           : options.components == 4 ? JCS_CMYK
                                                     : JCS_RGB;
    // Chooses the file's colour space from in_color_space, which therefore has to be set already.
    jpeg_set_defaults(&cinfo);
    if (options.components == 4 && options.ycck)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    // Comes after the colour space is chosen, because choosing CMYK or YCCK switches the Adobe
    // marker on.
    if (options.components == 4)
        cinfo.write_Adobe_marker = options.adobe ? TRUE : FALSE;
    // TRUE limits the quantisation values to 255, as baseline JPEG requires.
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    // The first component takes the requested factors and the rest stay at 1, so 2 by 2 on a
    // colour picture halves the chroma in both directions.
    cinfo.comp_info[0].h_samp_factor = options.hSampling;
    cinfo.comp_info[0].v_samp_factor = options.vSampling;
    for (int c = 1; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // The scan script is built from the components and colour space, so both must be final by now.
    if (options.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = options.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first row.
    if (options.orientation > 0) {
        const std::vector<JOCTET> exif = exifOrientation(options.orientation);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    // Four samples per pixel is the largest case; grey and RGB use only the front of the row.
    std::vector<JSAMPLE> row(static_cast<std::size_t>(rgb.width()) * 4);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const uchar* in = rgb.constScanLine(static_cast<int>(cinfo.next_scanline));
        for (int x = 0; x < rgb.width(); ++x) {
            const uchar* p = in + 3 * x;
            if (options.components == 1) {
                row[x] = static_cast<JSAMPLE>((p[0] * 3 + p[1] * 6 + p[2]) / 10);
            } else if (options.components == 4) {
                // Inks; inverted as Adobe stores them when the marker says so.
                const int k = 255 - std::max({p[0], p[1], p[2]});
                for (int c = 0; c < 3; ++c) {
                    // Pure black has k = 255 and would divide by zero, so its inks are 0. For RGB
                    // 200, 100, 50, k is 55 and the inks are 0, 127 and 191; with the Adobe marker
                    // they are stored as 255, 128 and 64, and k as 200.
                    const int ink = k == 255 ? 0 : (255 - p[c] - k) * 255 / (255 - k);
                    row[4 * x + c] = static_cast<JSAMPLE>(options.adobe ? 255 - ink : ink);
                }
                row[4 * x + 3] = static_cast<JSAMPLE>(options.adobe ? 255 - k : k);
            } else {
                row[3 * x] = p[0];
                row[3 * x + 1] = p[1];
                row[3 * x + 2] = p[2];
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Only finishing flushes the last data and sets the final out and size, so the copy below has
    // to wait for it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    SeedBytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Throws when Qt has no writer for the format or the writer fails, so a missing image plugin stops
// seed writing instead of leaving an empty file.
SeedBytes seedEncoded(const QImage& picture, const char* format, int quality) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(picture))
        throw std::runtime_error("cannot write " + std::string(format) + ": " +
                                 writer.errorString().toStdString());
    return SeedBytes(data.begin(), data.end());
}

namespace {

void put16(SeedBytes& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Packs codes of `bits` bits LSB first into sub-blocks of at most 255 bytes.
class CodeWriter {
  public:
    explicit CodeWriter(SeedBytes& out) : out_(out) {}
    // Fewer than 8 bits are left over between calls. Code 16 and then 9, five bits each, give 16 +
    // 9 * 32 = 304: byte 0x30 goes out and two bits holding 1 remain.
    void code(unsigned value, int bits) {
        acc_ |= value << filled_;
        filled_ += bits;
        while (filled_ >= 8) {
            byte(static_cast<std::uint8_t>(acc_));
            acc_ >>= 8;
            filled_ -= 8;
        }
    }
    // To be called once, after the last code: it pads the remaining bits with zeros to a full byte
    // and writes the unfinished sub-block.
    void finish() {
        if (filled_ > 0)
            byte(static_cast<std::uint8_t>(acc_));
        flushBlock();
        out_.push_back(0);  // block terminator
    }

  private:
    void byte(std::uint8_t b) {
        block_.push_back(b);
        if (block_.size() == 255)
            flushBlock();
    }
    void flushBlock() {
        // An empty sub-block would have length 0, which a decoder takes as the terminator.
        if (block_.empty())
            return;
        out_.push_back(static_cast<std::uint8_t>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }
    SeedBytes& out_;
    SeedBytes block_;
    unsigned acc_ = 0;
    int filled_ = 0;
};

// One frame's image data without compression: a clear code before every pixel keeps the code
// size at five bits, which every decoder reads.
void gifFrame(SeedBytes& out, const QImage& picture, int shift) {
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, picture.width());
    put16(out, picture.height());
    out.push_back(0);  // no local colour table, not interlaced
    out.push_back(4);  // minimum code size: 16 colours
    CodeWriter codes(out);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            codes.code(16, 5);
            // Grey divided by 16 gives 0 to 15, and the modulo keeps the shifted index inside the
            // palette: grey 200 with shift 5 gives 17, so 1.
            codes.code(static_cast<unsigned>((qGray(picture.pixel(x, y)) / 16 + shift) % 16), 5);
        }
    }
    // With a minimum code size of 4, 16 is the clear code and 17 ends the image.
    codes.code(17, 5);
    codes.finish();
}

}  // namespace

// Writes header, palette, frames and trailer in file order. The second frame shifts each colour
// index by 5, so it differs from the first.
SeedBytes seedGif(const QImage& picture, bool animated) {
    SeedBytes out{'G', 'I', 'F', '8', '9', 'a'};
    put16(out, picture.width());
    put16(out, picture.height());
    // The top bit says that a global table follows, and the low three bits, 3, give its size as 2
    // to the power 3 + 1.
    out.push_back(0xF3);  // global colour table of 16 entries
    out.push_back(0);
    out.push_back(0);
    for (int i = 0; i < 16; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 17));
        out.push_back(static_cast<std::uint8_t>(255 - i * 17));
        out.push_back(static_cast<std::uint8_t>((i * 70) % 256));
    }
    for (int frame = 0; frame < (animated ? 2 : 1); ++frame) {
        // Graphic control: a delay and, in the first frame, a transparent colour.
        const SeedBytes control{0x21, 0xF9, 4, static_cast<std::uint8_t>(frame == 0 ? 1 : 0),
                                10,   0,    3, 0};
        out.insert(out.end(), control.begin(), control.end());
        gifFrame(out, picture, frame * 5);
    }
    out.push_back(0x3B);
    return out;
}

// Returns no bytes when libheif has no HEVC encoder or the encoding fails, so callers check for
// empty before saving.
SeedBytes seedHeic(const QImage& picture) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code !=
        heif_error_Ok) {
        heif_context_free(context);
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 50);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copied row by row, because both QImage and libheif may pad their rows beyond width * 3
    // bytes.
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), rgb.width() * 3, plane + y * stride);
    SeedBytes out;
    if (heif_context_encode_image(context, image, encoder, nullptr, nullptr).code ==
        heif_error_Ok) {
        heif_writer writer{};
        writer.writer_api_version = 1;
        // libheif takes a plain function pointer, so the lambda captures nothing and receives the
        // output vector through target, the last argument of heif_context_write.
        writer.write = [](heif_context*, const void* data, size_t size, void* target) {
            auto* bytes = static_cast<SeedBytes*>(target);
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes->insert(bytes->end(), p, p + size);
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
        };
        heif_context_write(context, &writer, &out);
    }
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

}  // namespace tilora::fuzz
