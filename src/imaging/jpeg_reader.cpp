#include "imaging/jpeg_reader.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/color_transform.h"
#include "imaging/embedded_profile.h"
#include "imaging/jpeg_codec.h"

namespace tilora {

namespace {

struct RawHeader {
    unsigned width;
    unsigned height;
    int components;
    bool adobe;
    JOCTET* icc;  // malloc'd by libjpeg; the caller frees it
    unsigned iccSize;
};

bool readHeader(const std::uint8_t* data, std::size_t size, RawHeader* header, char* message) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = errors.install();
    header->icc = nullptr;
    header->iccSize = 0;
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // A damaged profile is only a warning here: the photo still shows, as sRGB.
    readJpegHeader(&cinfo, &header->icc, &header->iccSize);
    header->width = cinfo.image_width;
    header->height = cinfo.image_height;
    header->components = cinfo.num_components;
    header->adobe = cinfo.saw_Adobe_marker;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// What a JPEG's colours go through on their way into BGRA rows: found once its header is read.
struct JpegColor {
    const ColorTarget* target = nullptr;
    ColorTransformPtr transform;  // none: the rows are right as libjpeg makes them
    bool grey = false;            // decoded as grey and converted from its grey profile
};

// Runs between libjpeg's setjmp and a possible longjmp, from a frame that has returned before
// libjpeg is called again; it must not throw.
void resolveJpegColor(JpegColor* color, const JOCTET* icc, unsigned iccSize, int components,
                      bool inverted) noexcept {
    try {
        ColorProfilePtr source = EmbeddedProfile::forComponents(
            std::span<const std::uint8_t>(icc, icc ? iccSize : 0), components);
        PixelLayout layout = PixelLayout::bgra;
        if (components == 4) {
            if (!source)
                source = ColorProfile::defaultPress();
            layout = inverted ? PixelLayout::cmykInverted : PixelLayout::cmyk;
        } else if (components == 1 && source) {
            layout = PixelLayout::grey;
            color->grey = true;
        } else if (!source) {
            source = ColorProfile::srgb();
        }
        const ColorTarget fallback;
        const ColorTarget& target = color->target ? *color->target : fallback;
        color->transform = ColorTransform::get(source, layout, target.profileOrSrgb(),
                                               PixelLayout::bgra, target.intent);
        if (color->transform && color->transform->isIdentity())
            color->transform.reset();
        if (!color->transform)
            color->grey = false;
    } catch (...) {
        color->transform.reset();
        color->grey = false;
    }
}

// Light left by a pair of inks, 0..255 each (255 = no ink). Only for CMYK photos on a system
// without any press profile, where nothing better is known.
inline unsigned char lightOf(unsigned a, unsigned b) {
    return static_cast<unsigned char>((a * b + 127) / 255);
}

// One row of CMYK samples as libjpeg returns them to 32-bit BGRA (cairo's RGB24 and Qt's RGB32 on
// little-endian machines). Inverted samples (Adobe) hold the light left, plain ones the ink.
void cmykRowToBgra(const unsigned char* in, unsigned char* out, unsigned width, bool inverted) {
    for (unsigned x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned c = inverted ? in[0] : 255u - in[0];
        const unsigned m = inverted ? in[1] : 255u - in[1];
        const unsigned y = inverted ? in[2] : 255u - in[2];
        const unsigned k = inverted ? in[3] : 255u - in[3];
        out[0] = lightOf(y, k);
        out[1] = lightOf(m, k);
        out[2] = lightOf(c, k);
        out[3] = 0xFF;
    }
}

// The picture's rows once its output size is known: the first row and the stride in bytes, or null
// when the memory is not there. Must not throw (it runs between libjpeg's setjmp and longjmp).
unsigned char* imageRows(QImage* image, int width, int height, std::ptrdiff_t* stride) {
    *image = QImage(width, height, QImage::Format_RGB32);
    if (image->isNull())
        return nullptr;
    *stride = image->bytesPerLine();
    return image->bits();
}

// Decodes at scaleNum/8 into 32-bit BGRA rows (libjpeg-turbo writes that byte order itself),
// converted from the file's profile (APP2) into the colour target as each row arrives. CMYK and
// YCCK JPEGs come out as inks and go through their profile (or the default press profile),
// honouring the Adobe marker. The image lives in the caller's frame, out of the jump's way.
bool decodeRows(const std::uint8_t* data, std::size_t size, int scaleNum, QImage* image,
                JpegColor* color, char* message) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    unsigned char* volatile inks = nullptr;
    JOCTET* volatile icc = nullptr;
    cinfo.err = errors.install();
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        std::free(inks);
        std::free(icc);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    JOCTET* read = nullptr;
    unsigned iccSize = 0;
    readJpegHeader(&cinfo, &read, &iccSize);
    icc = read;
    const bool cmyk = cinfo.num_components == 4;
    const bool inverted = cinfo.saw_Adobe_marker;
    resolveJpegColor(color, icc, iccSize, cinfo.num_components, inverted);
    std::free(icc);
    icc = nullptr;
    const ColorTransform* transform = color->transform.get();
    const bool viaInks = cmyk || (color->grey && transform);
    cinfo.scale_num = static_cast<unsigned>(scaleNum);
    cinfo.scale_denom = 8;
    cinfo.out_color_space = cmyk ? JCS_CMYK : viaInks ? JCS_GRAYSCALE : JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    std::ptrdiff_t stride = 0;
    unsigned char* base = imageRows(image, static_cast<int>(cinfo.output_width),
                                    static_cast<int>(cinfo.output_height), &stride);
    if (viaInks && base)
        inks = static_cast<unsigned char*>(std::malloc(std::size_t{cinfo.output_width} * 4));
    if (!base || (viaInks && !inks)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "zu wenig Arbeitsspeicher");
        jpeg_destroy_decompress(&cinfo);
        std::free(inks);
        return false;
    }
    const int width = static_cast<int>(cinfo.output_width);
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* out = base + static_cast<std::ptrdiff_t>(cinfo.output_scanline) * stride;
        JSAMPROW row = viaInks ? inks : out;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (!transform) {
            // Only CMYK without any press profile installed: the plain formula.
            if (cmyk)
                cmykRowToBgra(inks, out, cinfo.output_width, inverted);
        } else {
            transform->apply(viaInks ? inks : out, out, width);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(inks);
    return true;
}

}  // namespace

