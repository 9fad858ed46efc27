// Damaged JPEGs through each way the program reads them: the header probe, the whole decode and
// the row reader end in the same message with libjpeg's words, and a file cut short in its scan
// still decodes, grey below the cut.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <functional>
#include <string>
#include <vector>

#include "imaging/jpeg_row_reader.h"
#include "imaging/photo_decoder.h"
#include "project/export_error.h"

namespace tilora {
namespace {

// Colour that changes every few pixels, so the scan holds most of the file.
QImage busyPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgb((x * 37 + y * 11) % 256, (x * x + y * 7) % 256, (y * 29) % 256));
    }
    return image;
}

// Encodes in memory through Qt's own writer. A failed write is recorded as a failure, but the
// caller still gets whatever bytes are there.
Bytes jpegOf(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(image));
    return Bytes(data.begin(), data.end());
}

// Returns the index of the 0xFF byte, so callers count header fields from the marker's start: its
// length lies at +2 and +3. The search takes the first matching byte pair without parsing
// segments. A missing marker fails the test and gives 0.
std::size_t markerAt(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker)
            return i;
    }
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

// The id "holiday" has to match the name inside the messages expected below.
CollagePhoto photoOf(Bytes bytes) {
    CollagePhoto photo;
    photo.id = "holiday";
    photo.bytes = std::move(bytes);
    photo.extension = "jpg";
    return photo;
}

// Catches ExportError alone; another kind of exception leaves the function and fails the test. A
// run that throws nothing gives "(no error)", which no expected message equals.
std::string messageOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ExportError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(DamagedJpeg, EveryWayOfReadingEndsInTheSameMessageWithLibjpegsWords) {
    const Bytes intact = jpegOf(busyPicture(64, 48));
    const std::size_t sof = markerAt(intact, 0xC0);
    Bytes badLength = intact;
    // Low byte of the frame header's length. Eight fixed bytes and three for each of three
    // components make 17, so 5 cannot fit.
    badLength[sof + 3] = 5;
    Bytes noWidth = intact;
    // The width is two bytes, high byte first, behind the two of the height at +5 and +6.
    noWidth[sof + 7] = 0;
    noWidth[sof + 8] = 0;
    // The end is exclusive, so the scan marker itself is dropped too while the frame header stays.
    const Bytes noScan(intact.begin(), intact.begin() + std::ptrdiff_t(markerAt(intact, 0xDA)));
    const struct {
        const char* what;
        Bytes bytes;
        const char* words;
    } cases[] = {
        {"frame header of a wrong length", badLength, "Bogus marker length"},
        {"frame of no width", noWidth, "Empty JPEG image (DNL not supported)"},
        {"cut before the scan", noScan, "Invalid JPEG file structure: missing SOS marker"},
    };
    // The whole decode is also asked with the intact file's probe: the export probes a photo
    // before its bytes are read again.
    const PhotoProbe probe = PhotoDecoder::probe(photoOf(intact));
    for (const auto& c : cases) {
        const CollagePhoto photo = photoOf(c.bytes);
        const std::string expected =
            std::string("Foto holiday konnte nicht dekodiert werden: ") + c.words;
        EXPECT_EQ(messageOf([&] { PhotoDecoder::probe(photo); }), expected) << c.what;
        EXPECT_EQ(messageOf([&] { PhotoDecoder::decode(photo, probe, 1.0); }), expected) << c.what;
        // The reader is built but no row is read, so the constructor itself has to report the
        // damage.
        EXPECT_EQ(messageOf([&] { JpegRowReader(photo.bytes, photo.id, 8, 0, 64); }), expected)
            << c.what;
        // This entry point reports failure by a null image; an exception escaping from it would
        // fail the test.
        EXPECT_TRUE(PhotoDecoder::decodeImage(c.bytes, QSize()).isNull()) << c.what;
    }
}

TEST(DamagedJpeg, CutInTheScanDecodesWithGreyBelowTheCut) {
    const QImage picture = busyPicture(64, 96);
    const Bytes intact = jpegOf(picture);
    const std::size_t sos = markerAt(intact, 0xDA);
    // Keeps all headers and the first half of what follows the scan marker's start: with the
    // marker at 600 in a file of 5600 bytes, the cut falls at 3100.
    const Bytes cut(intact.begin(),
                    intact.begin() + std::ptrdiff_t(sos + (intact.size() - sos) / 2));
    // The reference comes from the same decoder, so the rows above the cut can be compared exactly
    // despite JPEG's losses.
    const QImage whole = PhotoDecoder::decodeImage(intact, QSize());
    ASSERT_EQ(whole.size(), QSize(64, 96));

    const QImage decoded = PhotoDecoder::decodeImage(cut, QSize());
    ASSERT_EQ(decoded.size(), QSize(64, 96));
    JpegRowReader rows(PhotoBytes(cut), "holiday", 8, 0, 64);
    std::vector<std::uint8_t> first, last;
    while (rows.nextRow() < rows.height()) {
        // Asked before read(), which moves nextRow() on. Row 0 goes to first; each later row
        // overwrites last, which ends up holding row 95.
        const bool top = rows.nextRow() == 0;
        const std::uint8_t* row = rows.read();
        (top ? first : last).assign(row, row + 64 * 4);
    }
    for (int x = 0; x < 64; ++x) {
        EXPECT_EQ(decoded.pixel(x, 0), whole.pixel(x, 0)) << "column " << x;
        // Blocks without data keep zero coefficients, which decode to the middle level 128 in
        // brightness and both colour channels, hence neutral grey.
        EXPECT_EQ(decoded.pixel(x, 95), qRgb(128, 128, 128)) << "column " << x;
        const QRgb top = whole.pixel(x, 0);
        const std::size_t at = std::size_t(x) * 4;
        // The reader's rows hold four bytes a pixel, blue first, so red is read at +2.
        EXPECT_EQ((std::vector<int>{first[at + 2], first[at + 1], first[at]}),
                  (std::vector<int>{qRed(top), qGreen(top), qBlue(top)}))
            << "column " << x;
        EXPECT_EQ((std::vector<int>{last[at + 2], last[at + 1], last[at]}),
                  (std::vector<int>{128, 128, 128}))
            << "column " << x;
    }
}

}  // namespace
}  // namespace tilora
