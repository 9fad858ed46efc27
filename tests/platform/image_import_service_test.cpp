/*
 * Follows a photo from raw bytes, picked files, local paths or a URL to the imported PhotoPtr, and
 * checks the rules and limits that stop it on the way. The helpers encode pictures, then relabel
 * or damage them byte by byte, and wait for the service's callbacks by turning the Qt event loop
 * in waitFor() and spin(). The download servers live in the same thread, so they answer only while
 * that loop turns. Outside programs and data are needed: ImageMagick's convert, heif-enc and a
 * sample picture of matplotlib.
 */
#include "platform/image_import_service.h"
#include "imaging/photo_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/heic_converter.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "models/collage_model.h"
#include "platform/file_io_service.h"
#include "platform/photo_file.h"

namespace tilora {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using PixelSize = ImageImportService::PixelSize;

// --- test data ---

Bytes toBytes(const QByteArray& data) {
    return Bytes(data.begin(), data.end());
}

// Left half red, right half blue, a vertical ramp of green: wrong channel order, a mirrored or
// rotated result and a wrong size all show.
QImage testImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A picture of one row would divide by zero here, so its green stays 0. With 48 rows
            // the ramp runs from 0 at the top to 200 at y = 47.
            const int green = height > 1 ? 200 * y / (height - 1) : 0;
            image.setPixel(x, y, x < width / 2 ? qRgb(230, green, 20) : qRgb(20, green, 230));
        }
    }
    return image;
}

// Runs a program to its end, for at most 60 seconds, and returns the file it wrote. A failure is
// recorded but does not stop the function, so the caller may get empty bytes along with the failed
// expectation.
Bytes runTool(const QString& program, const QStringList& arguments, const QString& output) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString() << " must be installed";
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(output);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << output.toStdString();
    return toBytes(file.readAll());
}

// Qt reads GIF but does not write it; ImageMagick does.
Bytes encodeGif(const QImage& image) {
    // The folder is removed when this function returns; runTool has read the result into memory by
    // then.
    QTemporaryDir dir;
    EXPECT_TRUE(image.save(dir.filePath("in.png"), "PNG"));
    return runTool("convert", {dir.filePath("in.png"), dir.filePath("out.gif")},
                   dir.filePath("out.gif"));
}

// A negative quality leaves the writer at its own default. GIF takes the way through the outside
// tool.
Bytes encode(const QImage& image, const char* format, int quality = -1) {
    if (std::string_view(format) == "GIF")
        return encodeGif(image);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return toBytes(data);
}

// An EXIF APP1 segment carrying only the orientation tag, right after SOI.
Bytes withExifOrientation(const Bytes& jpeg, std::uint16_t orientation) {
    // 26 bytes: an 8-byte header, the entry count, one 12-byte entry and the 4-byte offset of the
    // next directory. The orientation is a two-byte value and stands at the front of its four-byte
    // field, hence the two zero bytes after it.
    const std::vector<std::uint8_t> tiff = {
        'M',
        'M',
        0x00,
        0x2A,
        0x00,
        0x00,
        0x00,
        0x08,  // big-endian TIFF, IFD at offset 8
        0x00,
        0x01,  // one entry
        0x01,
        0x12,
        0x00,
        0x03,
        0x00,
        0x00,
        0x00,
        0x01,  // Orientation, SHORT, count 1
        static_cast<std::uint8_t>(orientation >> 8),
        static_cast<std::uint8_t>(orientation),
        0x00,
        0x00,  // value
        0x00,
        0x00,
        0x00,
        0x00  // no next IFD
    };
    std::vector<std::uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    // A JPEG segment length counts its own two bytes but not the marker before it: 6 bytes of
    // "Exif" prefix, 26 of TIFF and 2 make 34, written as 0x00 0x22.
    const std::size_t length = payload.size() + 2;
    Bytes out;
    out.reserve(jpeg.size() + length + 2);
    // Start of image, the APP1 marker, then the length with its high byte first.
    for (const std::uint8_t b :
         {std::uint8_t{0xFF}, std::uint8_t{0xD8}, std::uint8_t{0xFF}, std::uint8_t{0xE1},
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}) {
        out.push_back(b);
    }
    for (const std::uint8_t b : payload)
        out.push_back(b);
    // The first two bytes of the source, its own start-of-image marker, were already written above
    // and are skipped. The input must therefore be a JPEG of at least two bytes.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Quality 90 is lossy, so colours read back from this sample only come close to those of
// testImage.
Bytes makeHeic(const QImage& image) {
    QTemporaryDir dir;
    EXPECT_TRUE(image.save(dir.filePath("in.png"), "PNG"));
    return runTool("heif-enc", {"-q", "90", dir.filePath("in.png"), "-o", dir.filePath("out.heic")},
                   dir.filePath("out.heic"));
}

// Encoded once, on first use, because each encoding starts an outside program. Tests that alter
// the bytes work on a copy.
const Bytes& heicSample() {
    static const Bytes bytes = makeHeic(testImage(64, 48));
    return bytes;
}

// The size the toolkit's decoder yields when it decodes the whole first frame upright.
std::optional<PixelSize> fullDecodeSize(const Bytes& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the EXIF orientation, so a picture stored as 40 x 30 with orientation 6 is reported
    // as 30 x 40.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return PixelSize{image.width(), image.height()};
}

// Turns the event loop until the condition holds and gives false once the time is up. The
// condition is tested first, so one that already holds returns without handling any event.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Turns the event loop for the whole time given. Used where something must not happen, such as a
// second callback, since there is no condition to wait for.
void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Makes an import synchronous: starts it, waits for the callback and returns its photo. Null means
// the bytes gave no photo. A second callback during the wait fails the test.
PhotoPtr importNow(ImageImportService& service, Bytes bytes, std::string extension) {
    bool finished = false;
    PhotoPtr result;
    service.photoFromBytes(std::move(bytes), std::move(extension), [&](PhotoPtr photo) {
        EXPECT_FALSE(finished) << "callback ran twice";
        finished = true;
        result = std::move(photo);
    });
    EXPECT_TRUE(waitFor([&] { return finished; }));
    return result;
}

// --- extension rules ---

TEST(ImportExtensions, NormalizeLowerCasesAndShortensJpeg) {
    // Lower-casing applies to any extension, the shortening only to exactly "jpeg": "jpeg2" stays
    // as it is. An empty extension counts as none.
    EXPECT_EQ(ImageImportService::_normalizeExt("JPEG"), "jpg");
    EXPECT_EQ(ImageImportService::_normalizeExt("Jpg"), "jpg");
    EXPECT_EQ(ImageImportService::_normalizeExt("PNG"), "png");
    EXPECT_EQ(ImageImportService::_normalizeExt("jpeg2"), "jpeg2");
    EXPECT_EQ(ImageImportService::_normalizeExt(""), std::nullopt);
}

// The JPEG rule needs 3 bytes, the WebP rule 12. "png" is also the answer when no rule matches, so
// short, empty or unknown data is labelled png; the label says nothing about whether the data can
// be decoded.
TEST(ImportExtensions, FromLeadingBytesFirstRuleWins) {
    struct Case {
        Bytes bytes;
        const char* expected;
    };
    // RIFF, a four-byte size left at zero, then the WEBP tag at offset 8. The cases below show
    // that "WE" at offsets 8 and 9 is enough, whatever the first bytes are, as long as the JPEG
    // rule did not match before.
    const Bytes webpHeader = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    const Case cases[] = {
        {{0xFF, 0xD8, 0xFF}, "jpg"},
        {{0xFF, 0xD8}, "png"},  // too short for the JPEG rule
        {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, "png"},
        {webpHeader, "webp"},
        {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}, "png"},  // 11 bytes: no WebP rule
        {{'G', 'I', 'F', '8', '9', 'a'}, "gif"},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 'W', 'E', 0, 0}, "webp"},  // WebP before GIF
        {{0xFF, 0xD8, 0xFF, 0, 0, 0, 0, 0, 'W', 'E', 0, 0}, "jpg"},      // JPEG before WebP
        {{'B', 'M', 0x36, 0, 0, 0, 0, 0}, "png"},                        // there is no BMP rule
        {{}, "png"},
        {{'G', 'I'}, "png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageImportService::_extFromBytes(c.bytes), c.expected)
            << "bytes of size " << c.bytes.size();
    }
}

