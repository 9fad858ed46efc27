// The raster export's streaming parts: JPEG rows decoded in pieces, tiles resampled band by band,
// and photos whose bytes are read from a project file while the export runs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/export_service.h"
#include "imaging/jpeg_row_reader.h"
#include "models/collage_model.h"
#include "models/paper_format.h"
#include "project/export_error.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"
#include "project/zip_reader.h"
#include "support/model_setup.h"

using namespace tilora;

namespace {

// Encodes through an in-memory buffer. A failed write is recorded as a test failure but does not
// stop the test, so the caller then goes on with whatever bytes were written.
Bytes encode(const QImage& img, const char* format, int quality = 92) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(img));
    return Bytes(data.begin(), data.end());
}

// Colour that changes every few rows and columns: a row or column off by one shows.
QImage stripes(int w, int h) {
    // Red depends on the row, green on the column and blue on both, so a shift along either axis
    // changes at least one channel. The amplitudes keep red within 28 to 228 and blue within 38 to
    // 218, so no value wraps around in qRgb.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.setPixel(x, y,
                         qRgb(128 + 100 * std::sin(y / 3.0), x * 255 / w,
                              128 + 90 * std::sin(x / 5.0 + y / 40.0)));
        }
    }
    return img;
}

PhotoPtr photo(const std::string& id, Bytes bytes, const std::string& extension = "jpg") {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    // The pixel size comes from decoding the encoded bytes, which must happen before they are
    // moved into the photo below.
    const QImage img = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    p->pixelWidth = img.width();
    p->pixelHeight = img.height();
    p->bytes = std::move(bytes);
    p->extension = extension;
    return p;
}

TileNodePtr tile(PhotoPtr p) {
    // The counter gives each tile an id of its own, also when the same photo is put into two
    // tiles.
    static int n = 0;
    return std::make_shared<TileNode>("s" + std::to_string(++n), std::move(p));
}

// Both PNG and JPEG data end up in the same pixel format, so pages and photos can be compared
// channel by channel.
QImage decode(const Bytes& bytes) {
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()))
        .convertToFormat(QImage::Format_RGB32);
}

// All rows of the num/8 decode, columns [x0, x1).
std::vector<std::vector<std::uint8_t>> rowsOf(const PhotoBytes& bytes, int num, int x0, int x1,
                                              int from) {
    // The reader skips the first rows, so element 0 of the result is row `from` of the decode, not
    // row 0.
    JpegRowReader reader(bytes, "p", num, x0, x1);
    reader.skipTo(from);
    std::vector<std::vector<std::uint8_t>> rows;
    while (reader.nextRow() < reader.height()) {
        const std::uint8_t* row = reader.read();
        // The row is copied, at four bytes per pixel, because the reader ends with this function
        // and the result must outlive it.
        rows.emplace_back(row, row + static_cast<std::size_t>(x1 - x0) * 4);
    }
    return rows;
}

// One cut of a decode at num/8: columns x0 up to but not including x1, and the rows from `from` to
// the end, both counted in reduced pixels rather than those of the full photo.
struct CutCase {
    int num;
    int x0, x1, from;
};

class JpegRowReaderCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(JpegRowReaderCut, RowsEqualTheSameRowsOfAWholeDecode) {
    const CutCase c = GetParam();
    // Quality below 90: chroma at half resolution, which the cut must not shift.
    const PhotoBytes bytes = encode(stripes(301, 203), "jpeg", 80);
    // Serves only to learn the reduced size. The right edge lies far beyond the photo, so the
    // width reported has to be limited to the real one.
    JpegRowReader whole(bytes, "p", c.num, 0, 1 << 20);
    const int width = whole.width();
    // Reduced sides round up: at 5/8, 301 columns give 188.125 and thus 189, and 203 rows give
    // 126.875 and thus 127.
    ASSERT_EQ(width, (301 * c.num + 7) / 8);
    ASSERT_EQ(whole.height(), (203 * c.num + 7) / 8);
    const auto full = rowsOf(bytes, c.num, 0, width, 0);
    const auto cut = rowsOf(bytes, c.num, c.x0, c.x1, c.from);
    ASSERT_EQ(cut.size(), full.size() - static_cast<std::size_t>(c.from));
    for (std::size_t y = 0; y < cut.size(); ++y) {
        const auto& expected = full[y + static_cast<std::size_t>(c.from)];
        for (int x = 0; x < c.x1 - c.x0; ++x) {
            // Only the three colour bytes are compared; the fourth byte of each pixel is left out.
            for (int ch = 0; ch < 3; ++ch) {
                const int a = cut[y][static_cast<std::size_t>(x) * 4 + ch];
                const int b = expected[static_cast<std::size_t>(x + c.x0) * 4 + ch];
                // One step of difference per channel is tolerated; a shifted row or column of the
                // stripes would exceed that.
                ASSERT_LE(std::abs(a - b), 1) << "row " << y + c.from << " column " << x + c.x0;
            }
        }
    }
}

