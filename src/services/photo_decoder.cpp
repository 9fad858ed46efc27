#include "services/photo_decoder.h"
#include "services/byte_view.h"

#include <cstddef>
#include <cstdio>

// After <cstddef> and <cstdio>: it uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <string>

#include "services/export_error.h"
#include "services/memory_budget.h"

namespace tilora {

namespace {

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

QByteArray rawBytes(const CollagePhoto& photo) {
    return byteView(photo.bytes);
}

std::string undecodable(const CollagePhoto& photo, const std::string& reason) {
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
};

bool readJpegHeader(const std::uint8_t* data, std::size_t size, JpegHeader* header, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    error.mgr.emit_message = onJpegMessage;
    if (setjmp(error.jump)) {
        std::memcpy(message, error.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    header->width = cinfo.image_width;
    header->height = cinfo.image_height;
    header->components = cinfo.num_components;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Decodes straight into a cairo RGB24 surface (libjpeg-turbo writes cairo's byte order itself).
cairo_surface_t* decodeJpeg(const std::uint8_t* data, std::size_t size, int scaleNum,
                            char* message) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    cairo_surface_t* volatile surface = nullptr;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    error.mgr.emit_message = onJpegMessage;
    if (setjmp(error.jump)) {
        std::memcpy(message, error.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        if (surface)
            cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = static_cast<unsigned>(scaleNum);
    cinfo.scale_denom = 8;
    cinfo.out_color_space = JCS_EXT_BGRA;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(cinfo.output_width),
                                         static_cast<int>(cinfo.output_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s",
                      cairo_status_to_string(cairo_surface_status(surface)));
        cairo_surface_destroy(surface);
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* base = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = base + static_cast<std::ptrdiff_t>(cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    cairo_surface_mark_dirty(surface);
    return surface;
}

void checkSurfaceSize(const CollagePhoto& photo, std::int64_t w, std::int64_t h) {
    if (w > kMaxSurfaceSide || h > kMaxSurfaceSide) {
        throw ExportError("Foto " + photo.id + " ist zu groß (" + std::to_string(w) + " × " +
                          std::to_string(h) + " Pixel).");
    }
}

// Any format Qt reads, with the orientation tag applied by Qt; scaled (stored axes) when given.
std::unique_ptr<PhotoImage> decodeWithQt(const CollagePhoto& photo, const PhotoProbe& probe,
                                         QSize scaled) {
    const std::uint64_t full = MemoryBudget::imageBytes(probe.width, probe.height);
    const std::uint64_t reduced =
        scaled.isValid() ? MemoryBudget::imageBytes(scaled.width(), scaled.height()) : 0;
    MemoryBudget::ensure(full + reduced, "Foto " + photo.id);

    QByteArray raw = rawBytes(photo);
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setQuality(100);
    // The check above already bounds the size; Qt's own default would refuse large photos.
    reader.setAllocationLimit(static_cast<int>(std::min<std::uint64_t>(
        (full + reduced) / (1024 * 1024) + 64, std::numeric_limits<int>::max())));
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        throw ExportError(undecodable(photo, reader.errorString().toStdString()));
    checkSurfaceSize(photo, image.width(), image.height());
    const bool alpha = image.hasAlphaChannel();
    // On little-endian machines these are exactly cairo's ARGB32 and RGB24 layouts.
    image =
        image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        throw ExportError(undecodable(photo, "zu wenig Arbeitsspeicher"));
    auto pixels = std::make_shared<QImage>(std::move(image));
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        pixels->bits(), alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, pixels->width(),
        pixels->height(), static_cast<int>(pixels->bytesPerLine()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw ExportError(undecodable(photo, "Bildfläche konnte nicht angelegt werden"));
    }
    // Qt has applied the orientation: the image is the upright picture.
    const auto ow = static_cast<std::int64_t>(probe.orientedWidth());
    const auto oh = static_cast<std::int64_t>(probe.orientedHeight());
    return std::make_unique<PhotoImage>(surface, ow, oh, 1,
                                        static_cast<double>(pixels->width()) / ow,
                                        static_cast<double>(pixels->height()) / oh, pixels);
}

}  // namespace

double PhotoProbe::orientedWidth() const {
    return static_cast<double>(PhotoImage::swapsAxes(orientation) ? height : width);
}

double PhotoProbe::orientedHeight() const {
    return static_cast<double>(PhotoImage::swapsAxes(orientation) ? width : height);
}

PhotoProbe PhotoDecoder::probe(const CollagePhoto& photo) {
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
    }
    if (probe.width <= 0 || probe.height <= 0) {
        throw ExportError(undecodable(photo, "Bildgröße unbekannt"));
    }
    return probe;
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

std::unique_ptr<PhotoImage> PhotoDecoder::decode(const CollagePhoto& photo, const PhotoProbe& probe,
                                                 double minScale) {
    const bool reduced = std::isfinite(minScale) && minScale < 1.0;
    minScale = std::isfinite(minScale) ? std::clamp(minScale, 0.0, 1.0) : 1.0;
    if (probe.jpeg && (probe.jpegComponents == 1 || probe.jpegComponents == 3)) {
        const int num = jpegScaleNumerator(minScale);
        // libjpeg's output size for num/8.
        const std::int64_t w = (probe.width * num + 7) / 8;
        const std::int64_t h = (probe.height * num + 7) / 8;
        checkSurfaceSize(photo, w, h);
        MemoryBudget::ensure(MemoryBudget::imageBytes(w, h), "Foto " + photo.id);
        char message[JMSG_LENGTH_MAX] = {};
        cairo_surface_t* surface = decodeJpeg(photo.bytes.data(), photo.bytes.size(), num, message);
        if (!surface)
            throw ExportError(undecodable(photo, message));
        // Pixel i of a num/8 decode covers full pixels [i, i + 1) × 8 / num.
        auto image = std::make_unique<PhotoImage>(surface, probe.width, probe.height,
                                                  probe.orientation, num / 8.0, num / 8.0);
        // cairo's GOOD filter turns bilinear below a reduction of 4/3, which aliases fine
        // detail; BEST (a scaled bicubic) costs more but only runs where it is needed.
        // Enlarging stays bilinear: there is no detail to lose, and a poster would pay dearly.
        if (reduced && minScale > 0 && num / 8.0 < minScale * 4.0 / 3.0) {
            image->setFilter(CAIRO_FILTER_BEST);
        }
        return image;
    }
    QSize scaled;
    const double target = minScale * 2.0;  // Qt's own reduction is a plain area average
    if (target < 1.0) {
        scaled = QSize(static_cast<int>(std::ceil(static_cast<double>(probe.width) * target)),
                       static_cast<int>(std::ceil(static_cast<double>(probe.height) * target)));
        scaled = scaled.expandedTo(QSize(1, 1));
    }
    return decodeWithQt(photo, probe, scaled);
}

std::unique_ptr<PhotoImage> PhotoDecoder::forPdf(const CollagePhoto& photo,
                                                 const PhotoProbe& probe) {
    if (probe.jpeg && (probe.jpegComponents == 1 || probe.jpegComponents == 3)) {
        checkSurfaceSize(photo, probe.width, probe.height);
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
            throw ExportError(undecodable(photo, "Bildfläche konnte nicht angelegt werden"));
        }
        return std::make_unique<PhotoImage>(surface, probe.width, probe.height, probe.orientation,
                                            1.0, 1.0);
    }
    auto image = decodeWithQt(photo, probe, QSize());
    const std::string& id = photo.id;
    cairo_surface_set_mime_data(image->surface(), CAIRO_MIME_TYPE_UNIQUE_ID,
                                reinterpret_cast<const unsigned char*>(id.data()), id.size(),
                                nullptr, nullptr);
    return image;
}

}  // namespace tilora