// The header is searched for known names rather than parsed, so parameters after the type count as
// well. With no match, or no header, there is no extension and the caller has to look elsewhere.
TEST(ImportExtensions, FromContentTypeCaseSensitiveInRuleOrder) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"image/png", "png"},
        {"image/jpeg", "jpg"},
        {"image/jpg", "jpg"},
        {"image/webp", "webp"},
        {"image/gif", "gif"},
        {"image/bmp", "bmp"},
        {"image/jpeg; name=x.png", "png"},  // "png" is looked for first
        {"IMAGE/PNG", std::nullopt},
        {"image/svg+xml", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(ImageImportService::_extFromContentType(value), expected)
            << value.value_or("(no header)");
    }
}

// Takes what follows the last dot of the path, query and fragment left out, and accepts one to
// four characters: "JPEG" passes and is shortened, "tiff5" has five and is refused. Slashes are
// not treated specially, so "b/c" with its three characters passes.
TEST(ImportExtensions, FromUrlPathLastDot) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"http://example.com/photos/Holiday.JPEG", "jpg"},
        {"http://example.com/photos/holiday.jpeg?size=large&v=2", "jpg"},
        {"http://example.com/a.png#top", "png"},
        {"http://example.com/a.webp", "webp"},
        {"http://example.com/image", std::nullopt},
        {"http://example.com/image.", std::nullopt},
        {"http://example.com/image.tiff5", std::nullopt},  // five characters
        {"http://example.com/v1.2/image", std::nullopt},   // "2/image" is too long
        {"http://example.com/a.b/c", "b/c"},               // the last dot of the path counts
        {"http://example.com/image?file=x.png", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(ImageImportService::_extFromUrl(QUrl(url)), expected) << url;
    }
}

// What follows the last dot of the name is taken without regard to the bytes, and a name with no
// dot counts as a whole: "README" gives "readme". Only when nothing follows the dot do the leading
// bytes decide.
TEST(ImportExtensions, PickedFileNameDecidesElseBytes) {
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(ImageImportService::_extForPickedFile("IMG_0001.JPEG", jpeg), "jpg");
    EXPECT_EQ(ImageImportService::_extForPickedFile("scan.png", jpeg), "png");
    EXPECT_EQ(ImageImportService::_extForPickedFile("archive.tar.GZ", jpeg), "gz");
    EXPECT_EQ(ImageImportService::_extForPickedFile("odd.", gif), "gif");
    EXPECT_EQ(ImageImportService::_extForPickedFile("odd.", jpeg), "jpg");
    EXPECT_EQ(ImageImportService::_extForPickedFile("README", jpeg), "readme");
}

TEST(ImportIds, PrefixTimeCounterAndUniqueBackToBack) {
    const std::string a = ImageImportService::_newId();
    const std::string b = ImageImportService::_newId();
    // The letter p, digits for the time, an underscore and a counter. Two ids made within the same
    // time step still differ by the counter.
    EXPECT_THAT(a, MatchesRegex("p[0-9]+_[0-9]+"));
    EXPECT_NE(a, b);
    const auto counter = [](const std::string& id) {
        return std::stoull(id.substr(id.find('_') + 1));
    };
    EXPECT_EQ(counter(b), counter(a) + 1);
    // Tiles count on a counter of their own.
    EXPECT_THAT(CollageModel::_newId(), StartsWith("t"));
}

// --- decoding ---

TEST(ImportDecodeSize, EveryFormatAtItsStoredSize) {
    // Neither 37 nor 23 is a multiple of the 8-pixel block of JPEG, so a size rounded up to whole
    // blocks would show here.
    const QImage image = testImage(37, 23);
    for (const char* format : {"JPEG", "PNG", "GIF", "BMP", "WEBP"}) {
        EXPECT_EQ(ImageImportService::_decodeSize(encode(image, format)), (PixelSize{37, 23}))
            << format;
    }
}

TEST(ImportDecodeSize, ExifOrientationGivesUprightSize) {
    const Bytes jpeg = encode(testImage(40, 30), "JPEG", 90);
    // Orientation 3 is a half turn and keeps the sides; 5, 6 and 8 turn the picture by a quarter,
    // 5 with a mirroring as well, so width and height change places.
    const std::pair<std::uint16_t, PixelSize> cases[] = {
        {1, {40, 30}}, {3, {40, 30}}, {5, {30, 40}}, {6, {30, 40}}, {8, {30, 40}},
    };
    for (const auto& [orientation, expected] : cases) {
        const Bytes tagged = withExifOrientation(jpeg, orientation);
        EXPECT_EQ(ImageImportService::_decodeSize(tagged), expected)
            << "orientation " << orientation;
        // Holds the expected value itself against the toolkit, so an error in the table above
        // would show too.
        EXPECT_EQ(fullDecodeSize(tagged), expected) << "orientation " << orientation;
    }
}

// The shortcut must answer exactly what decoding the whole frame answers, also for damaged data.
TEST(ImportDecodeSize, SameAnswerAsFullDecode) {
    const Bytes jpeg = encode(testImage(640, 480), "JPEG", 85);
    const Bytes png = encode(testImage(64, 48), "PNG");
    std::size_t sos = 0;
    // Finds the first start-of-scan marker, 0xFF 0xDA. What comes before it is headers and tables,
    // what comes after is compressed picture data; the cuts below use this border.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    }
    ASSERT_GT(sos, 0u);
    Bytes scrambled = jpeg;
    // Starts 40 bytes after the marker, past the scan header, and stops before the last two bytes,
    // the end-of-image marker. The file keeps its structure while every seventh byte of its
    // picture data is altered.
    for (std::size_t i = sos + 40; i < scrambled.size() - 2; i += 7)
        scrambled[i] ^= 0x5A;

    // A frame header claiming 30000 x 30000 pixels: more than may be allocated at full size.
    Bytes huge = jpeg;
    for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
        // 0xFF 0xC0 opens a baseline frame header: marker, two bytes of length, one of precision,
        // then the height at offset 5 and the width at offset 7, each with the high byte first.
        // 30000 is written as 0x75 0x30.
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 30000 >> 8;
            huge[i + 6] = 30000 & 0xFF;
            huge[i + 7] = 30000 >> 8;
            huge[i + 8] = 30000 & 0xFF;
            break;
        }
    }
    // Had no frame header been found, the copy would be unchanged and its case below would test
    // nothing new.
    ASSERT_NE(huge, jpeg);

    // No expected sizes are written down here: for each entry the full decode supplies the answer,
    // including the cases in which it gives none.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"jpeg claiming 900 megapixels", huge},
        {"jpeg", jpeg},
        {"jpeg rotated", withExifOrientation(jpeg, 6)},
        {"jpeg cut in the scan", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
        {"jpeg cut before the scan", Bytes(jpeg.begin(), jpeg.begin() + sos)},
        {"jpeg scrambled scan", scrambled},
        {"jpeg 20 bytes", Bytes(jpeg.begin(), jpeg.begin() + 20)},
        {"png", png},
        {"png cut", Bytes(png.begin(), png.begin() + png.size() / 2)},
        {"text", toBytes("this is not an image")},
        {"empty", {}},
        {"heic (not decodable without conversion)", heicSample()},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(ImageImportService::_decodeSize(bytes), fullDecodeSize(bytes)) << name;
    }
    // Two fixed answers in addition, so that the comparison above cannot pass merely because both
    // sides always fail or always succeed.
    EXPECT_EQ(ImageImportService::_decodeSize(jpeg), (PixelSize{640, 480}));
    EXPECT_EQ(ImageImportService::_decodeSize(Bytes(jpeg.begin(), jpeg.begin() + sos)),
              std::nullopt);
}

