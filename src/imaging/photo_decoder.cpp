#include "imaging/photo_decoder.h"
#include "imaging/byte_view.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "imaging/embedded_profile.h"
#include "imaging/image_scaling.h"
#include "imaging/jpeg_reader.h"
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
        const int num = JpegReader::scaleNumerator(factor);
        const std::int64_t w = (probe.width * num + 7) / 8;
        const std::int64_t h = (probe.height * num + 7) / 8;
        // No cairo surface side applies here: a panorama too wide for one still gives thumbnails
        // and rows; a surface made of the result checks its own size.
        MemoryBudget::ensure(MemoryBudget::imageBytes(w, h) + 2 * wanted, "Foto " + photo.id);
        try {
            image = JpegReader::decode(photo.bytes, num, color);
        } catch (const JpegReadError& e) {
            throw ExportError(undecodable(photo, e.what()));
        }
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
        JpegReader::Header header;
        try {
            header = JpegReader::header(photo.bytes);
        } catch (const JpegReadError& e) {
            throw ExportError(undecodable(photo, e.what()));
        }
        probe.width = header.width;
        probe.height = header.height;
        probe.jpegComponents = header.components;
        probe.adobeInverted = header.adobeInverted;
        probe.profile = std::move(header.profile);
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
