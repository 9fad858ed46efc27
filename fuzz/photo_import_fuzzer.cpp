// A photo's bytes as the import meets them from a file, a drop or a download: a local file's
// first bytes and header checked before the rest is read, the extension sniffed from the first
// bytes, HEIC converted to JPEG, the header probed against the size rule and the picture decoded.
// Any input ends in a photo or in none, never in a crash or a hang; and a photo the import takes
// must be one the program can show: inside the size rule, and decodable at a thumbnail's size no
// larger than the size the import measured.
#include <sys/mman.h>
#include <unistd.h>

#include <QImage>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "imaging/photo_decoder.h"
#include "platform/image_import_service.h"
#include "platform/photo_file.h"
#include "seed_photos.h"

using namespace tilora;

namespace {

// The input as a local file, kept in memory rather than on the disk.
int inputFile = -1;
QString inputPath;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

[[noreturn]] void fail(const char* what, const CollagePhoto& photo) {
    std::fprintf(stderr, "%s: %s, %lld x %lld pixels\n", what, photo.extension.c_str(),
                 static_cast<long long>(photo.pixelWidth),
                 static_cast<long long>(photo.pixelHeight));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputFile = memfd_create("photo_import_input", MFD_CLOEXEC);
    if (inputFile < 0) {
        std::perror("photo_import_fuzzer: memfd_create");
        std::abort();
    }
    inputPath = QString("/proc/self/fd/%1").arg(inputFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, data + size);
    // A dropped or picked file: what the check lets through must be the file as it is. What it
    // refuses still goes on, as a download's body would.
    if (ftruncate(inputFile, 0) != 0 ||
        pwrite(inputFile, data, size, 0) != static_cast<ssize_t>(size)) {
        std::perror("photo_import_fuzzer: cannot write the input file");
        std::abort();
    }
    const PhotoFile::Result file = PhotoFile::read(inputPath);
    if (file.bytes && *file.bytes != bytes)
        fail("a local file read as other bytes than it holds");
    std::string extension = ImageImportService::_extFromBytes(bytes);
    const PhotoPtr photo = ImageImportService::_importBytes(std::move(bytes), std::move(extension));
    if (!photo)
        return 0;
    if (photo->pixelWidth <= 0 || photo->pixelHeight <= 0 ||
        !PhotoDecoder::withinAllocationLimit(photo->pixelWidth, photo->pixelHeight)) {
        fail("imported with a size outside the rule", *photo);
    }
    // The photo library's thumbnail.
    const QImage thumbnail = PhotoDecoder::decodeImage(
        ByteSpan(photo->bytes.data(), photo->bytes.size()), QSize(96, 96));
    if (thumbnail.isNull())
        fail("imported, but no thumbnail decodes", *photo);
    if (thumbnail.width() > photo->pixelWidth || thumbnail.height() > photo->pixelHeight)
        fail("a thumbnail larger than the photo", *photo);
    return 0;
}

namespace tilora::fuzz {

namespace {

std::uint32_t crcOf(const SeedBytes& bytes, std::size_t from, std::size_t size) {
    // CRC-32 as PNG chunks carry it, bit by bit: seeds are small.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = from; i < from + size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

void putBig32(SeedBytes& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A PNG whose header claims another size (the data stays that of the small picture).
SeedBytes pngClaiming(SeedBytes png, std::uint32_t width, std::uint32_t height) {
    putBig32(png, 16, width);
    putBig32(png, 20, height);
    putBig32(png, 29, crcOf(png, 12, 17));  // over "IHDR" and its 13 bytes
    return png;
}

// A JPEG whose frame header claims another size.
SeedBytes jpegClaiming(SeedBytes jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

}  // namespace

void writeSeeds(const std::string& dir) {
    const QImage picture = seedPicture(36, 24);
    const QImage alpha = seedPicture(30, 20, true);

    saveSeed(dir, "plain.jpg", seedJpeg(picture));
    saveSeed(dir, "rotated.jpg", seedJpeg(picture, {.orientation = 6}));
    saveSeed(dir, "mirrored.jpg", seedJpeg(picture, {.orientation = 7}));
    saveSeed(dir, "grey.jpg", seedJpeg(picture, {.components = 1}));
    saveSeed(dir, "progressive.jpg", seedJpeg(picture, {.progressive = true, .restartRows = 1}));
    saveSeed(dir, "cmyk.jpg", seedJpeg(picture, {.components = 4}));
    saveSeed(dir, "cmyk-plain.jpg", seedJpeg(picture, {.components = 4, .adobe = false}));
    saveSeed(dir, "ycck.jpg", seedJpeg(picture, {.components = 4, .ycck = true}));
    saveSeed(dir, "alpha.png", seedEncoded(alpha, "png"));
    saveSeed(dir, "deep.png", seedEncoded(alpha.convertToFormat(QImage::Format_RGBA64), "png"));
    saveSeed(dir, "palette.png",
             seedEncoded(picture.convertToFormat(QImage::Format_Indexed8), "png"));
    saveSeed(dir, "animated.gif", seedGif(picture, true));
    saveSeed(dir, "lossy.webp", seedEncoded(alpha, "webp", 60));
    saveSeed(dir, "lossless.webp", seedEncoded(picture, "webp", 100));
    saveSeed(dir, "plain.bmp", seedEncoded(picture, "bmp"));
    const SeedBytes heic = seedHeic(picture);
    if (!heic.empty())
        saveSeed(dir, "plain.heic", heic);
    // Formats the decoder reads beyond those the open dialog lists.
    saveSeed(dir, "plain.tiff", seedEncoded(picture, "tiff"));
    saveSeed(dir, "plain.ico", seedEncoded(picture, "ico"));
    saveSeed(dir, "plain.ppm", seedEncoded(picture, "ppm"));
    // Headers past the size rule: refused before anything is allocated. (Claims inside it, but
    // far beyond the data, cost a decode of that size each: not a good start for the corpus.)
    saveSeed(dir, "huge.png", pngClaiming(seedEncoded(picture, "png"), 40000, 40000));
    saveSeed(dir, "huge.jpg", jpegClaiming(seedJpeg(picture), 65000, 65000));
}

}  // namespace tilora::fuzz