TEST(ImportDecodeSize, A108MegapixelPhotoImportsAndDecodesAtFullSize) {
    ImageImportService service;
    // 12000 x 9000 pixels at 4 bytes each are 432,000,000 bytes, just under 412 MB. The decoder's
    // limit must allow at least that, or the import below could not work.
    ASSERT_GE(std::int64_t{PhotoDecoder::kAllocationLimitMb} << 20, std::int64_t{12000} * 9000 * 4);
    QImage big(12000, 9000, QImage::Format_RGB888);
    big.fill(QColor(40, 120, 200));
    {
        QPainter painter(&big);
        // One quarter in another colour, so the picture is not entirely uniform.
        painter.fillRect(0, 0, 6000, 4500, QColor(220, 60, 30));
    }
    const Bytes jpeg = encode(big, "JPEG", 80);
    // Frees the 324 MB of the source picture before the import has to allocate its own.
    big = QImage();

    const PhotoPtr photo = importNow(service, jpeg, "jpg");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->pixelWidth, 12000);
    EXPECT_EQ(photo->pixelHeight, 9000);
    // What the editor and the export will do with it.
    EXPECT_EQ(PhotoDecoder::decodeImage(jpeg, QSize()).size(), QSize(12000, 9000));
}

// Wider than a cairo surface may be, and so flat that a thumbnail is its full size: the import
// takes it, so the library's thumbnail must decode too.
TEST(ImportDecodeSize, APanoramaWiderThanASurfaceStillGivesAThumbnail) {
    // 33000 is just above the 32767 pixels that a cairo image surface may have on a side.
    QImage strip(33000, 20, QImage::Format_RGB32);
    strip.fill(QColor(30, 140, 90));
    // A CMYK JPEG claiming 65316 x 24 pixels, damaged past its header, that a fuzzer found.
    const QByteArray found = QByteArray::fromBase64(
        "/9j/7gAOQWRvYmUAZAAAAAAA/"
        "9sAQwAFAwQEBAMFBAQEBQUFBgcMCAcHBwcPCwsJDBEPEhIRDxERExYcFxMUGhURERghGBod"
        "HR8fHxMXIjQiHiQcHh8e/8AAFAgAGP8kBEMiAE0RAFkRAEsRAP/"
        "EAB8AAAEFAQEBAQEBAAAAAAAAAAABAgMEBQYHCAkKC//E"
        "ALUQAAIBAwMCBAMFBQQEAAABfQECAwAEEQUSITFBBhNRYQcicRQygZGhCCNCscEVUtHwJDNicoIJChYXGBkaJSYnKC"
        "kqNDU2"
        "Nzg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6g4SFhoeIiYqSk5SVlpeYmZqio6Slpqeoqaqys7S1tr"
        "e4ubrC"
        "w8TFxsfIycrS09TV1tfY2drh4uPk5ebn6Onq8fLz9PX29/j5+v/"
        "aAA4EQwBNAFkASwAAPwD6x1fw7oerz77u3ieXuRjJ+tP0"
        "vw1oemkNaabbq4/jKAmvi/w58cvEYvkkJmc5969mk/"
        "aH+xaPAbjRJJLwrl2bIU+nFcR+yp4F1vxdIZtMnS2W1UM8r5AH0I71"
        "9GfGq81XRPh7c8nJ/OsG7/Z7tY5yvlDj2ooor0+vi7XPFmuNrF4TdnJmb+dd1a/8e8f+6K//2Q==");
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"33000 x 20", encode(strip, "JPEG", 80)},
        {"found", toBytes(found)},
    };
    // Each picture gets a service of its own and goes through the same two steps: the import has
    // to accept it, then the thumbnail has to decode.
    for (const auto& [name, bytes] : cases) {
        ImageImportService service;
        const PhotoPtr photo = importNow(service, bytes, "jpg");
        ASSERT_TRUE(photo) << name;
        // With 20 and 24 rows both pictures are already lower than the 96 asked for, so the
        // thumbnail is expected at the imported size, however wide that is.
        const QImage thumbnail = PhotoDecoder::decodeImage(bytes, QSize(96, 96));
        EXPECT_EQ(thumbnail.size(),
                  QSize(static_cast<int>(photo->pixelWidth), static_cast<int>(photo->pixelHeight)))
            << name;
    }
}

// --- HEIC ---

// Quality 100 means every quantisation step is 1.
bool allQuantisationStepsAreOne(const Bytes& jpeg) {
    bool sawTable = false;
    // Skips the two bytes of the start-of-image marker. From there the loop moves from one segment
    // to the next until the scan begins or the bytes no longer look like a marker.
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const std::uint8_t marker = jpeg[i + 1];
        // The stored length includes its own two bytes but not the marker, so the next segment
        // begins at i + 2 + length.
        const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
        // After the start of scan come compressed data that are not divided into segments with
        // lengths, so the walk has to end here.
        if (marker == 0xDA)
            break;
        if (marker == 0xDB) {
            std::size_t p = i + 4;
            // One segment may hold several tables one after another. Each has a leading byte and
            // 64 steps, which makes 65 bytes with 8-bit steps and 129 with 16-bit ones.
            while (p < i + 2 + length) {
                // The upper half of the leading byte gives the precision: 0 for one byte per step,
                // otherwise two.
                const bool wide = (jpeg[p] >> 4) != 0;
                ++p;
                for (int k = 0; k < 64; ++k) {
                    const int step = wide ? (jpeg[p] << 8 | jpeg[p + 1]) : jpeg[p];
                    p += wide ? 2 : 1;
                    if (step != 1)
                        return false;
                }
                sawTable = true;
            }
        }
        i += 2 + length;
    }
    // False when no table was found, so a JPEG without tables does not pass as one of quality 100.
    return sawTable;
}

TEST(ImportHeic, BrandTest) {
    Bytes bytes = heicSample();
    ASSERT_TRUE(HeicConverter::isHeic(bytes));
    for (const char* brand : {"heic", "heix", "hevc", "mif1", "msf1", "hevx"}) {
        // The brand takes up bytes 8 to 11, after the size and the type of the leading box.
        // Overwriting it leaves the rest a real HEIC file, so only the brand can change the
        // answer.
        std::copy(brand, brand + 4, bytes.begin() + 8);
        EXPECT_TRUE(HeicConverter::isHeic(bytes)) << brand;
    }
    for (const char* brand : {"avif", "mp41", "HEIC"}) {
        std::copy(brand, brand + 4, bytes.begin() + 8);
        EXPECT_FALSE(HeicConverter::isHeic(bytes)) << brand;
    }
    // 11 bytes end before the brand is complete.
    EXPECT_FALSE(HeicConverter::isHeic(Bytes(heicSample().begin(), heicSample().begin() + 11)));
}

TEST(ImportHeic, ConvertedToJpegAtQuality100) {
    ImageImportService service;
    const PhotoPtr photo = importNow(service, heicSample(), "heic");
    ASSERT_TRUE(photo);
    // The photo is stored as the JPEG it was converted to, and its extension follows the stored
    // bytes, not the "heic" passed in.
    EXPECT_EQ(photo->extension, "jpg");
    ASSERT_GE(photo->bytes.size(), 3u);
    EXPECT_EQ(ImageImportService::_extFromBytes(photo->bytes.toVector()), "jpg");
    EXPECT_TRUE(allQuantisationStepsAreOne(photo->bytes.toVector()));
    EXPECT_EQ(photo->pixelWidth, 64);
    EXPECT_EQ(photo->pixelHeight, 48);

    const QImage decoded =
        QImage::fromData(photo->bytes.data(), static_cast<int>(photo->bytes.size()));
    ASSERT_FALSE(decoded.isNull());
    const QImage source = testImage(64, 48);
    // One point near each corner, 4 pixels from the edges and far from the red and blue border at
    // x = 32, where compression mixes the colours. A mirrored or turned result would swap red with
    // blue or the dark with the bright green.
    for (const QPoint p : {QPoint(4, 4), QPoint(59, 4), QPoint(4, 43), QPoint(59, 43)}) {
        const QRgb want = source.pixel(p);
        const QRgb got = decoded.pixel(p);
        // The picture has been through two lossy encodings, HEIC and then JPEG, so each channel
        // may be off by up to 24. The two halves differ by 210 in red and in blue.
        EXPECT_NEAR(qRed(got), qRed(want), 24) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(got), qGreen(want), 24) << p.x() << "," << p.y();
        EXPECT_NEAR(qBlue(got), qBlue(want), 24) << p.x() << "," << p.y();
    }
}

