/*
 * Runs the built command-line program as a child process on files made in a temporary directory,
 * and judges it by its exit code, standard output and standard error. Generated pictures are
 * encoded to bytes, written through the fixture and passed to cli, whose result is compared
 * directly or parsed as JSON; info is the usual way to look into a project that collage wrote. The
 * damage tests build archives themselves, so that they control which byte or entry is wrong.
 * heif-enc, zip and a sample portrait must be installed. Several program messages are compared
 * word for word, some of them in German.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "models/collage_model.h"
#include "project/project_file_service.h"
#include "project/project_json.h"
#include "project/zip_writer.h"

namespace {

using ::testing::HasSubstr;
using tilora::Json;

// An exitCode of -1 means that the program did not end normally. The tests expect 0 for success, 1
// for a failure and 2 for wrong usage, so a crash cannot pass for any of these.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The event loop keeps running meanwhile, so a loopback server of the test can answer the command.
CliRun cli(const QStringList& args) {
    QProcess process;
    bool finished = false;
    QObject::connect(&process, &QProcess::finished, [&] { finished = true; });
    // A process that never starts emits no finished signal, so this error has to end the wait.
    // Errors after the start, such as a crash, are followed by finished.
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finished = true;
    });
    process.start(TILORA_CLI_PATH, args);
    // Bounds a hanging command to two minutes, so one stuck run fails its test instead of blocking
    // the whole suite.
    QDeadlineTimer deadline(120000);
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Must be EXPECT: the ASSERT macros return without a value, which a function returning CliRun
    // does not allow.
    EXPECT_TRUE(finished) << args.join(' ').toStdString();
    return CliRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  process.readAllStandardOutput().toStdString(),
                  process.readAllStandardError().toStdString()};
}

// Splits at newlines without adding an empty last entry: "a\nb\n" gives "a" and "b". An empty line
// in the middle is kept, so a count of the result also notices unexpected blank output.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a further newline, end is npos and the length reaches past the text; substr then
        // takes what is left.
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

// A gradient that depends only on the position, so the same size gives the same pixels in each
// run. Red and green wrap at 256: the pixel at x 300 has red 44.
QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    }
    return image;
}

QByteArray jpeg(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "JPEG").write(image);
    return data;
}

// The same JPEG tagged "rotate 90": its upright size is the other way round.
QByteArray withRotation(const QByteArray& jpegData) {
    // The literal is split after \x22 for a reason: a hex escape takes in as many hex digits as
    // follow, so the E of "Exif" would become part of it.
    const char app1[] =
        "\xFF\xE1\x00\x22"
        "Exif\x00\x00"
        "MM\x00\x2A\x00\x00\x00\x08"
        "\x00\x01"
        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
        "\x00\x00\x00\x00";
    // The segment goes right behind the two-byte start marker of the JPEG. Its length is passed
    // because the data holds zero bytes, less one for the terminator the compiler adds.
    return jpegData.left(2) + QByteArray(app1, sizeof(app1) - 1) + jpegData.mid(2);
}

// Gives each test its own temporary directory, removed with the fixture, so tests cannot see each
// other's files.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Replaces a file of the same name, which lets loops over cases use one name again and again.
    // Returns the full path, ready to be passed as an argument.
    QString write(const QString& name, const QByteArray& content) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path(name);
    }

    // Goes through an external encoder, so the HEIC input does not depend on the code being
    // tested. The PNG it starts from is deleted afterwards and leaves only the HEIC file behind.
    QString heic(const QString& name, const QImage& image) const {
        const QString png = path(name + ".source.png");
        EXPECT_TRUE(image.save(png, "PNG"));
        QProcess encoder;
        encoder.start("heif-enc", {"-q", "90", png, "-o", path(name)});
        EXPECT_TRUE(encoder.waitForFinished(60000)) << "heif-enc (libheif-examples) is needed";
        EXPECT_EQ(encoder.exitCode(), 0);
        QFile::remove(png);
        return path(name);
    }

    // Checks the exit code before parsing, so a failing command shows its own message in the test
    // output.
    Json info(const QString& project) {
        const CliRun run = cli({"info", project});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return Json::parse(run.out);
    }

    QTemporaryDir dir;
};

TEST_F(CliTest, CollageImportsLikeAddFromDeviceAndInfoDescribesIt) {
    const QString a = write("a.jpg", jpeg(picture(600, 400)));
    const QString rotated = write("Rotated.JPEG", withRotation(jpeg(picture(320, 200))));
    const QString named = write("scan.png", jpeg(picture(100, 300)));  // the name decides
    const QString phone = heic("phone.HEIC", picture(64, 48));
    const QString text = write("notes.jpg", "not a picture");
    const QString missing = path("missing.jpg");
    const QString out = path("out.tilora");

    // Two of the six inputs are unusable and stand between good ones. They must be skipped without
    // ending the run, each with one message, in the order of the arguments.
    const CliRun run = cli({"collage", "-o", out, "--paper", "A3", "--landscape", "--target-dpi",
                            "150", "--seed", "5", a, text, rotated, missing, named, phone});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With -o the result goes to the file; standard output stays empty even though some inputs
    // were skipped.
    EXPECT_TRUE(run.out.empty()) << run.out;
    const auto errLines = lines(run.err);
    ASSERT_EQ(errLines.size(), 2u) << run.err;
    EXPECT_THAT(errLines[0], HasSubstr(text.toStdString()));
    EXPECT_THAT(errLines[1], HasSubstr(missing.toStdString()));

    const Json j = info(out);
    EXPECT_EQ(j["format"]["name"], "A3");
    EXPECT_EQ(j["format"]["orientation"], "landscape");
    EXPECT_DOUBLE_EQ(j["widthMm"].get<double>(), 420);
    EXPECT_DOUBLE_EQ(j["heightMm"].get<double>(), 297);
    EXPECT_DOUBLE_EQ(j["targetPrintDpi"].get<double>(), 150);
    ASSERT_TRUE(j["borderClasses"].is_array());
    EXPECT_EQ(j["borderClasses"][0]["id"], "default");

    // Every imported photo stands in a tile, so all of them are in the file.
    std::map<std::string, Json> photos;
    // A multiset compares the photos whatever their order, and would still notice if one had been
    // imported twice.
    std::multiset<std::string> seen;
    for (const Json& p : j["photos"]) {
        photos[p["id"].get<std::string>()] = p;
        seen.insert(p["extension"].get<std::string>() + " " +
                    std::to_string(p["pixelWidth"].get<long long>()) + "x" +
                    std::to_string(p["pixelHeight"].get<long long>()));
        EXPECT_GT(p["byteCount"].get<long long>(), 0);
        // 0.5 on both axes is the centred placement expected for these faceless pictures.
        EXPECT_DOUBLE_EQ(p["alignmentX"].get<double>(), 0.5);
        EXPECT_DOUBLE_EQ(p["alignmentY"].get<double>(), 0.5);
    }
    // The rotated 320x200 JPEG counts as 200x320, its upright size. The extensions JPEG and HEIC
    // are both reported as jpg, while scan.png keeps png although it holds JPEG data.
    EXPECT_EQ(seen, (std::multiset<std::string>{"jpg 600x400", "jpg 200x320", "png 100x300",
                                                "jpg 64x48"}));

    ASSERT_EQ(j["tiles"].size(), 4u);
    std::set<std::string> shown;
    for (const Json& t : j["tiles"]) {
        EXPECT_EQ(t["id"].get<std::string>().front(), 'g');
        const std::string photoId = t["photoId"].get<std::string>();
        ASSERT_TRUE(photos.count(photoId)) << photoId;
        shown.insert(photoId);
        // Left, top, right and bottom in millimetres, so width and height are differences. The
        // limits below are those of the landscape A3 page.
        const auto r = t["rectMm"].get<std::vector<double>>();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_GE(r[0], 0);
        EXPECT_GE(r[1], 0);
        EXPECT_LE(r[2], 420);
        EXPECT_LE(r[3], 297);
        // The rating, worked out independently from the reported numbers.
        const Json& p = photos[photoId];
        // The weaker axis decides. 600 pixels across 203.2 mm, which is 8 inches, give 75 DPI, and
        // a higher value on the other axis does not help.
        const double dpi = std::min(p["pixelWidth"].get<double>() / ((r[2] - r[0]) / 25.4),
                                    p["pixelHeight"].get<double>() / ((r[3] - r[1]) / 25.4));
        EXPECT_NEAR(t["achievedDpi"].get<double>(), dpi, 1e-9);
        // The steps follow the target of 150 set above: "good" from the target on, "acceptable"
        // from half of it.
        const char* quality = dpi >= 150 ? "good" : dpi >= 75 ? "acceptable" : "poor";
        EXPECT_EQ(t["quality"], quality);
    }
    // Four tiles showing four different ids: no photo is used twice and none is left out.
    EXPECT_EQ(shown.size(), 4u);
}

// Files are looked at before they are read: a file of gigabytes that is no photo, or larger than
// any photo may be, is skipped with one line after its first bytes (sparse files, nothing written).
TEST_F(CliTest, CollageSkipsLargeFilesBeforeReadingThem) {
    // Writes only the head and then extends the file. The added range reads as zeros, and on file
    // systems with sparse files it takes up no disk space.
    const auto sparse = [this](const QString& name, const QByteArray& head, qint64 size) {
        const QString file = write(name, head);
        EXPECT_TRUE(QFile::resize(file, size));
        return file;
    };
    // No head at all: two GiB of zeros, which must be turned away for not being an image.
    const QString disk = sparse("disk.img", {}, 2LL << 30);
    // Starts as a real JPEG, so it cannot be refused for its format. Its 3 GiB exceed the 2048 MB
    // named in the message, and the size has to be the reason.
    const QString huge = sparse("huge.jpg", jpeg(picture(40, 30)), 3LL << 30);
    const QString photo = write("a.jpg", jpeg(picture(600, 400)));
    const QString out = path("out.tilora");

    const CliRun run = cli({"collage", "-o", out, disk, huge, photo});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto errLines = lines(run.err);
    ASSERT_EQ(errLines.size(), 2u) << run.err;
    EXPECT_EQ(errLines[0], "skipped " + disk.toStdString() + ": not an image that decodes");
    EXPECT_THAT(errLines[1], ::testing::StartsWith("skipped " + huge.toStdString() + ": "));
    EXPECT_THAT(errLines[1], HasSubstr("2048 MB"));
    // The small photo behind the two skipped files still makes it into the project.
    EXPECT_EQ(info(out)["photos"].size(), 1u);
}

TEST_F(CliTest, PaperChoices) {
    const QString photo = write("p.png", [] {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture(40, 30).save(&buffer, "PNG");
        return data;
    }());
    struct Case {
        QStringList args;
        const char* name;
        double width;
        double height;
        double dpi;
    };
    // The first row gives no options and so fixes the defaults, A4 upright at 300 DPI. --landscape
    // swaps A5 from 148 x 210 to 210 x 148. The custom sizes accept a comma or a point as the
    // decimal sign, and a small or capital x between the numbers.
    const Case cases[] = {
        {{}, "A4", 210, 297, 300},
        {{"--paper", "A5", "--landscape"}, "A5", 210, 148, 300},
        {{"--paper", "ArchB"}, "ArchB", 305, 457, 300},
        {{"--custom", "150,5x99.25", "--target-dpi", "600"}, "Custom", 150.5, 99.25, 600},
        {{"--custom", "100X50.5"}, "Custom", 100, 50.5, 300},
    };
    for (const auto& c : cases) {
        // All cases write to the same path, so each run after the first also replaces an existing
        // project.
        const QString out = path("paper.tilora");
        const CliRun run = cli(QStringList{"collage", "-o", out} + c.args + QStringList{photo});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        const Json j = info(out);
        EXPECT_EQ(j["format"]["name"], c.name);
        EXPECT_DOUBLE_EQ(j["widthMm"].get<double>(), c.width) << c.name;
        EXPECT_DOUBLE_EQ(j["heightMm"].get<double>(), c.height) << c.name;
        EXPECT_DOUBLE_EQ(j["targetPrintDpi"].get<double>(), c.dpi) << c.name;
        ASSERT_EQ(j["tiles"].size(), 1u);
    }
}

// Ids carry the clock, so compare what they point at: the order of library photos per tile and
// the rectangles.
TEST_F(CliTest, SeedFixesTheArrangement) {
    QStringList photos;
    for (int i = 0; i < 7; ++i) {
        // Widths from 100 to 160 give each photo its own shape, so the arrangement has something
        // to depend on.
        photos << write(QString("p%1.jpg").arg(i), jpeg(picture(100 + 10 * i, 80)));
    }
    const auto arrangement = [&](const QString& out) {
        const CliRun run = cli(QStringList{"collage", "-o", out, "--seed", "42"} + photos);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const Json j = info(out);
        std::vector<std::string> order;
        for (const Json& p : j["photos"])
            order.push_back(p["id"]);
        std::vector<std::pair<long, std::vector<double>>> tiles;
        for (const Json& t : j["tiles"]) {
            // Turns the id into the photo's position in the project's list, which can be compared
            // between runs although the ids differ.
            const long index = std::find(order.begin(), order.end(), t["photoId"]) - order.begin();
            tiles.emplace_back(index, t["rectMm"].get<std::vector<double>>());
        }
        return tiles;
    };
    const auto first = arrangement(path("one.tilora"));
    EXPECT_EQ(first.size(), 7u);
    // Compares the doubles exactly: the same seed and photos must repeat the same calculation, not
    // merely come close to it.
    EXPECT_EQ(first, arrangement(path("two.tilora")));
}

// The fitted layout against the random one on the same photos, measured through `info`, whose
// cropFraction is checked against the tile rectangles and pixel sizes it reports.
TEST_F(CliTest, FitLayoutCutsLittleAndInfoReportsTheCropFraction) {
    QStringList photos;
    for (int i = 0; i < 12; ++i) {
        // Every third photo is upright: four of 100x150 beside eight of 150x100, so one tile shape
        // cannot suit them all.
        photos << write(QString("p%1.jpg").arg(i),
                        jpeg(i % 3 == 2 ? picture(100, 150) : picture(150, 100)));
    }
    // Builds a project with the given options, checks each reported cropFraction against the
    // geometry, and returns their mean over the twelve tiles.
    const auto meanCrop = [&](const QStringList& options, const QString& out) {
        const CliRun run = cli(QStringList{"collage", "-o", out} + options + photos);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const Json j = info(out);
        std::map<std::string, Json> byId;
        for (const Json& p : j["photos"])
            byId[p["id"].get<std::string>()] = p;
        double sum = 0;
        EXPECT_EQ(j["tiles"].size(), 12u);
        for (const Json& t : j["tiles"]) {
            const auto r = t["rectMm"].get<std::vector<double>>();
            const Json& p = byId.at(t["photoId"].get<std::string>());
            const double tile = (r[2] - r[0]) / (r[3] - r[1]);
            const double photo = p["pixelWidth"].get<double>() / p["pixelHeight"].get<double>();
            // The share of the photo lost when it covers the tile. A photo of ratio 1.5 in a
            // square tile shows 1 / 1.5 of itself, so a third is cut. Taking the smaller quotient
            // makes the formula hold whichever side is cut.
            const double expected = 1 - std::min(tile / photo, photo / tile);
            EXPECT_NEAR(t["cropFraction"].get<double>(), expected, 1e-9);
            sum += t["cropFraction"].get<double>();
        }
        return sum / 12;
    };
    // The bounds 0.05 and 0.2 are measured with this seed and these photos; changing either may
    // need new bounds.
    const double fit = meanCrop({"--layout", "fit", "--seed", "3"}, path("fit.tilora"));
    EXPECT_LT(fit, 0.05);
    // Also passes the options in the opposite order, which must make no difference.
    EXPECT_EQ(meanCrop({"--seed", "3", "--layout", "fit"}, path("again.tilora")), fit)
        << "the seed fixes the fitted layout too";
    EXPECT_GT(meanCrop({"--layout", "random", "--seed", "3"}, path("random.tilora")), 0.2);
}

TEST_F(CliTest, VersionIsTheOneCMakeDeclares) {
    const CliRun run = cli({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The whole output is compared, so nothing else may be printed with the version. The expected
    // number is compiled into the test by the build.
    EXPECT_EQ(run.out, std::string("tilora-cli ") + TILORA_PROJECT_VERSION + "\n");
}

TEST_F(CliTest, WrongUsageExitsWith2AndShowsUsage) {
    const QString photo = write("p.jpg", jpeg(picture(10, 10)));
    const QString out = path("u.tilora");
    // Where a row names the photo, that file exists and decodes, so exit code 2 can only come from
    // the arguments. The rows cover missing and surplus arguments, unknown commands, papers and
    // options, options without their value, and sizes or numbers that do not parse or are out of
    // range.
    const QStringList cases[] = {
        {},
        {"frobnicate"},
        {"collage"},
        {"collage", photo},
        {"collage", "-o", out},
        {"collage", "-o", out, "--paper", "Letter", photo},
        {"collage", "-o", out, "--paper", "A4", "--custom", "10x10", photo},
        {"collage", "-o", out, "--custom", "100", photo},
        {"collage", "-o", out, "--custom", "0x10", photo},
        {"collage", "-o", out, "--custom", "10x-5", photo},
        {"collage", "-o", out, "--custom", "10x5x3", photo},
        {"collage", "-o", out, "--target-dpi", "high", photo},
        {"collage", "-o", out, "--seed", "-1", photo},
        {"collage", "-o", out, "--bogus", photo},
        {"collage", "-o", out, photo, "--seed"},
        {"collage", "-o", out, "--layout", "grid", photo},
        {"collage", "-o", out, photo, "--layout"},
        {"info"},
        {"info", out, out},
        {"check"},
        {"check", out, out},
        {"check", "--all"},
    };
    for (const auto& args : cases) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_THAT(run.err, HasSubstr("Usage")) << args.join(' ').toStdString();
    }
    // Arguments have to be judged before anything is written, so no case may leave an output file.
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(CliTest, FailuresExitWith1AndLeaveTheOutputAlone) {
    const QString text = write("notes.jpg", "not a picture");
    // The output exists beforehand with known content, so the test can tell an untouched file from
    // one that was emptied or replaced.
    const QString out = write("keep.tilora", "the previous project");

    // The only input is no picture. With nothing to arrange the run fails as a whole, instead of
    // skipping the file and succeeding.
    CliRun run = cli({"collage", "-o", out, text});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("notes.jpg"));
    QFile kept(out);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the previous project");

    const QString photo = write("p.jpg", jpeg(picture(10, 10)));
    // The photo is good this time; the failure comes from a target directory that does not exist.
    run = cli({"collage", "-o", path("no/such/dir/x.tilora"), photo});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("no/such/dir/x.tilora"));

    run = cli({"info", path("absent.tilora")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("absent.tilora"));

    run = cli({"check", path("absent.tilora")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("absent.tilora"));
    // A file that cannot be opened gives no report at all, unlike one that opens but is no
    // archive, for which check still prints its JSON.
    EXPECT_TRUE(run.out.empty());

    run = cli({"info", text});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(run.out.empty());
}

TEST_F(CliTest, ProjectErrorsReachStderrUnchanged) {
    // A ZIP archive without "project.json".
    QProcess zip;
    write("readme.txt", "hello");
    zip.setWorkingDirectory(dir.path());
    // Packed by the zip tool, so this is a sound archive from another writer whose only fault is
    // the absent document.
    zip.start("zip", {"-q", "empty.tilora", "readme.txt"});
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0);
    const CliRun run = cli({"info", path("empty.tilora")});
    EXPECT_EQ(run.exitCode, 1);
    // Compares all of standard error: the project reader's message must pass through with no
    // prefix and nothing added but the newline.
    EXPECT_EQ(run.err, "project.json fehlt — keine gültige .tilora-Datei.\n");
}

// A chain of levels - 1 two-way splits.
tilora::LayoutNodePtr deepTree(int levels) {
    using namespace tilora;
    LayoutNodePtr node = std::make_shared<TileNode>("leaf");
    // Wraps the chain from the inside out in a loop, so building it needs no recursion. Each turn
    // adds one tile beside the node so far: 1000 levels make 999 splits and 1000 tiles.
    for (int i = 1; i < levels; ++i) {
        node = std::make_shared<LinearNode>(
            i % 2 ? Axis::horizontal : Axis::vertical,
            std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t" + std::to_string(i)),
                                       std::move(node)},
            std::vector<double>{1.0, 1.0}, std::vector<std::string>{"default"});
    }
    return node;
}

// Packs a document and entries exactly as given, without checking that they fit together, so tests
// can leave out or cut a photo. project.json goes in first, and the check tests expect it first
// among the other entries.
QByteArray archive(const std::string& document,
                   const std::vector<std::pair<std::string, tilora::Bytes>>& entries = {}) {
    tilora::ZipWriter zip(0);
    zip.add("project.json", reinterpret_cast<const std::uint8_t*>(document.data()),
            document.size());
    for (const auto& [name, bytes] : entries)
        zip.add(name, bytes.data(), bytes.size());
    const tilora::Bytes bytes = zip.finish();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

TEST_F(CliTest, InfoAnswersDeepWideAndDamagedFiles) {
    using namespace tilora;
    // A nesting depth of 1000 has to survive both directions: saving here and reading in the child
    // process.
    CollageModel deep(PaperFormatRegistry::predefined()[4]);
    deep.applyProjectData(
        ProjectData{deep.format(), deepTree(1000), {}, BorderClassRegistry::withDefault(), 300});
    const Bytes deepBytes = ProjectFileService().serialize(deep);
    const QString deepFile =
        write("deep.tilora", QByteArray(reinterpret_cast<const char*>(deepBytes.data()),
                                        static_cast<qsizetype>(deepBytes.size())));
    EXPECT_EQ(info(deepFile)["tiles"].size(), 1000u);

    // 80 000 keys in one object: once a freeze of many seconds.
    std::string wide = R"({"format":{"name":"A4","baseWidthMm":210,"baseHeightMm":297},)"
                       R"("borderClasses":[],"photos":[],"layout":{"type":"tile","id":"t"})";
    // The text above leaves its object open; the loop adds keys that mean nothing to a project,
    // and the closing brace follows. The extra keys must be ignored, and the one tile still be
    // found.
    for (int i = 0; i < 80000; ++i)
        wide += ",\"k" + std::to_string(i) + "\":0";
    wide += "}";
    EXPECT_EQ(info(write("wide.tilora", archive(wide)))["tiles"].size(), 1u);

    // A photo whose bytes no longer match their CRC.
    CollageModel one(PaperFormatRegistry::predefined()[4]);
    auto photo = std::make_shared<CollagePhoto>();
    photo->id = "p";
    photo->extension = "jpg";
    // The fixed seed gives the same bytes everywhere, since the standard defines the output of
    // mt19937.
    std::mt19937 noise(3);  // incompressible, so the entry is stored as it is
    Bytes random;
    for (int i = 0; i < 5000; ++i)
        random.push_back(static_cast<std::uint8_t>(noise()));
    photo->bytes = std::move(random);
    one.applyProjectData(ProjectData{one.format(),
                                     std::make_shared<TileNode>("t", photo),
                                     {photo},
                                     BorderClassRegistry::withDefault(),
                                     300});
    Bytes damaged = ProjectFileService().serialize(one);
    const std::string name = "photos/p.jpg";
    // Looks for the name in the raw archive; the photo's data follows its first mention.
    const auto at = std::search(damaged.begin(), damaged.end(), name.begin(), name.end());
    ASSERT_NE(at, damaged.end());
    // 2500 bytes past the name lies well inside the 5000 stored bytes, so names, sizes and
    // directory stay intact. Flipping a single bit is enough for the CRC to differ.
    damaged[static_cast<std::size_t>(at - damaged.begin()) + name.size() + 2500] ^= 0x01;
    const QString damagedFile =
        write("damaged.tilora", QByteArray(reinterpret_cast<const char*>(damaged.data()),
                                           static_cast<qsizetype>(damaged.size())));
    // info reads the document and the entries' headers only, so it answers; whatever reads the
    // photo finds the damage and names the entry.
    CliRun run = cli({"info", damagedFile});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out)["photos"].size(), 1u);
    run = cli({"export", damagedFile, path("damaged.png")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("photos/p.jpg"));
    // A failed export must not leave a partial picture under the requested name.
    EXPECT_FALSE(QFile::exists(path("damaged.png")));

    // 100 000 levels of nesting.
    run = cli({"info", write("nested.tilora",
                             archive(std::string(100000, '[') + std::string(100000, ']')))});
    // Has to be refused with a message. If the parser ran out of stack on the nesting instead, cli
    // would report -1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("zu tief verschachtelt"));
}

QByteArray png(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(image);
    return data;
}

tilora::Bytes bytesOf(const QByteArray& data) {
    return tilora::Bytes(data.begin(), data.end());
}

// The document of a project whose two tiles show photo "a" (a.jpg) and "b" (b.png), as the
// editor saves it; the test packs the entries itself, whole, cut short, or not at all.
std::string twoPhotoDocument() {
    using namespace tilora;
    std::vector<PhotoPtr> photos;
    for (const auto& [id, extension] : {std::pair{"a", "jpg"}, std::pair{"b", "png"}}) {
        // The photos get ids and sizes but no bytes. Only the document is taken from the model,
        // and each test decides what the archive holds under their names.
        auto photo = std::make_shared<CollagePhoto>();
        photo->id = id;
        photo->extension = extension;
        photo->pixelWidth = 300;
        photo->pixelHeight = 200;
        photos.push_back(std::move(photo));
    }
    ProjectData data;
    data.format = PaperFormatRegistry::predefined()[4];
    data.layout = std::make_shared<LinearNode>(
        Axis::horizontal,
        std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t1", photos[0]),
                                   std::make_shared<TileNode>("t2", photos[1])},
        std::vector<double>{1.0, 1.0}, std::vector<std::string>{"default"});
    data.photos = photos;
    data.borderClasses = BorderClassRegistry::withDefault();
    CollageModel model(data.format);
    model.applyProjectData(data);
    // prepare is used instead of serialize to get the JSON text alone, without an archive around
    // it.
    return ProjectFileService().prepare(model).document;
}

// A byte in the middle of the entry's stored data turned over: its CRC no longer matches, or
// its compressed data no longer inflates.
QByteArray withFlippedByte(QByteArray file, const std::string& entryName) {
    // The cast matters: where char is signed, a byte above 127 would turn negative and spoil the
    // sizes put together below. The file comes in by value, so the caller's copy stays whole.
    const auto at = [&](qsizetype i) { return static_cast<std::uint8_t>(file[i]); };
    // The first mention of the name is its local header's, which our writer gives both sizes.
    const qsizetype name = file.indexOf(QByteArray::fromStdString(entryName));
    // A ZIP local header has 30 fixed bytes before the name. The check for PK confirms that the
    // name found really follows one.
    const qsizetype header = name - 30;
    EXPECT_TRUE(name >= 30 && at(header) == 'P' && at(header + 1) == 'K');
    // The compressed size is stored from offset 18 with the lowest byte first: the bytes 0x10,
    // 0x27, 0x00 give 10000. Three of its four bytes are read, enough for entries below 16 MiB.
    const qsizetype stored = at(header + 18) | (at(header + 19) << 8) | (at(header + 20) << 16);
    const qsizetype extra = at(header + 28) | (at(header + 29) << 8);
    EXPECT_GT(stored, 0);
    // The data starts after the name and the extra field; half the stored size further on is its
    // middle, whether the entry is compressed or not.
    file[name + static_cast<qsizetype>(entryName.size()) + extra + stored / 2] ^= 0x10;
    return file;
}

// `check` reads what `info` leaves in the file: every entry to its end and every photo's picture.
// A photo cut short before it was stored sits in a sound entry; only its picture shows it.
TEST_F(CliTest, CheckFindsDamagedAndCutPhotos) {
    const QByteArray a = jpeg(picture(300, 200));
    const QByteArray b = png(picture(300, 200));
    const std::string document = twoPhotoDocument();
    // The document is the same for all cases and only the photos' bytes change, so any difference
    // in the report comes from them.
    const auto project = [&](const QByteArray& aBytes, const QByteArray& bBytes) {
        return archive(document,
                       {{"photos/a.jpg", bytesOf(aBytes)}, {"photos/b.png", bytesOf(bBytes)}});
    };

    struct Case {
        const char* what;
        QByteArray file;
        int exitCode;
        std::map<std::string, std::string> problems;  // per photo id; empty: whole
    };
    // The problem names tell the causes apart. A byte turned over after packing breaks the entry
    // and counts as "damaged". Data cut before packing has a correct CRC and shows only on
    // decoding: half a JPEG is "cutShort", half a PNG "undecodable", and 40 bytes of a JPEG no
    // longer reveal a format. In each case the other photo must still be reported as whole.
    const Case cases[] = {
        {"whole", project(a, b), 0, {{"a", ""}, {"b", ""}}},
        {"a byte turned over in a stored photo",
         withFlippedByte(project(a, b), "photos/a.jpg"),
         1,
         {{"a", "damaged"}, {"b", ""}}},
        {"a JPEG cut short before it was stored",
         project(a.left(a.size() / 2), b),
         1,
         {{"a", "cutShort"}, {"b", ""}}},
        {"a JPEG cut inside its header",
         project(a.left(40), b),
         1,
         {{"a", "unknownFormat"}, {"b", ""}}},
        {"a PNG cut short before it was stored",
         project(a, b.left(b.size() / 2)),
         1,
         {{"a", ""}, {"b", "undecodable"}}},
        {"text where a photo should be",
         project(a, "not a picture"),
         1,
         {{"a", ""}, {"b", "unknownFormat"}}},
        {"a photo's entry missing",
         archive(document, {{"photos/b.png", bytesOf(b)}}),
         1,
         {{"a", "missing"}, {"b", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = cli({"check", write("checked.tilora", c.file)});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const Json j = Json::parse(run.out);
        EXPECT_EQ(j["ok"], c.exitCode == 0);
        // Damage to a photo must not spread: the archive and the document count as readable in all
        // of these cases.
        EXPECT_TRUE(j["archive"]["ok"].get<bool>());
        EXPECT_TRUE(j["document"]["ok"].get<bool>());
        std::map<std::string, std::string> problems;
        for (const Json& photo : j["photos"]) {
            const std::string id = photo["id"];
            EXPECT_EQ(photo["file"], "photos/" + id + (id == "a" ? ".jpg" : ".png"));
            // The problem field exists exactly when ok is false, so readers of the report can rely
            // on either.
            EXPECT_EQ(photo["ok"], !photo.contains("problem"));
            problems[id] = photo.value("problem", "");
            // A missing entry has no size to report; the others must state one even when their
            // data is bad.
            if (problems[id] != "missing") {
                EXPECT_GT(photo["byteCount"].get<std::uint64_t>(), 0u);
            }
            if (!problems[id].empty()) {
                // Each bad photo must also be named on standard error, by its id and its path in
                // the archive.
                EXPECT_THAT(run.err, HasSubstr(id + " (photos/" + id));
            }
        }
        EXPECT_EQ(problems, c.problems);
        // Entries that belong to photos are listed with the photos only, which leaves
        // project.json.
        ASSERT_EQ(j["otherEntries"].size(), 1u);
        EXPECT_EQ(j["otherEntries"][0]["file"], "project.json");
        EXPECT_TRUE(j["otherEntries"][0]["ok"].get<bool>());
    }

    // The byte counts are the photos' own, as the directory holds them.
    const Json whole = Json::parse(cli({"check", write("whole.tilora", project(a, b))}).out);
    // The sizes must be those of the original bytes, not of the entries as compressed in the
    // archive.
    EXPECT_EQ(whole["photos"][0]["byteCount"], a.size());
    EXPECT_EQ(whole["photos"][1]["byteCount"], b.size());
}

// Damage beyond the photos: the archive's directory, the document, an entry no photo names.
TEST_F(CliTest, CheckReportsAnUnreadableArchiveOrDocument) {
    const QByteArray a = jpeg(picture(120, 80));
    const QByteArray stray = QByteArray(4000, 'x');
    struct Case {
        const char* what;
        QByteArray file;
        bool archiveOk;
        bool documentOk;
    };
    // Each row fails at a later stage than the one before: opening the archive, parsing the
    // document, reading an entry. The two flags say how far the check gets.
    const Case cases[] = {
        {"no ZIP archive", "not a project at all", false, false},
        {"a document that is no JSON", archive("{ not json", {{"photos/a.jpg", bytesOf(a)}}), true,
         false},
        {"a damaged entry no photo names",
         withFlippedByte(archive(twoPhotoDocument(), {{"photos/a.jpg", bytesOf(a)},
                                                      {"photos/b.png", bytesOf(png(picture(9, 9)))},
                                                      {"notes.txt", bytesOf(stray)}}),
                         "notes.txt"),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = cli({"check", write("checked.tilora", c.file)});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(run.err.empty());
        const Json j = Json::parse(run.out);
        EXPECT_FALSE(j["ok"].get<bool>());
        EXPECT_EQ(j["archive"]["ok"], c.archiveOk);
        // Without a directory no document can be looked for, so it is null rather than failed, and
        // the list of photos is empty.
        if (!c.archiveOk) {
            EXPECT_TRUE(j["document"].is_null());
            EXPECT_TRUE(j["photos"].empty());
            continue;
        }
        EXPECT_EQ(j["document"]["ok"], c.documentOk);
        if (!c.documentOk) {
            // Unnamed, the photo's entry is still read to its end.
            ASSERT_EQ(j["otherEntries"].size(), 2u);
            EXPECT_EQ(j["otherEntries"][1]["file"], "photos/a.jpg");
            EXPECT_TRUE(j["otherEntries"][1]["ok"].get<bool>());
            continue;
        }
        // Only the stray entry may be at fault. The photos beside it are checked afterwards and
        // have to be whole, although the run as a whole fails.
        bool strayDamaged = false;
        for (const Json& entry : j["otherEntries"])
            strayDamaged |= entry["file"] == "notes.txt" && entry["problem"] == "damaged";
        EXPECT_TRUE(strayDamaged);
        for (const Json& photo : j["photos"])
            EXPECT_TRUE(photo["ok"].get<bool>());
    }
}

TEST_F(CliTest, ReplacesAnExistingProjectWithoutLeavingTemporaryFiles) {
    const QString photo = write("p.jpg", jpeg(picture(50, 40)));
    // The old content is no project, so info can only succeed below if the file really was
    // replaced.
    const QString out = write("out.tilora", "old");
    const CliRun run = cli({"collage", "-o", out, photo});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(info(out)["photos"].size(), 1u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"out.tilora", "p.jpg"}));
}

// Serves fixed answers per path on 127.0.0.1, one request per connection.
class PhotoServer {
  public:
    // Port 0 lets the system choose a free port, so parallel test runs do not collide; url asks
    // for the one it got. The server lives in the test's own thread and answers only while the
    // event loop runs, as it does inside cli.
    PhotoServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Nothing else owns the socket's lifetime while the server exists, so it deletes
                // itself after the connection closes.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // The second word of the request line: "GET /page HTTP/1.1" gives "/page".
                    // value returns an empty path for a malformed request instead of reading out
                    // of range, and that ends in the 404 answer.
                    const QByteArray path = request.split(' ').value(1);
                    const auto it = routes.find(path);
                    const QByteArray status = it == routes.end() ? "404 Not Found" : "200 OK";
                    const QByteArray body = it == routes.end() ? "nothing" : it->second;
                    socket->write("HTTP/1.1 " + status +
                                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the data written above has been sent.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const char* path) const {
        return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // Looked up anew for each request, so a test may fill it after the server has started
    // listening.
    std::map<QByteArray, QByteArray> routes;

  private:
    QTcpServer server_;
};

TEST_F(CliTest, CollageDownloadsWebAddressesAndSkipsFailedOnes) {
    PhotoServer server;
    server.routes["/photos/beach.jpg"] = jpeg(picture(120, 80));
    server.routes["/page"] = "<html>no picture</html>";
    quint16 closedPort = 0;
    {
        // Borrows a free port and gives it back at the end of the block. With nothing listening
        // there afterwards, a connection to it is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const QString local = write("a.jpg", jpeg(picture(60, 40)));
    const QString missing = server.url("/missing.jpg");
    const QString page = server.url("/page");
    const QString refused = QString("http://127.0.0.1:%1/x.jpg").arg(closedPort);
    const QString out = path("web.tilora");
    // Mixes good and bad addresses with a local file: a missing page, a page that is no picture
    // and a refused connection. The three messages must come in the order of the arguments.
    const CliRun run = cli({"collage", "-o", out, "--seed", "1", server.url("/photos/beach.jpg"),
                            missing, local, page, refused});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto errors = lines(run.err);
    ASSERT_EQ(errors.size(), 3u) << run.err;
    EXPECT_EQ(errors[0],
              "skipped " + missing.toStdString() + ": Download fehlgeschlagen (HTTP 404)");
    EXPECT_EQ(errors[1], "skipped " + page.toStdString() + ": not an image that decodes");
    // Only the start is compared, because the reason for a refused connection is worded by the
    // network layer.
    EXPECT_THAT(errors[2], ::testing::StartsWith("skipped " + refused.toStdString() + ": "));
    const Json project = info(out);
    ASSERT_EQ(project["photos"].size(), 2u);
    std::multiset<std::int64_t> widths;
    for (const auto& photo : project["photos"])
        widths.insert(photo["pixelWidth"].get<std::int64_t>());
    // 60 is the local file and 120 the downloaded one, so both sources ended up in the same
    // project.
    EXPECT_EQ(widths, (std::multiset<std::int64_t>{60, 120}));
}

}  // namespace

// A photo from Debian's python-matplotlib-data (a US Navy portrait in the public domain): one face,
// about x 160..370, y 140..330 of its 512 × 600 pixels.
constexpr const char* kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// A wide photo whose only face is at its right edge, placed in a tall tile: the export shows the
// face, where the plain cover crop shows the empty middle.
TEST_F(CliTest, CollageKeepsTheFaceOfAWidePhotoInView) {
    const QImage portrait(kPortrait);
    ASSERT_FALSE(portrait.isNull()) << kPortrait << " (python-matplotlib-data)";
    QImage wide(2400, 600, QImage::Format_RGB32);
    for (int y = 0; y < wide.height(); ++y) {
        for (int x = 0; x < wide.width(); ++x)
            wide.setPixel(x, y, qRgb(90 + x / 20, 140 + y / 10, 200 - x / 16));
    }
    const int pasted = wide.width() - portrait.width();
    // The painter is a temporary that ends with this statement, so the image is finished before it
    // is encoded.
    QPainter(&wide).drawImage(pasted, 0, portrait);
    const QString photo = write("wide.jpg", jpeg(wide));
    // The portrait starts at column 2400 - 512 = 1888, which puts the face at about 2048 to 2258.
    const double faceLeft = pasted + 160;
    const double faceRight = pasted + 370;

    // At 50.8 DPI (2 pixels a millimetre) the 150 × 300 mm page's one tile is 288 × 588 pixels and
    // shows 294 of the photo's 2400 columns.
    const auto shownColumns = [&](const QStringList& options) -> std::pair<double, double> {
        const QString out = path("wide.tilora");
        const QString png = path("wide.png");
        CliRun run = cli(QStringList{"collage", "-o", out, "--custom", "150x300"} + options +
                         QStringList{photo});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        run = cli({"export", out, png, "--dpi", "50.8"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const QImage page(png);
        EXPECT_EQ(page.size(), QSize(300, 600));
        // Cuts away the border of 6 pixels, 3 mm at this resolution, and keeps the photo alone:
        // 300 - 12 = 288 by 600 - 12 = 588.
        const QImage tile = page.copy(6, 6, 288, 588).convertToFormat(QImage::Format_RGB32);
        // Where along the photo the tile matches best, found by sliding the scaled photo past it.
        const QImage scaled = wide.scaledToHeight(588, Qt::SmoothTransformation);
        double bestError = 1e300;
        int best = 0;
        for (int offset = 0; offset + 288 <= scaled.width(); offset += 2) {
            double error = 0;
            // Compares every eighth pixel and leaves out the outermost ones, where scaling at the
            // tile's edge may differ.
            for (int y = 4; y < 584; y += 8) {
                for (int x = 4; x < 284; x += 8) {
                    const QRgb a = tile.pixel(x, y);
                    const QRgb b = scaled.pixel(offset + x, y);
                    error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                             std::abs(qBlue(a) - qBlue(b));
                }
            }
            if (error < bestError) {
                bestError = error;
                best = offset;
            }
        }
        // Converts back to the photo's own columns with 600 / 588. An offset of 1032 gives about
        // 1053 to 1347, centred on 1200.
        const double k = double(wide.height()) / 588;
        return {best * k, (best + 288) * k};
    };

    const auto [left, right] = shownColumns({});
    EXPECT_LE(left, faceLeft) << "the face is in view";
    EXPECT_GE(right, faceRight);
    // Has to be read before the second call of shownColumns, which writes its project to the same
    // path.
    const Json described = info(path("wide.tilora"));
    const Json& box = described["photos"][0]["focusBox"];
    ASSERT_TRUE(box.is_array()) << described.dump();
    // The box is given as fractions of the photo: the portrait begins at 1888 / 2400, about 0.79,
    // so a left edge above 0.75 means the face there was found.
    EXPECT_GT(box[0].get<double>(), 0.75) << "found at the right edge";
    // A placement found by the program must not be marked as the user's own.
    EXPECT_EQ(described["photos"][0]["croppedByHand"], false);

    const auto [plainLeft, plainRight] = shownColumns({"--no-faces"});
    // The tolerance of 8 columns allows for the search's steps of 2 pixels and for rounding in the
    // scaling.
    EXPECT_NEAR((plainLeft + plainRight) / 2, 1200, 8) << "without the search: the middle";
    EXPECT_TRUE(info(path("wide.tilora"))["photos"][0]["focusBox"].is_null());
}

// The suite brings its own main because the signals of QProcess and the sockets of PhotoServer
// need an application object with an event loop before any test runs.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
