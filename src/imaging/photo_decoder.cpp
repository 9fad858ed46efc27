#include "imaging/photo_decoder.h"
#include "imaging/byte_view.h"

#include <cstddef>
#include <cstdio>

// After <cstddef> and <cstdio>: it uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "imaging/embedded_profile.h"
#include "imaging/image_scaling.h"
#include "project/export_error.h"
#include "project/memory_budget.h"

namespace tilora {

namespace {

// The bytes to decode and the id messages name them by.
struct Source {
    ByteSpan bytes;
    const std::string& id;
};

// cairo refuses image surfaces wider or higher than this.
constexpr std::int64_t kMaxSurfaceSide = 32767;

int exifFromQt(QImageIOHandler::Transformations t) {
    switch (static_cast<int>(t)) {
        case QImageIOHandler::TransformationMirror:
            return 2;
        case QImageIOHandler::TransformationRotate180:
            return 3;
        case QImageIOHandler::TransformationFlip:
            return 4;
        case QImageIOHandler::TransformationFlipAndRotate90:
            return 5;
        case QImageIOHandler::TransformationRotate90:
            return 6;
        case QImageIOHandler::TransformationMirrorAndRotate90:
            return 7;
        case QImageIOHandler::TransformationRotate270:
            return 8;
        default:
            return 1;
    }
}

QByteArray rawBytes(const Source& photo) {
    return byteView(photo.bytes.data(), photo.bytes.size());
}

std::string undecodable(const Source& photo, const std::string& reason) {
    return "Foto " + photo.id + " konnte nicht dekodiert werden: " + reason;
}

// libjpeg reports fatal errors by calling error_exit, which must not return: it jumps back to
// the setjmp in the function that drives the decoder. Only plain data lives in those functions.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

void onJpegMessage(j_common_ptr, int) {}

struct JpegHeader {
    unsigned width;
    unsigned height;
    int components;
    bool adobe;
    JOCTET* icc;  // malloc'd by libjpeg; the caller frees it
    unsigned iccSize;
};

bool readJpegHeader(const std::uint8_t* data, std::size_t size, JpegHeader* header, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    error.mgr.emit_message = onJpegMessage;
    header->icc = nullptr;
    header->iccSize = 0;
    if (setjmp(error.jump)) {
        std::memcpy(message, error.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    header->width = cinfo.image_width;
    header->height = cinfo.image_height;
    header->components = cinfo.num_components;
    header->adobe = cinfo.saw_Adobe_marker;
    // A damaged profile is only a warning here: the photo still shows, as sRGB.
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
        header->icc = icc;
        header->iccSize = iccSize;
    }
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

// Where decoded rows go: given the output size, returns the first row and the stride in bytes,
// or null when it cannot be had. Must not throw (it runs between libjpeg's setjmp and longjmp).
using RowTarget = unsigned char* (*)(void* context, int width, int height, std::ptrdiff_t* stride);

// Decodes at scaleNum/8 into 32-bit BGRA rows (libjpeg-turbo writes that byte order itself),
// converted from the file's profile (APP2) into the colour target as each row arrives. CMYK and
// YCCK JPEGs come out as inks and go through their profile (or the default press profile),
// honouring the Adobe marker, so every caller shows them the same.
bool decodeJpeg(const std::uint8_t* data, std::size_t size, int scaleNum, RowTarget target,
                void* context, JpegColor* color, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    unsigned char* volatile inks = nullptr;
    JOCTET* volatile icc = nullptr;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    error.mgr.emit_message = onJpegMessage;
    if (setjmp(error.jump)) {
        std::memcpy(message, error.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        std::free(inks);
        std::free(icc);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.num_components == 4;
    const bool inverted = cinfo.saw_Adobe_marker;
    {
        JOCTET* read = nullptr;
        unsigned iccSize = 0;
        if (!jpeg_read_icc_profile(&cinfo, &read, &iccSize))
            iccSize = 0;
        icc = read;
        resolveJpegColor(color, icc, iccSize, cinfo.num_components, inverted);
        std::free(icc);
        icc = nullptr;
    }
    const ColorTransform* transform = color->transform.get();
    const bool viaInks = cmyk || (color->grey && transform);
    cinfo.scale_num = static_cast<unsigned>(scaleNum);
    cinfo.scale_denom = 8;
    cinfo.out_color_space = cmyk ? JCS_CMYK : viaInks ? JCS_GRAYSCALE : JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    std::ptrdiff_t stride = 0;
    unsigned char* base = target(context, static_cast<int>(cinfo.output_width),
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

unsigned char* intoImage(void* context, int width, int height, std::ptrdiff_t* stride) {
    auto* image = static_cast<QImage*>(context);
    *image = QImage(width, height, QImage::Format_RGB32);
    if (image->isNull())
        return nullptr;
    *stride = image->bytesPerLine();
    return image->bits();
}

std::string tooLarge(const Source& photo, std::int64_t w, std::int64_t h) {
    return "Foto " + photo.id + " ist zu groß (" + std::to_string(w) + " × " + std::to_string(h) +
           " Pixel).";
}

void checkSurfaceSize(const Source& photo, std::int64_t w, std::int64_t h) {
    if (w > kMaxSurfaceSide || h > kMaxSurfaceSide)
        throw ExportError(tooLarge(photo, w, h));
}

void checkAllocationLimit(const Source& photo, const PhotoProbe& probe) {
    if (!PhotoDecoder::withinAllocationLimit(probe.width, probe.height))
        throw ExportError(tooLarge(photo, probe.width, probe.height));
}

// Turns a picture in stored axes upright for an Exif orientation (all exact pixel moves).
QImage upright(const QImage& image, int orientation) {
    const QTransform quarter = QTransform().rotate(90);
    switch (orientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return image.mirrored(true, true);
        case 4:
            return image.mirrored(false, true);
        case 5:
            return image.transformed(quarter).mirrored(true, false);
        case 6:
            return image.transformed(quarter);
        case 7:
            return image.transformed(quarter).mirrored(false, true);
        case 8:
            return image.transformed(QTransform().rotate(270));
        default:
            return image;
    }
}

// The picture's rows from its own profile into the target's, in place: RGB32 or straight ARGB32.
void convertImage(QImage& image, ColorProfilePtr source, const ColorTarget& target) {
    PixelLayout layout = PixelLayout::bgra;
    if (!source) {
        source = ColorProfile::srgb();
    } else if (source->model() == ColorProfile::Model::grey) {
        // Grey pictures arrive as grey in all three channels; the profile reads the first.
        layout = PixelLayout::greyInBgra;
    } else if (source->model() != ColorProfile::Model::rgb) {
        // The reader already made RGB of whatever else it read; the profile no longer fits.
        source = ColorProfile::srgb();
    }
    const ColorTransformPtr transform = ColorTransform::get(source, layout, target.profileOrSrgb(),
                                                            PixelLayout::bgra, target.intent);
    if (!transform || transform->isIdentity())
        return;
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = image.scanLine(y);
        transform->apply(row, row, image.width());
    }
}

// The common decode: at least `stored` pixels (stored axes; invalid = full size), converted
// into the colour target, reduced by area averaging to exactly that, then turned upright. Throws
// ExportError.
QImage decodeUpright(const Source& photo, const PhotoProbe& probe, QSize stored,
                     const ColorTarget& color) {
    checkAllocationLimit(photo, probe);
    if (!stored.isValid() || stored.width() > probe.width || stored.height() > probe.height)
        stored = QSize(static_cast<int>(probe.width), static_cast<int>(probe.height));
    stored = stored.expandedTo(QSize(1, 1));
    const std::uint64_t wanted = MemoryBudget::imageBytes(stored.width(), stored.height());
    QImage image;
    if (probe.jpeg) {
        const double factor = std::max(static_cast<double>(stored.width()) / probe.width,
                                       static_cast<double>(stored.height()) / probe.height);
        const int num = PhotoDecoder::jpegScaleNumerator(factor);
        const std::int64_t w = (probe.width * num + 7) / 8;
        const std::int64_t h = (probe.height * num + 7) / 8;
        // No cairo surface side applies here: a panorama too wide for one still gives thumbnails
        // and rows; a surface made of the result checks its own size.
        MemoryBudget::ensure(MemoryBudget::imageBytes(w, h) + 2 * wanted, "Foto " + photo.id);
        char message[JMSG_LENGTH_MAX] = {};
        JpegColor jpegColor;
        jpegColor.target = &color;
        if (!decodeJpeg(photo.bytes.data(), photo.bytes.size(), num, intoImage, &image, &jpegColor,
                        message))
            throw ExportError(undecodable(photo, message));
    } else {
        MemoryBudget::ensure(MemoryBudget::imageBytes(probe.width, probe.height) + 2 * wanted,
                             "Foto " + photo.id);
        QByteArray raw = rawBytes(photo);
        QBuffer buffer(&raw);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // Orientation is applied below, the same way for every format.
        reader.setAutoTransform(false);
        reader.setQuality(100);
        // The checks above bound the size; the reader's own default would refuse large photos.
        reader.setAllocationLimit(PhotoDecoder::kAllocationLimitMb);
        image = reader.read();
        if (image.isNull())
            throw ExportError(undecodable(photo, reader.errorString().toStdString()));
        ColorProfilePtr source = probe.profile;
        if (!source && image.colorSpace().isValid()) {
            // Profiles of the other formats (WebP, TIFF, ...) as the reader found them, when they
            // describe the picture's channels.
            const QByteArray icc = image.colorSpace().iccProfile();
            const bool grey = image.format() == QImage::Format_Grayscale8 ||
                              image.format() == QImage::Format_Grayscale16;
            source = EmbeddedProfile::forComponents(
                std::span<const std::uint8_t>(
                    reinterpret_cast<const std::uint8_t*>(icc.constData()),
                    static_cast<std::size_t>(icc.size())),
                grey ? 1 : 3);
        }
        const bool alpha = image.hasAlphaChannel();
        // Colours convert before alpha is multiplied in: profiles describe straight colours.
        image = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image.isNull())
            throw ExportError(undecodable(photo, "zu wenig Arbeitsspeicher"));
        convertImage(image, source, color);
        image.setColorSpace(QColorSpace());
        if (alpha)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (image.isNull())
        throw ExportError(undecodable(photo, "zu wenig Arbeitsspeicher"));
    if (image.width() > stored.width() || image.height() > stored.height()) {
        // Averages the area each new pixel covers, on this thread alone.
        try {
            image = scaledImage(image, stored);
        } catch (const std::bad_alloc&) {
            throw ExportError(undecodable(photo, "zu wenig Arbeitsspeicher"));
        }
    }
    image = upright(image, probe.orientation);
    if (image.isNull())
        throw ExportError(undecodable(photo, "zu wenig Arbeitsspeicher"));
    return image;
}

// Wraps an upright picture as a surface for the export (Qt's formats are cairo's on
// little-endian machines).
std::unique_ptr<PhotoImage> surfaceOf(const Source& photo, const PhotoProbe& probe, QImage image) {
    checkSurfaceSize(photo, image.width(), image.height());
    const bool alpha = image.format() == QImage::Format_ARGB32_Premultiplied;
    auto pixels = std::make_shared<QImage>(std::move(image));
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        pixels->bits(), alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, pixels->width(),
        pixels->height(), static_cast<int>(pixels->bytesPerLine()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw ExportError(undecodable(photo, "Bildfläche konnte nicht angelegt werden"));
    }
    // The orientation is applied: the image is the upright picture.
    const auto ow = static_cast<std::int64_t>(probe.orientedWidth());
    const auto oh = static_cast<std::int64_t>(probe.orientedHeight());
    return std::make_unique<PhotoImage>(surface, ow, oh, 1,
                                        static_cast<double>(pixels->width()) / ow,
                                        static_cast<double>(pixels->height()) / oh, pixels);
}

PhotoProbe probeRaw(const Source& photo) {
    QByteArray raw = rawBytes(photo);
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format.isEmpty() || !reader.canRead()) {
        throw ExportError(undecodable(photo, "unbekanntes Bildformat"));
    }
    PhotoProbe probe;
    probe.orientation = exifFromQt(reader.transformation());
    const QSize size = reader.size();
    probe.width = size.width();
    probe.height = size.height();
    probe.jpeg = format == "jpeg" || format == "jpg";
    if (probe.jpeg) {
        JpegHeader header{};
        char message[JMSG_LENGTH_MAX] = {};
        if (!readJpegHeader(photo.bytes.data(), photo.bytes.size(), &header, message)) {
            throw ExportError(undecodable(photo, message));
        }
        probe.width = header.width;
        probe.height = header.height;
        probe.jpegComponents = header.components;
        probe.adobeInverted = header.components == 4 && header.adobe;
        probe.profile = EmbeddedProfile::forComponents(
            std::span<const std::uint8_t>(header.icc, header.iccSize), header.components);
        std::free(header.icc);
    } else if (format == "png") {
        probe.profile = EmbeddedProfile::ofPng(photo.bytes);
    }
    if (probe.width <= 0 || probe.height <= 0) {
        throw ExportError(undecodable(photo, "Bildgröße unbekannt"));
    }
    return probe;
}

}  // namespace

double PhotoProbe::orientedWidth() const {
    return static_cast<double>(PhotoImage::swapsAxes(orientation) ? height : width);
}

double PhotoProbe::orientedHeight() const {
    return static_cast<double>(PhotoImage::swapsAxes(orientation) ? width : height);
}

bool PhotoDecoder::withinAllocationLimit(std::int64_t width, std::int64_t height) {
    return MemoryBudget::imageBytes(width, height) <= std::uint64_t{kAllocationLimitMb} << 20;
}

PhotoProbe PhotoDecoder::probe(const CollagePhoto& photo) {
    return probeRaw(Source{photo.bytes, photo.id});
}

std::optional<PhotoProbe> PhotoDecoder::probeBytes(ByteSpan bytes) {
    static const std::string id;
    try {
        return probeRaw(Source{bytes, id});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QImage PhotoDecoder::decodeImage(ByteSpan bytes, QSize target, const ColorTarget& color) {
    const std::optional<PhotoProbe> found = probeBytes(bytes);
    if (!found)
        return {};
    return decodeImage(bytes, *found, target, color);
}

QImage PhotoDecoder::decodeImage(ByteSpan bytes, const PhotoProbe& probe, QSize target,
                                 const ColorTarget& color) {
    static const std::string id;
    QSize stored;
    if (target.isValid() && !target.isEmpty()) {
        if (PhotoImage::swapsAxes(probe.orientation))
            target.transpose();
        const double factor =
            std::min(1.0, std::max(static_cast<double>(target.width()) / probe.width,
                                   static_cast<double>(target.height()) / probe.height));
        // Rounded: the axis that sets the factor lands on its target exactly, the other one is
        // at least its target already, and a cover computed by the caller is not grown again.
        stored = QSize(static_cast<int>(std::lround(static_cast<double>(probe.width) * factor)),
                       static_cast<int>(std::lround(static_cast<double>(probe.height) * factor)));
    }
    try {
        return decodeUpright(Source{bytes, id}, probe, stored, color);
    } catch (const std::exception&) {
        return {};
    }
}

QImage PhotoDecoder::resized(const QImage& image, QSize size) {
    try {
        return scaledImage(image, size);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

int PhotoDecoder::jpegScaleNumerator(double minScale) {
    // Only 1/8, 1/4 and 1/2 have vectorised reduced inverse DCTs in libjpeg-turbo; the other
    // eighths run plain C and cost more than the pixels they save.
    const double wanted = minScale;
    for (int num : {1, 2, 4}) {
        if (num / 8.0 >= wanted)
            return num;
    }
    return 8;
}

QImage PhotoDecoder::decode(const CollagePhoto& photo, const PhotoProbe& probe, double minScale,
                            const ColorTarget& color) {
    const Source source{photo.bytes, photo.id};
    minScale = std::isfinite(minScale) ? std::clamp(minScale, 0.0, 1.0) : 1.0;
    QSize scaled;
    // The decoder's own reduction is an area average; the last step of at most 2× is left to the
    // caller's filter.
    const double target = minScale * 2.0;
    if (target < 1.0) {
        scaled = QSize(static_cast<int>(std::ceil(static_cast<double>(probe.width) * target)),
                       static_cast<int>(std::ceil(static_cast<double>(probe.height) * target)));
    }
    return decodeUpright(source, probe, scaled, color);
}

bool PhotoDecoder::pdfTakesJpegBytes(const PhotoProbe& probe) {
    if (!probe.jpeg)
        return false;
    // cairo writes a 4-component JPEG as /DeviceCMYK without a /Decode array, which is right for
    // plain inks only. Inverted (Adobe) CMYK and YCCK would come out as a negative, so those are
    // decoded and embedded as RGB instead.
    return probe.jpegComponents == 1 || probe.jpegComponents == 3 ||
           (probe.jpegComponents == 4 && !probe.adobeInverted);
}

std::unique_ptr<PhotoImage> PhotoDecoder::forPdf(const CollagePhoto& photo, const PhotoProbe& probe,
                                                 const ColorTarget& color, bool passJpegBytes) {
    const Source source{photo.bytes, photo.id};
    checkAllocationLimit(source, probe);
    if (passJpegBytes && pdfTakesJpegBytes(probe)) {
        checkSurfaceSize(source, probe.width, probe.height);
        // A recording surface has the picture's size but no pixels; the PDF writer only ever
        // uses the attached JPEG data, so nothing is decoded or allocated per pixel.
        const cairo_rectangle_t extents{0, 0, static_cast<double>(probe.width),
                                        static_cast<double>(probe.height)};
        cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents);
        // The bytes are shared with the model and never change, so cairo may borrow them.
        cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, photo.bytes.data(),
                                    photo.bytes.size(), nullptr, nullptr);
        const std::string& id = photo.id;
        cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_UNIQUE_ID,
                                    reinterpret_cast<const unsigned char*>(id.data()), id.size(),
                                    nullptr, nullptr);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            throw ExportError(undecodable(source, "Bildfläche konnte nicht angelegt werden"));
        }
        return std::make_unique<PhotoImage>(surface, probe.width, probe.height, probe.orientation,
                                            1.0, 1.0);
    }
    auto image = surfaceOf(source, probe, decodeUpright(source, probe, QSize(), color));
    const std::string& id = photo.id;
    cairo_surface_set_mime_data(image->surface(), CAIRO_MIME_TYPE_UNIQUE_ID,
                                reinterpret_cast<const unsigned char*>(id.data()), id.size(),
                                nullptr, nullptr);
    return image;
}

}  // namespace tilora