TEST(ImportHeic, OtherHeicBrandConvertsAndNonHeicBrandIsNotConverted) {
    ImageImportService service;
    Bytes mif1 = heicSample();
    // Only the label changes; the content is still that of the sample, so the conversion can
    // succeed.
    std::copy_n("mif1", 4, mif1.begin() + 8);
    const PhotoPtr converted = importNow(service, mif1, "heif");
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->extension, "jpg");

    Bytes avif = heicSample();
    // The same content under a brand that is not taken for HEIC: despite the extension "heic" no
    // conversion is tried, so no line about one may appear, and the bytes as they are give no
    // photo.
    std::copy_n("avif", 4, avif.begin() + 8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(importNow(service, avif, "heic"), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                ::testing::Not(HasSubstr("HEIC-Konvertierung")));
}

TEST(ImportHeic, FailedConversionWritesOneLineAndGivesNoPhoto) {
    ImageImportService service;
    // The first 40 bytes keep the brand, so the data still count as HEIC and go to the converter;
    // the filler up to 400 bytes makes the conversion fail there.
    Bytes broken(heicSample().begin(), heicSample().begin() + 40);
    broken.resize(400, 0x42);
    testing::internal::CaptureStderr();
    const PhotoPtr photo = importNow(service, broken, "heic");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(photo, nullptr);
    const std::string prefix = "HEIC-Konvertierung fehlgeschlagen, importiere nicht. ";
    ASSERT_THAT(err, StartsWith(prefix));
    // More than one character beyond the prefix, because the line break at the end already
    // accounts for one.
    EXPECT_GT(err.size(), prefix.size() + 1) << "the converter's error text follows";
    // The first line break must be the last character, which proves that there is exactly one
    // line. Without any line break find() gives npos, and the check fails as well.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// --- photoFromBytes and pickFromFiles ---

TEST(ImportPhotoFromBytes, KeepsBytesAndGivesFreshPhoto) {
    ImageImportService service;
    const Bytes png = encode(testImage(30, 20), "PNG");
    const PhotoPtr photo = importNow(service, png, "png");
    ASSERT_TRUE(photo);
    // A format that needs no conversion is stored byte for byte, not encoded again.
    EXPECT_EQ(photo->bytes, png);
    EXPECT_EQ(photo->extension, "png");
    EXPECT_EQ(photo->pixelWidth, 30);
    EXPECT_EQ(photo->pixelHeight, 20);
    // A new photo starts out centred.
    EXPECT_EQ(photo->alignment, (Alignment{0.5, 0.5}));
    EXPECT_THAT(photo->id, MatchesRegex("p[0-9]+_[0-9]+"));
    // Leading bytes and extension both say GIF, but the data cannot be decoded, and that decides.
    EXPECT_EQ(importNow(service, toBytes("GIF89a but not really"), "gif"), nullptr);
}

// The service is destroyed while its import may still be running. The callback refers to objects
// of the caller that may be gone by then, so it must not run any more.
TEST(ImportPhotoFromBytes, NoCallbackOnceTheServiceIsGone) {
    bool called = false;
    {
        ImageImportService service;
        service.photoFromBytes(encode(testImage(800, 600), "PNG"), "png",
                               [&](PhotoPtr) { called = true; });
    }
    // Long enough for a late result to be delivered if one were still on its way.
    spin(500);
    EXPECT_FALSE(called);
}

// Records how the import opened the dialog and answers with `files`. The list is copied at the
// call, so a test may change it for a later pick without affecting the answer under way.
class FakeDialogs final : public FileDialogs {
  public:
    std::vector<PickedFile> files;  // empty: the user cancels
    int calls = 0;
    QStringList extensions;
    bool multiple = false;

    void getSavePath(const QStringList&, const QString&,
                     std::function<void(std::optional<QString>)> done) override {
        // Still answers after recording the failure, so the caller is not left waiting.
        ADD_FAILURE() << "the import never saves";
        done(std::nullopt);
    }
    void openFiles(const QStringList& exts, bool multi,
                   std::function<void(std::vector<PickedFile>)> done) override {
        ++calls;
        extensions = exts;
        multiple = multi;
        // A real dialog answers later, from the event loop.
        QTimer::singleShot(0, [files = files, done = std::move(done)] { done(files); });
    }
};

// Installs the fake for each test and removes it afterwards; it is a member of the fixture, so a
// pointer left behind would outlive it.
class ImportPick : public ::testing::Test {
  protected:
    void SetUp() override { FileDialogs::setInstance(&dialogs); }
    void TearDown() override { FileDialogs::setInstance(nullptr); }

    // Runs one pick to its end and returns the photos. Any message from the service counts as a
    // failure, so files used with this helper must be skipped silently or imported.
    std::optional<std::vector<PhotoPtr>> pick(ImageImportService& service) {
        std::optional<std::vector<PhotoPtr>> result;
        int calls = 0;
        service.pickFromFiles(
            [&](std::vector<PhotoPtr> photos) {
                ++calls;
                result = std::move(photos);
            },
            [&](const std::string& message) { ADD_FAILURE() << message; });
        EXPECT_TRUE(waitFor([&] { return calls > 0; }));
        // Leaves time for a second callback, which the count below would reveal.
        spin(50);
        EXPECT_EQ(calls, 1);
        return result;
    }

    FakeDialogs dialogs;
};

// No files are set, so the fake acts as a cancelled dialog. The callback still runs, with an empty
// list, and no error is reported.
TEST_F(ImportPick, OpensMultiSelectionWithTheFilter) {
    ImageImportService service;
    const auto photos = pick(service);
    ASSERT_TRUE(photos);
    EXPECT_TRUE(photos->empty());
    EXPECT_EQ(dialogs.calls, 1);
    EXPECT_TRUE(dialogs.multiple);
    EXPECT_EQ(dialogs.extensions,
              QStringList({"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif"}));
}

TEST_F(ImportPick, ImportsInOrderAndSkipsWhatGivesNoPhoto) {
    const Bytes jpeg = encode(testImage(40, 30), "JPEG", 90);
    const Bytes gif = encode(testImage(12, 34), "GIF");
    // Seven files, four photos. The text, the file with neither bytes nor anything at its path and
    // the empty one drop out without a message; the others keep their order, so "scan.png" ends up
    // at index 1 and "odd." at index 2.
    dialogs.files = {
        {"HOLIDAY.JPEG", "/p/HOLIDAY.JPEG", jpeg},
        {"notes.jpg", "/p/notes.jpg", toBytes("plain text, no picture")},
        {"scan.png", "/p/scan.png", withExifOrientation(jpeg, 6)},
        {"unreadable.jpg", "/p/unreadable.jpg", std::nullopt},
        {"odd.", "/p/odd.", gif},
        {"phone.HEIC", "/p/phone.HEIC", heicSample()},
        {"empty.png", "/p/empty.png", Bytes{}},
    };
    ImageImportService service;
    const auto photos = pick(service);
    ASSERT_TRUE(photos);
    ASSERT_EQ(photos->size(), 4u);
    const auto& p = *photos;
    EXPECT_EQ(p[0]->extension, "jpg");
    EXPECT_EQ(p[0]->bytes, jpeg);
    // The sides are as stored here, while the second photo, tagged with orientation 6, comes out
    // as 30 x 40.
    EXPECT_EQ((PixelSize{p[0]->pixelWidth, p[0]->pixelHeight}), (PixelSize{40, 30}));
    EXPECT_EQ(p[1]->extension, "png");  // the name decides, not the JPEG bytes
    EXPECT_EQ((PixelSize{p[1]->pixelWidth, p[1]->pixelHeight}), (PixelSize{30, 40}));
    EXPECT_EQ(p[2]->extension, "gif");
    EXPECT_EQ((PixelSize{p[2]->pixelWidth, p[2]->pixelHeight}), (PixelSize{12, 34}));
    EXPECT_EQ(p[3]->extension, "jpg");
    EXPECT_EQ(ImageImportService::_extFromBytes(p[3]->bytes.toVector()), "jpg");
    EXPECT_EQ((PixelSize{p[3]->pixelWidth, p[3]->pixelHeight}), (PixelSize{64, 48}));
    for (std::size_t i = 1; i < p.size(); ++i)
        EXPECT_NE(p[i]->id, p[i - 1]->id);
}

// Two files lead to a single notification, as the model adds the pick as a whole. Adding photos
// alone does not mark the project as changed.
TEST_F(ImportPick, ThroughTheModelAppendsAndNotifiesOnce) {
    dialogs.files = {{"a.png", "/a.png", encode(testImage(8, 8), "PNG")},
                     {"b.bmp", "/b.bmp", encode(testImage(9, 7), "BMP")}};
    CollageModel model(PaperFormatRegistry::predefined().front(),
                       std::make_unique<ImageImportService>());
    int notified = 0;
    model.addListener([&](Changes) { ++notified; });
    bool done = false;
    // By the time this callback runs the photos are in the model, as the checks after the wait
    // rely on it.
    model.addPhotosFromFiles([&](std::vector<PhotoPtr> added) {
        EXPECT_EQ(added.size(), 2u);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(model.photos().size(), 2u);
    EXPECT_EQ(model.photos()[1]->extension, "bmp");
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(model.hasUnsavedChanges());
}

// --- local files, checked before they are read ---

// A JPEG whose frame header claims width × height (the scan data stays that of the small picture).
Bytes jpegClaiming(int width, int height) {
    Bytes jpeg = encode(testImage(16, 16), "JPEG", 90);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        // Accepts baseline (0xC0) and progressive (0xC2) frame headers. Height comes before width,
        // each with its high byte first: a width of 60000 is written as 0xEA 0x60, a height of
        // 50000 as 0xC3 0x50.
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

class ImportLocalFiles : public ::testing::Test {
  protected:
    // Writes a file and returns its path. With a size of 0 or more the file is then set to that
    // length, and what lies past the written bytes reads as zeros.
    QString write(const QString& name, const Bytes& bytes, qint64 size = -1) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        // Holes, not written bytes: a file of gigabytes costs nothing on the disk.
        if (size >= 0) {
            EXPECT_TRUE(file.resize(size));
        }
        return path;
    }

    QTemporaryDir dir;
    const Bytes jpeg = encode(testImage(40, 30), "JPEG", 90);
};

TEST_F(ImportLocalFiles, AFileIsCheckedBeforeItsBytesAreRead) {
    using Problem = PhotoFile::Problem;
    const AppLocalizations& texts = AppLocalizations::of();
    struct Case {
        const char* name;
        QString path;
        Problem problem;
        QString message;
    };
    // The sizes lie on both sides of the limit of 2048 MB: the image file has 1536 MB and is
    // refused for its content, the huge JPEG has 3072 MB and is refused for its size although it
    // begins like a photo. 60000 x 50000 makes 3,000,000,000 pixels. Only those two limits have a
    // message for the user; the other problems give an empty text.
    const Case cases[] = {
        {"a photo", write("a.jpg", jpeg), Problem::none, {}},
        {"a photo larger than the head",
         write("large.png", encode(testImage(900, 700), "PNG")),
         Problem::none,
         {}},
        {"a HEIC still", write("phone.heic", heicSample()), Problem::none, {}},
        {"no photo", write("notes.jpg", toBytes("plain text, no picture")), Problem::notAPhoto, {}},
        // 1.5 GB of nothing: told apart from a photo by its first bytes.
        {"a large file that is no photo",
         write("disk.img", {}, 1536LL << 20),
         Problem::notAPhoto,
         {}},
        {"more bytes than a photo may have", write("huge.jpg", jpeg, 3LL << 30), Problem::tooLarge,
         texts.photoFileTooLarge("huge.jpg", 2048)},
        {"a header with too many pixels", write("claims.jpg", jpegClaiming(60000, 50000)),
         Problem::tooManyPixels, texts.photoFileTooManyPixels("claims.jpg", 60000, 50000)},
        {"a missing file", dir.filePath("gone.jpg"), Problem::unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotoFile::Result result = PhotoFile::read(c.path);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_EQ(PhotoFile::message(c.path, result), c.message);
        // A result with a problem carries no bytes, so callers can rely on either one or the
        // other.
        if (c.problem != Problem::none) {
            EXPECT_FALSE(result.bytes);
            continue;
        }
        ASSERT_TRUE(result.bytes);
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Also holds for the picture larger than the head that is checked first: the result has to
        // be the whole file, not only that beginning.
        EXPECT_EQ(*result.bytes, toBytes(file.readAll()));
    }
}

TEST_F(ImportLocalFiles, ABatchOfPathsSaysWhatIsTooLargeAndImportsTheRest) {
    // Six paths: two are photos, two break a limit and are reported, and the text file and the
    // missing one are left out without a word.
    const std::vector<std::string> paths = {
        write("huge.jpg", jpeg, 3LL << 30).toStdString(),
        write("a.jpg", jpeg).toStdString(),
        write("notes.txt", toBytes("plain text, no picture")).toStdString(),
        write("claims.jpg", jpegClaiming(60000, 50000)).toStdString(),
        dir.filePath("gone.jpg").toStdString(),
        write("b.bmp", encode(testImage(9, 7), "BMP")).toStdString(),
    };
    ImageImportService service;
    std::optional<std::vector<PhotoPtr>> photos;
    std::vector<std::string> messages;
    service.fromPaths(
        paths, [&](std::vector<PhotoPtr> added) { photos = std::move(added); },
        [&](const std::string& message) { messages.push_back(message); });
    // The messages are checked as soon as the photos have arrived, so the service has to report
    // the problems before it hands over the list.
    ASSERT_TRUE(waitFor([&] { return photos.has_value(); }));
    ASSERT_EQ(photos->size(), 2u);
    EXPECT_EQ((*photos)[0]->bytes, jpeg);
    EXPECT_EQ((PixelSize{(*photos)[1]->pixelWidth, (*photos)[1]->pixelHeight}), (PixelSize{9, 7}));
    const AppLocalizations& texts = AppLocalizations::of();
    // The messages come in the order of the paths, one for each file above a limit.
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  texts.photoFileTooLarge("huge.jpg", 2048).toStdString(),
                  texts.photoFileTooManyPixels("claims.jpg", 60000, 50000).toStdString()}));
}

// A dialog may hand over paths only; the pick reads them as a batch of paths is read.
TEST_F(ImportPick, ReadsWhatTheDialogHandedOverUnread) {
    QTemporaryDir dir;
    const Bytes png = encode(testImage(8, 6), "PNG");
    const QString path = dir.filePath("a.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(png.data()), qint64(png.size()));
    // Closing flushes the bytes to disk before the import reads the file.
    file.close();
    // Neither entry carries bytes. The first is read from its path; the second has no file there
    // and is skipped without a message, as pick() would fail on one.
    dialogs.files = {{"a.png", path, std::nullopt}, {"gone.png", dir.filePath("gone.png"), {}}};
    ImageImportService service;
    const auto photos = pick(service);
    ASSERT_TRUE(photos);
    ASSERT_EQ(photos->size(), 1u);
    EXPECT_EQ((*photos)[0]->bytes, png);
}

TEST(ImportLocalFileTexts, SpeakBothLanguages) {
    const AppLocalizationsEn en;
    // The two languages are created directly, so the texts do not depend on the language currently
    // in effect.
    const AppLocalizationsDe de;
    EXPECT_EQ(en.photoFileTooLarge("huge.jpg", 2048).toStdString(),
              "huge.jpg is larger than 2048 MB, too large for a photo.");
    EXPECT_EQ(de.photoFileTooLarge("huge.jpg", 2048),
              QString::fromUtf8("huge.jpg ist größer als 2048 MB, zu groß für ein Foto."));
    EXPECT_EQ(en.photoFileTooManyPixels("a.jpg", 60000, 50000),
              QString::fromUtf8("a.jpg has 60000 × 50000 pixels, too many for a photo."));
    EXPECT_EQ(de.photoFileTooManyPixels("a.jpg", 60000, 50000),
              QString::fromUtf8("a.jpg hat 60000 × 50000 Pixel, zu viele für ein Foto."));
    EXPECT_EQ(en.photoFileOutOfMemory("a.jpg", 900).toStdString(),
              "Not enough memory to read a.jpg (900 MB).");
    EXPECT_EQ(de.photoFileOutOfMemory("a.jpg", 900).toStdString(),
              "Nicht genug Arbeitsspeicher, um a.jpg zu lesen (900 MB).");
}

// --- download ---

// A minimal HTTP/1.1 server on 127.0.0.1 that answers from a table of paths.
class LoopbackServer {
  public:
    // The defaults describe an empty 200 answer. Length and connection headers are added when it
    // is sent, so a route lists only its additional ones.
    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    LoopbackServer() {
        // Port 0 lets the system choose a free port, which url() reads back; parallel runs do not
        // collide.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = server_.nextPendingConnection())
                _serve(socket);
        });
    }

    // Paths are matched exactly and without the query. Setting the same path again replaces its
    // answer.
    void route(const QByteArray& path, Response response) { routes_[path] = std::move(response); }
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }
    // The text of each request up to the moment it was answered, in order of arrival.
    std::vector<QByteArray> requests;

  private:
    void _serve(QTcpSocket* socket) {
        // Shared with the handler below, which runs after this function has returned and may need
        // several calls until the request is complete.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            // The blank line ends the request headers. Until it has arrived the handler only
            // collects.
            if (!received->contains("\r\n\r\n"))
                return;
            const QByteArray requestLine = received->left(received->indexOf("\r\n"));
            requests.push_back(*received);
            QByteArray path = requestLine.split(' ').value(1);
            // Drops the query, so "/photos/beach.jpeg?w=1200" finds the route
            // "/photos/beach.jpeg".
            path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
            // The answer for a path without a route, which tests use to provoke a 404.
            Response response{404, "Not Found", {}, "nothing here"};
            if (auto it = routes_.find(path); it != routes_.end())
                response = it->second;
            QByteArray out =
                "HTTP/1.1 " + QByteArray::number(response.status) + " " + response.reason + "\r\n";
            for (const auto& [name, value] : response.headers)
                out += name + ": " + value + "\r\n";
            // A 204 answer has no body and must not announce a length.
            if (response.status != 204) {
                out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            }
            out += "Connection: close\r\n\r\n";
            if (response.status != 204)
                out += response.body;
            socket->write(out);
            // Closes only after the data still waiting have been written, so the answer is not cut
            // off.
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
    std::map<QByteArray, Response> routes_;
};