// The cuts start and end at columns that are mostly no multiple of 8. The last case takes the full
// width but skips 202 of 203 rows, leaving just the final one.
INSTANTIATE_TEST_SUITE_P(Scales, JpegRowReaderCut,
                         ::testing::Values(CutCase{8, 37, 141, 50}, CutCase{5, 19, 150, 33},
                                           CutCase{3, 1, 100, 7}, CutCase{1, 10, 30, 3},
                                           CutCase{8, 0, 301, 202}));

TEST(JpegRowReader, UndecodableBytesFailNamingThePhoto) {
    const PhotoBytes junk = Bytes{0xFF, 0xD8, 0x00, 0x01, 0x02, 0x03};
    try {
        // No row is requested, so the error has to come from constructing the reader.
        JpegRowReader reader(junk, "holiday", 8, 0, 10);
        FAIL() << "no error";
    } catch (const ExportError& e) {
        EXPECT_NE(std::string(e.what()).find("holiday"), std::string::npos) << e.what();
    }
}

// A page of one tile much taller than a band: every page row must come from the right photo
// rows, band after band.
TEST(ExportStreaming, PhotoAcrossManyBandsKeepsEveryRowInPlace) {
    const QImage source = stripes(1500, 2100);
    auto p = photo("tall", encode(source, "jpeg", 95));
    auto model = std::make_unique<CollageModel>(PaperFormatRegistry::custom(150, 210));
    tilora::testing::setLayout(*model, tile(p));
    // Without a border the single tile fills the page, which the 1:1 comparison below depends on.
    model->borderClasses().find("default")->width = 0;
    // 254 DPI: 1500 × 2100 pixels, the photo's own size, over several bands of the page.
    const QImage page = decode(ExportService().exportNow(*model, ExportFormat::png, 254));
    ASSERT_EQ(page.size(), QSize(1500, 2100));
    // The reference is the decoded JPEG, not the drawn source, so the loss from JPEG encoding does
    // not count as an export error.
    const QImage jpeg = decode(p->bytes.toVector());
    for (int y = 0; y < page.height(); ++y) {
        // Errors are summed per row, so a single misplaced row cannot vanish in an average over
        // the page. With 1500 columns and three channels, the limit of 0.5 allows a sum of 2250.
        long error = 0;
        for (int x = 0; x < page.width(); ++x) {
            const QRgb a = page.pixel(x, y), b = jpeg.pixel(x, y);
            error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                     std::abs(qBlue(a) - qBlue(b));
        }
        // At 1:1 the filter passes the decoded pixels through.
        ASSERT_LE(static_cast<double>(error) / (3.0 * page.width()), 0.5) << "page row " << y;
    }
}

// Puts a small project with two JPEG photos and a PNG into a temporary directory. bytes_ keeps the
// intact serialized project, from which tests read in memory, derive a damaged copy or restore
// other content, while path_ names the file they open.
class ProjectOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running, so no test works without its
        // directory.
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("p.tilora").toStdString();
        auto landscape = photo("a", encode(stripes(640, 420), "jpeg"));
        auto png = photo("b", encode(stripes(300, 500), "png"), "png");
        auto portrait = photo("c", encode(stripes(360, 520), "jpeg", 85));
        model_ = std::make_unique<CollageModel>(PaperFormatRegistry::predefined()[4]);
        // Four tiles take four weights but three border classes, one for each gap. The landscape
        // photo fills two tiles, though it is listed only once among the photos below.
        tilora::testing::setLayout(
            *model_, std::make_shared<LinearNode>(
                         Axis::horizontal,
                         std::vector<LayoutNodePtr>{tile(landscape), tile(png), tile(portrait),
                                                    tile(landscape)},
                         std::vector<double>{2, 1, 1, 1},
                         std::vector<std::string>{"default", "default", "default"}));
        tilora::testing::setPhotos(*model_, {landscape, png, portrait});
        bytes_ = ProjectFileService().serialize(*model_);
        write(bytes_);
    }
    void write(const Bytes& bytes) const {
        // Opening the stream truncates the existing file, and the temporary stream closes at the
        // end of the statement, so the bytes are flushed before the file is next opened.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static std::unique_ptr<CollageModel> modelOf(ProjectData data) {
        // The format is read before the data is moved into the model on the next line.
        auto model = std::make_unique<CollageModel>(data.format);
        model->applyProjectData(std::move(data));
        return model;
    }

    // Removes the directory when destroyed. Being declared first, it outlives the other members.
    QTemporaryDir dir_;
    std::string path_;
    std::unique_ptr<CollageModel> model_;
    Bytes bytes_;
};

TEST_F(ProjectOnDisk, ExportsExactlyWhatTheProjectReadIntoMemoryExports) {
    const auto inMemory = modelOf(ProjectFileService().deserialize(bytes_));
    const auto onDisk = modelOf(ProjectFileService().deserialize(ReadOnlyFile::open(path_)));
    const ExportService service;
    for (auto format : {ExportFormat::png, ExportFormat::jpeg}) {
        // Compares the encoded files byte by byte, so even a difference in one pixel or in the
        // compression shows.
        EXPECT_EQ(service.exportNow(*onDisk, format, 150),
                  service.exportNow(*inMemory, format, 150));
    }
    // Unloaded after the export, the bytes come back unchanged.
    for (std::size_t i = 0; i < onDisk->photos().size(); ++i)
        EXPECT_EQ(onDisk->photos()[i]->bytes, inMemory->photos()[i]->bytes);
}