int JpegReader::scaleNumerator(double scale) {
    // Only 1/8, 1/4 and 1/2 have vectorised reduced inverse DCTs in libjpeg-turbo; the other
    // eighths run plain C and cost more than the pixels they save.
    for (int num : {1, 2, 4}) {
        if (num / 8.0 >= scale)
            return num;
    }
    return 8;
}

JpegReader::Header JpegReader::header(std::span<const std::uint8_t> bytes) {
    RawHeader raw{};
    char message[JMSG_LENGTH_MAX] = {};
    if (!readHeader(bytes.data(), bytes.size(), &raw, message))
        throw JpegReadError(message);
    const std::unique_ptr<JOCTET, decltype(&std::free)> icc(raw.icc, &std::free);
    Header header;
    header.width = raw.width;
    header.height = raw.height;
    header.components = raw.components;
    header.adobeInverted = raw.components == 4 && raw.adobe;
    header.profile = EmbeddedProfile::forComponents(
        std::span<const std::uint8_t>(raw.icc, raw.iccSize), raw.components);
    return header;
}

QImage JpegReader::decode(std::span<const std::uint8_t> bytes, int scaleNum,
                          const ColorTarget& color) {
    QImage image;
    char message[JMSG_LENGTH_MAX] = {};
    JpegColor jpegColor;
    jpegColor.target = &color;
    if (!decodeRows(bytes.data(), bytes.size(), scaleNum, &image, &jpegColor, message))
        throw JpegReadError(message);
    return image;
}

}  // namespace tilora