// Three outcomes: a photo; neither photo nor error, when the download worked but its body is no
// image; or an error with no photo.
struct Fetched {
    bool finished = false;
    PhotoPtr photo;
    std::optional<std::string> error;
};

// Waits for either callback, then a little longer, to verify that exactly one of the two ran and
// ran once.
Fetched fetch(ImageImportService& service, const std::string& url) {
    Fetched result;
    int calls = 0;
    service.fromUrl(
        url,
        [&](PhotoPtr photo) {
            ++calls;
            result.finished = true;
            result.photo = std::move(photo);
        },
        [&](const std::string& message) {
            ++calls;
            result.finished = true;
            result.error = message;
        });
    EXPECT_TRUE(waitFor([&] { return result.finished; })) << url;
    spin(30);
    EXPECT_EQ(calls, 1) << url;
    return result;
}

QByteArray toQ(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

TEST(ImportDownload, ExtensionFromUrlThenContentTypeThenBytes) {
    const QByteArray jpeg = toQ(encode(testImage(21, 13), "JPEG", 90));
    const QByteArray png = toQ(encode(testImage(21, 13), "PNG"));
    const QByteArray gif = toQ(encode(testImage(21, 13), "GIF"));
    const QByteArray webp = toQ(encode(testImage(21, 13), "WEBP"));
    const QByteArray bmp = toQ(encode(testImage(21, 13), "BMP"));
    LoopbackServer server;
    // The header contradicts both the URL and the body, which shows that the extension in the URL
    // is used first.
    server.route("/photos/beach.jpeg", {200, "OK", {{"Content-Type", "image/png"}}, jpeg});
    server.route("/img", {200, "OK", {{"Content-Type", "image/png"}}, png});
    server.route("/pic", {200, "OK", {{"content-type", "image/jpeg"}}, jpeg});
    server.route("/svg", {200, "OK", {{"Content-Type", "image/svg+xml"}}, gif});
    server.route("/bare", {200, "OK", {}, webp});
    server.route("/bitmap", {200, "OK", {{"Content-Type", "image/bmp"}}, bmp});
    // The bytes have no rule for BMP and fall back to png, while the same body with a content type
    // is labelled bmp. Decoding goes by the content and works in both cases.
    server.route("/bitmap-untyped", {200, "OK", {}, bmp});
    server.route("/phone", {200, "OK", {{"Content-Type", "image/heic"}}, toQ(heicSample())});

    const std::pair<const char*, const char*> cases[] = {
        {"/photos/beach.jpeg?w=1200#x", "jpg"},  // the URL wins over the header
        {"/img", "png"},
        {"/pic", "jpg"},
        {"/svg", "gif"},  // no rule for svg: the bytes decide
        {"/bare", "webp"},
        {"/bitmap", "bmp"},
        {"/bitmap-untyped", "png"},  // sniffed BMP is labelled png
        {"/phone", "jpg"},           // converted
    };
    ImageImportService service;
    for (const auto& [path, extension] : cases) {
        const Fetched result = fetch(service, server.url(path));
        ASSERT_FALSE(result.error) << path << ": " << *result.error;
        ASSERT_TRUE(result.photo) << path;
        EXPECT_EQ(result.photo->extension, extension) << path;
        // The HEIC sample is 64 x 48; the other bodies are 21 x 13.
        const PixelSize expected =
            std::string(path) == "/phone" ? PixelSize{64, 48} : PixelSize{21, 13};
        EXPECT_EQ((PixelSize{result.photo->pixelWidth, result.photo->pixelHeight}), expected)
            << path;
    }
    ASSERT_FALSE(server.requests.empty());
    // The query is sent to the server, the fragment "#x" is not. The fetches run one after
    // another, so the first request belongs to the first case.
    EXPECT_TRUE(server.requests.front().startsWith("GET /photos/beach.jpeg?w=1200 HTTP/1.1\r\n"));
}

TEST(ImportDownload, BodyThatIsNoImageGivesNoPhoto) {
    LoopbackServer server;
    server.route("/tiny", {200, "OK", {}, "ab"});
    server.route("/page.jpg", {200, "OK", {{"Content-Type", "text/html"}}, "<html></html>"});
    ImageImportService service;
    for (const char* path : {"/tiny", "/page.jpg"}) {
        const Fetched result = fetch(service, server.url(path));
        EXPECT_FALSE(result.error) << path;
        EXPECT_EQ(result.photo, nullptr) << path;
    }
}

TEST(ImportDownload, OnlyStatus200IsAccepted) {
    LoopbackServer server;
    server.route("/none", {204, "No Content", {}, {}});
    // The body is a complete, valid PNG, so only the status can be the reason for refusing it.
    server.route("/part.png", {206, "Partial Content", {}, toQ(encode(testImage(4, 4), "PNG"))});
    server.route("/gone", {500, "Internal Server Error", {}, "oops"});
    ImageImportService service;
    const std::pair<const char*, const char*> cases[] = {
        {"/missing.jpg", "Download fehlgeschlagen (HTTP 404)"},
        {"/none", "Download fehlgeschlagen (HTTP 204)"},
        {"/part.png", "Download fehlgeschlagen (HTTP 206)"},
        {"/gone", "Download fehlgeschlagen (HTTP 500)"},
    };
    for (const auto& [path, message] : cases) {
        const Fetched result = fetch(service, server.url(path));
        EXPECT_EQ(result.photo, nullptr) << path;
        EXPECT_EQ(result.error, message) << path;
    }
}

TEST(ImportDownload, FollowsRedirects) {
    LoopbackServer server;
    // The target is relative and has to be resolved against the address of the first request. The
    // extension then comes out as png, and the server sees two requests.
    server.route("/short", {302, "Found", {{"Location", "/final"}}, {}});
    server.route("/final",
                 {200, "OK", {{"Content-Type", "image/png"}}, toQ(encode(testImage(5, 6), "PNG"))});
    ImageImportService service;
    const Fetched result = fetch(service, server.url("/short"));
    ASSERT_FALSE(result.error) << *result.error;
    ASSERT_TRUE(result.photo);
    EXPECT_EQ(result.photo->extension, "png");
    EXPECT_EQ(result.photo->pixelWidth, 5);
    EXPECT_EQ(server.requests.size(), 2u);
}

TEST(ImportDownload, ClientAndParserErrorsArePassedOn) {
    quint16 closedPort = 0;
    {
        // Borrows a free port and closes it again at the end of the block, so that nothing listens
        // there and the connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ImageImportService service;
    const std::string cases[] = {
        "http://127.0.0.1:" + std::to_string(closedPort) + "/a.jpg",  // refused
        "http://[::1/a.jpg",                                          // malformed
        "http://127.0.0.1:99999/a.jpg",                               // port out of range
        "file:///etc/hostname",                                       // no web address
        "127.0.0.1/a.jpg",                                            // no scheme
    };
    for (const auto& url : cases) {
        const Fetched result = fetch(service, url);
        EXPECT_EQ(result.photo, nullptr) << url;
        ASSERT_TRUE(result.error) << url;
        EXPECT_FALSE(result.error->empty()) << url;
        // These failures happen before any HTTP status exists, so the message must be that of the
        // client or the URL parser and not the one with a status.
        EXPECT_THAT(*result.error, ::testing::Not(HasSubstr("Download fehlgeschlagen"))) << url;
    }
}

// A server that misbehaves on purpose: it answers with `head` (nothing when empty), sends
// `prefix` of the body, and then either says nothing more or streams zeros without end.
class HostileServer {
  public:
    // What follows the head and the prefix: silence on an open connection, or an endless body.
    enum class Then { stall, stream };

    HostileServer(QByteArray head, QByteArray prefix, Then then)
        : head_(std::move(head)), prefix_(std::move(prefix)), then_(then) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                _serve(socket);
        });
    }
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }
    qint64 sent = 0;

  private:
    void _serve(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            socket->readAll();
            // With an empty head the request is read and never answered. The mark on the socket
            // keeps a request that arrives in several parts from being answered more than once.
            if (head_.isEmpty() || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            socket->write(head_ + prefix_);
            if (then_ == Then::stream) {
                // Each time data have left, another 64 KB are queued if less than that is waiting.
                // The client's reading thus sets the pace, and the queue stays small however long
                // the stream runs.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
                    if (socket->bytesToWrite() < (1 << 16)) {
                        static const QByteArray zeros(1 << 16, '\0');
                        sent += socket->write(zeros);
                    }
                });
            }
        });
    }

    QTcpServer server_;
    QByteArray head_;
    QByteArray prefix_;
    Then then_;
};