TEST_F(ProjectOnDisk, DamagedPhotoFailsTheExportNamingItsEntry) {
    const ZipReader zip(bytes_.data(), bytes_.size());
    const ZipReader::Entry* entry = zip.find("photos/c.jpg");
    ASSERT_TRUE(entry);
    // The change goes into a copy, because zip and entry still refer to bytes_.
    Bytes damaged = bytes_;
    // rawData points into bytes_, so the difference is the entry's offset in the file. Adding half
    // the compressed size hits the middle of the photo's data rather than a zip header. XOR with a
    // nonzero value is certain to alter the byte.
    const std::size_t at = static_cast<std::size_t>(zip.rawData(*entry) - bytes_.data()) +
                           static_cast<std::size_t>(entry->compressedSize / 2);
    damaged[at] ^= 0x5A;
    write(damaged);
    // Reading the document succeeds: the photo is inflated only when the export needs it.
    const auto model = modelOf(ProjectFileService().deserialize(ReadOnlyFile::open(path_)));
    try {
        ExportService().exportNow(*model, ExportFormat::png, 100);
        FAIL() << "a damaged photo exported";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("photos/c.jpg"), std::string::npos) << e.what();
    }
}

// Another program cuts the open project short or writes another one over it (`: > file`,
// `cp other file`) before or while the export reads it: the export ends with a message naming the
// file, never with a signal. The photos stand one below the other, so the last one is read again
// only once the bands reach it.
struct ChangeCase {
    // Becomes the last part of the test's name, so it must be unique and consist of letters and
    // digits.
    const char* what;
    double at;  // progress when the file changes; below 0: before the export starts
    enum { emptied, halved, replaced } how;
};

// The fixture's SetUp runs first and fills path_ and bytes_; the parameter interface is added
// separately because ProjectOnDisk is already a test class.
class ProjectChangedOnDisk : public ProjectOnDisk,
                             public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ProjectChangedOnDisk, ExportFailsNamingTheProject) {
    const ChangeCase c = GetParam();
    auto top = photo("top", encode(stripes(500, 300), "jpeg"));
    auto middle = photo("middle", encode(stripes(400, 300), "png"), "png");
    auto bottom = photo("bottom", encode(stripes(600, 350), "jpeg", 85));
    CollageModel column(PaperFormatRegistry::predefined()[4]);
    tilora::testing::setDocument(column, [&](ProjectData& d) {
        d.photos = {top, middle, bottom};
        d.layout = std::make_shared<LinearNode>(
            Axis::vertical, std::vector<LayoutNodePtr>{tile(top), tile(middle), tile(bottom)},
            std::vector<double>{1, 1, 1}, std::vector<std::string>{"default", "default"});
    });
    // Overwrites the fixture's project on disk, while bytes_ still holds that one and later serves
    // as the other file written over this project.
    write(ProjectFileService().serialize(column));
    // Taken before any change, since halving needs the original length.
    const auto size = std::filesystem::file_size(path_);
    // The file is opened while still intact, so a failure can only come from reading it again
    // during the export.
    const auto model = modelOf(ProjectFileService().deserialize(ReadOnlyFile::open(path_)));

    // Limits the change to one, as progress is reported repeatedly, and lets the handler below
    // tell whether the error came after it.
    bool changed = false;
    const auto change = [&] {
        changed = true;
        switch (c.how) {
            case ChangeCase::emptied:
                std::filesystem::resize_file(path_, 0);
                break;
            case ChangeCase::halved:
                std::filesystem::resize_file(path_, size / 2);
                break;
            case ChangeCase::replaced:
                write(bytes_);
                break;
        }
    };
    if (c.at < 0)
        change();
    ExportOptions options;
    options.progress = [&](double fraction) {
        // The file changes at the first report that reaches the threshold: 0 means the very first
        // report, 0.5 the first one at or past half. A negative threshold has already set the flag
        // above.
        if (!changed && fraction >= c.at)
            change();
    };
    try {
        // 300 DPI: nine bands of rows, the bottom photo first needed in the sixth.
        ExportService().exportTo(
            *model, ExportFormat::png, 300, [](const std::uint8_t*, std::size_t) {}, options);
        FAIL() << "the export ended without an error";
    } catch (const std::exception& e) {
        // An error raised before the file was touched would not prove anything, so it counts as a
        // failure too.
        EXPECT_TRUE(changed);
        EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExportStreaming, ProjectChangedOnDisk,
    ::testing::Values(ChangeCase{"EmptiedBeforeTheExport", -1, ChangeCase::emptied},
                      ChangeCase{"EmptiedAtTheFirstBand", 0, ChangeCase::emptied},
                      ChangeCase{"CutToHalfMidway", 0.5, ChangeCase::halved},
                      ChangeCase{"ReplacedMidway", 0.5, ChangeCase::replaced}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.what); });

}  // namespace