// A server that answers each request a little later, with a small PNG, and counts how many it
// holds at once.
class SlowPhotoServer {
  public:
    explicit SlowPhotoServer(QByteArray png) : png_(std::move(png)) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { _take(socket); });
            }
        });
    }
    // The number makes each link different, and its .png ending gives the extension.
    std::string url(const char* host, int i) const {
        return "http://" + std::string(host) + ":" + std::to_string(server_.serverPort()) +
               "/photo" + std::to_string(i) + ".png";
    }
    // Requests received and not yet answered, and the highest such number seen, which is what the
    // tests compare with the limits.
    int held = 0;
    int mostHeld = 0;

  private:
    void _take(QTcpSocket* socket) {
        // Kept per connection, because a connection stays open after an answer and a request may
        // arrive in parts.
        QByteArray& pending = pending_[socket];
        pending += socket->readAll();
        // One request at a time per connection: the client sends the next after the answer.
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Removes this request only; bytes that already belong to a next one stay for it.
        pending.remove(0, end + 4);
        mostHeld = std::max(mostHeld, ++held);
        // Holding each request for 150 ms makes those sent together overlap, so that mostHeld
        // shows how many the client has open. With the socket as context, the timer does nothing
        // once the socket is gone.
        QTimer::singleShot(150, socket, [this, socket] {
            --held;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(png_.size()) + "\r\n\r\n" + png_);
        });
    }

    QTcpServer server_;
    QByteArray png_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

// A list of links: a few downloads at a time per host and in all, the others wait their turn
// (and their stall time has not started); every one of them arrives.
TEST(ImportDownload, ALongListDownloadsAFewAtATime) {
    const Bytes png = encode(testImage(6, 4), "PNG");
    struct Case {
        const char* name;
        int perHost;
        int inAll;
        int expectedMostHeld;
    };
    // The smaller limit wins. All links go to one host, so the limit per host shows in the first
    // case with 2, and the limit in all shows in the second, where 5 per host would be allowed but
    // only 3 are.
    const Case cases[] = {
        {"the default limits", ImageImportService::DownloadLimits{}.maxParallelPerHost,
         ImageImportService::DownloadLimits{}.maxParallel, 2},
        {"fewer in all than per host", 5, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowPhotoServer server(
            QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
        ImageImportService service;
        // Starts from the defaults, so the size cap keeps its usual value while the other limits
        // are set.
        ImageImportService::DownloadLimits limits;
        // Longer than a download waits for its turn in all, shorter than the whole list takes.
        limits.stallTimeout = std::chrono::milliseconds(1000);
        limits.maxParallelPerHost = c.perHost;
        limits.maxParallel = c.inAll;
        service.setDownloadLimits(limits);
        // Well above both limits, so most links have to wait for their turn.
        constexpr int kLinks = 12;
        int photos = 0;
        std::vector<std::string> errors;
        for (int i = 0; i < kLinks; ++i) {
            service.fromUrl(
                server.url("127.0.0.1", i), [&](PhotoPtr photo) { photos += photo ? 1 : 0; },
                [&](const std::string& message) { errors.push_back(message); });
        }
        // Each link has to end in a photo or an error. A null photo adds to neither count, so it
        // would run into the timeout and fail here.
        ASSERT_TRUE(waitFor([&] { return photos + int(errors.size()) == kLinks; }));
        EXPECT_EQ(photos, kLinks);
        EXPECT_TRUE(errors.empty()) << errors.front();
        // Compared for equality: more would break the limit, fewer would mean the downloads do not
        // use what they are allowed.
        EXPECT_EQ(server.mostHeld, c.expectedMostHeld);
    }
}

TEST(ImportDownload, GivesUpWhenTheServerStalls) {
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000\r\n\r\n";
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray prefix;
    };
    // Silence at three stages: before the answer, after the headers, and after 1000 of the 5000
    // announced bytes. The last shows that the limit also covers a body that has already begun.
    const Case cases[] = {
        {"no answer at all", {}, {}},
        {"headers, then silence", head, {}},
        {"part of the body, then silence", head, QByteArray(1000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(c.head, c.prefix, HostileServer::Then::stall);
        ImageImportService service;
        // The first value is the stall time, the second the size cap; the parallel limits keep
        // their defaults.
        service.setDownloadLimits({std::chrono::milliseconds(300), 1 << 20});
        QElapsedTimer clock;
        clock.start();
        const Fetched result = fetch(service, server.url("/slow.png"));
        EXPECT_EQ(result.photo, nullptr);
        // The message counts in whole seconds, rounded up: 300 ms become 1, not 0.
        EXPECT_EQ(result.error, AppLocalizations::of().downloadStalled(1).toStdString());
        // Far below the default stall time of 30 seconds, so the limit set above is the one in
        // force.
        EXPECT_LT(clock.elapsed(), 10000);
    }
}

TEST(ImportDownload, StopsAtTheSizeCap) {
    const qint64 cap = 1 << 20;
    struct Case {
        const char* name;
        QByteArray head;
    };
    // The announced 5,000,000,000 bytes do not fit into 32 bits, so the length has to be compared
    // as a 64-bit number.
    const Case cases[] = {
        // No length given: the body grows until the cap.
        {"endless body", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n"},
        // A declared length above the cap is refused before the body is read.
        {"declared too large",
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000000000\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(c.head, {}, HostileServer::Then::stream);
        ImageImportService service;
        // The stall time is generous and the server keeps sending, so the cap of 1 MB is what ends
        // the download.
        service.setDownloadLimits({std::chrono::seconds(20), cap});
        const Fetched result = fetch(service, server.url("/endless.png"));
        EXPECT_EQ(result.photo, nullptr);
        // The number in the message is the cap in megabytes: 1 << 20 bytes are 1.
        EXPECT_EQ(result.error, AppLocalizations::of().downloadTooLarge(1).toStdString());
    }
    // The default cap is the decoder's own allocation limit.
    EXPECT_EQ(ImageImportService::DownloadLimits{}.maxBytes,
              std::int64_t(ImageImportService::kAllocationLimitMb) << 20);
    EXPECT_EQ(ImageImportService::DownloadLimits{}.stallTimeout, std::chrono::seconds(30));
}

TEST(ImportDownload, TheLimitsSpeakBothLanguages) {
    const AppLocalizationsEn en;
    const AppLocalizationsDe de;
    EXPECT_EQ(en.downloadStalled(30).toStdString(),
              "The server sent no data for 30 seconds; the download was stopped.");
    EXPECT_EQ(de.downloadStalled(30).toStdString(),
              "Der Server hat 30 Sekunden lang keine Daten gesendet; der Download wurde "
              "abgebrochen.");
    EXPECT_EQ(en.downloadTooLarge(2048).toStdString(),
              "The download is larger than 2048 MB, too large for a photo.");
    EXPECT_EQ(de.downloadTooLarge(2048),
              QString::fromUtf8("Der Download ist größer als 2048 MB, zu groß für ein Foto."));
    EXPECT_THAT(en.downloadInsecureRedirect().toStdString(), HasSubstr("insecure"));
    EXPECT_THAT(de.downloadInsecureRedirect().toStdString(), HasSubstr("unsichere"));

    // The service speaks the language in effect.
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
    {
        // The language is switched first. The expected text is built from the German object, and
        // 1500 ms are rounded up to 2 seconds.
        HostileServer server({}, {}, HostileServer::Then::stall);
        ImageImportService service;
        service.setDownloadLimits({std::chrono::milliseconds(1500), 1 << 20});
        EXPECT_EQ(fetch(service, server.url("/a.png")).error, de.downloadStalled(2).toStdString());
    }
    // Shows that a switch takes effect for a new service, and leaves English set for the tests
    // that follow.
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
    {
        HostileServer server({}, {}, HostileServer::Then::stall);
        ImageImportService service;
        service.setDownloadLimits({std::chrono::milliseconds(200), 1 << 20});
        EXPECT_EQ(fetch(service, server.url("/a.png")).error, en.downloadStalled(1).toStdString());
    }
}

// Decided from the two addresses alone, without any connection. Leaving https for anything else is
// refused, even on the same host; a change of host does not matter, and a chain that began with
// http may go on with http. QUrl lower-cases the scheme, so "HTTPS" counts as https.
TEST(ImportDownload, RefusesARedirectFromHttpsToALessSafeAddress) {
    const struct {
        const char* from;
        const char* to;
        bool refused;
    } cases[] = {
        {"https://a.example/x.jpg", "http://a.example/x.jpg", true},
        {"HTTPS://a.example/x.jpg", "http://b.example/y.jpg", true},
        {"https://a.example/x.jpg", "ftp://a.example/x.jpg", true},
        {"https://a.example/x.jpg", "https://b.example/y.jpg", false},
        {"http://a.example/x.jpg", "https://a.example/x.jpg", false},
        {"http://a.example/x.jpg", "http://b.example/x.jpg", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageImportService::_isDowngrade(QUrl(c.from), QUrl(c.to)), c.refused)
            << c.from << " -> " << c.to;
    }
}

// --- faces ---

// A photo from Debian's python-matplotlib-data (a US Navy portrait in the public domain), put at
// the right edge of a wide picture.
Bytes wideWithFace() {
    const QImage portrait("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
    EXPECT_FALSE(portrait.isNull()) << "python-matplotlib-data";
    QImage wide(2400, 600, QImage::Format_RGB32);
    wide.fill(qRgb(120, 160, 200));
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the picture is encoded.
    QPainter(&wide).drawImage(wide.width() - portrait.width(), 0, portrait);
    return encode(wide, "JPEG", 90);
}

TEST(ImportFaces, TheFocusBoxHoldsTheFaceAndTheSearchCanBeLeftOut) {
    const Bytes photo = wideWithFace();
    const PhotoPtr found = ImageImportService::_importBytes(photo, "jpg");
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->focus.has_value());
    // The portrait is 512 wide and begins at x = 1888; the face lies about 265 further right. 2153
    // / 2400 is about 0.897, and the focus box, given in fractions of the width, must enclose it.
    const double faceX = (2400 - 512 + 265) / 2400.0;
    EXPECT_LT(found->focus->left, faceX);
    EXPECT_GT(found->focus->right, faceX);
    // A focus that was found is no crop made by the user, and the alignment stays centred: the box
    // is only stored beside it.
    EXPECT_FALSE(found->croppedByHand);
    EXPECT_EQ(found->alignment, (Alignment{0.5, 0.5}));

    // With the search switched off the photo is otherwise the same, it only has no focus.
    const PhotoPtr plain = ImageImportService::_importBytes(photo, "jpg", false);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->focus.has_value());
    EXPECT_EQ((PixelSize{plain->pixelWidth, plain->pixelHeight}), (PixelSize{2400, 600}));
    EXPECT_FALSE(ImageImportService::_importBytes(encode(testImage(640, 480), "JPEG", 90), "jpg")
                     ->focus.has_value())
        << "no faces, no focus";
}

TEST_F(ImportPick, SearchesFacesBesideTheNextDecodeAndHandsThePickOverOnce) {
    const Bytes face = wideWithFace();
    const Bytes plain = encode(testImage(300, 200), "JPEG", 90);
    // Pictures with and without a face are mixed, so results that are ready at different times
    // would come out of order if the service did not sort them back. The text file drops out,
    // leaving six photos.
    dialogs.files = {{"a.jpg", "/a.jpg", face},
                     {"b.jpg", "/b.jpg", plain},
                     {"c.jpg", "/c.jpg", face},
                     {"d.jpg", "/d.jpg", plain},
                     {"e.jpg", "/e.jpg", face},
                     {"f.jpg", "/f.jpg", face},
                     {"g.txt", "/g.txt", toBytes("no picture")}};
    ImageImportService service;
    const auto photos = pick(service);
    ASSERT_TRUE(photos);
    ASSERT_EQ(photos->size(), 6u);
    for (std::size_t i = 0; i < photos->size(); ++i) {
        // Indexes 1 and 3 are the plain pictures; the rest hold the face.
        const bool withFace = i != 1 && i != 3;
        EXPECT_EQ((*photos)[i]->pixelWidth, withFace ? 2400 : 300) << "in the order picked";
        ASSERT_EQ((*photos)[i]->focus.has_value(), withFace) << i;
        if (withFace) {
            // The portrait fills the right edge from about 0.79 of the width on, so a box around
            // the face begins beyond 0.8.
            EXPECT_GT((*photos)[i]->focus->left, 0.8) << i;
        }
    }

    // Applies to later picks of the same service. The same seven files again give six photos, now
    // without any focus.
    service.setFindFaces(false);
    const auto unsearched = pick(service);
    ASSERT_TRUE(unsearched);
    ASSERT_EQ(unsearched->size(), 6u);
    for (const auto& photo : *unsearched)
        EXPECT_FALSE(photo->focus.has_value());
}

}  // namespace
}  // namespace tilora
