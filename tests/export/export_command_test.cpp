/*
 * Runs the built program's export command as a child process and checks what a calling script
 * would see: the exit status and the files left behind. The fixture writes a project file into a
 * temporary directory, and cli passes its path and the output path through the shell. Status 0
 * stands for success, 2 for wrong usage and 1 for an export that failed. The output has to be read
 * while the fixture lives, because its directory is deleted with it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "models/collage_model.h"
#include "models/paper_format.h"
#include "project/project_file_service.h"
#include "support/model_setup.h"

using namespace tilora;

namespace {

// A file that cannot be opened gives empty bytes.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

class ExportCommand : public ::testing::Test {
  protected:
    QTemporaryDir dir;

    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // A5 portrait with two tiles, one showing photoBytes; target resolution 150 DPI.
    std::string project(const Bytes& photoBytes) const {
        // Index 5 is A5, 148 × 210 mm, on which the pixel sizes expected below rest.
        CollageModel model(PaperFormatRegistry::predefined()[5]);
        auto photo = std::make_shared<CollagePhoto>();
        photo->id = "p1";
        photo->bytes = photoBytes;
        photo->extension = "jpg";
        // The size is stated here and not read from the bytes, so a project can also be written
        // around a photo that cannot be decoded.
        photo->pixelWidth = 64;
        photo->pixelHeight = 48;
        tilora::testing::setDocument(model, [&](ProjectData& d) {
            d.photos = {photo};
            d.layout = std::make_shared<LinearNode>(
                Axis::vertical,
                std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t1", photo),
                                           std::make_shared<TileNode>("t2")},
                std::vector<double>{1, 1}, std::vector<std::string>{"default"});
            d.targetPrintDpi = 150;
        });
        const std::string file = path("in.tilora");
        writeFile(file, ProjectFileService().serialize(model));
        return file;
    }

    static Bytes jpegPhoto() {
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(qRgb(200, 120, 40));
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpeg").write(img);
        return Bytes(data.begin(), data.end());
    }

    // The arguments reach the shell unquoted, so paths must not contain spaces. A program ended by
    // a signal has no exit status and gives -1, which matches none of the expected values.
    static int cli(const std::string& args) {
        const int status =
            std::system((std::string(TILORA_CLI) + " export " + args + " 2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ExportCommand, FormatFollowsTheExtensionAndDpiTheProject) {
    const std::string in = project(jpegPhoto());
    ASSERT_EQ(cli(in + " " + path("a.png")), 0);
    const QImage png = QImage::fromData(readFile(path("a.png")).data(),
                                        static_cast<int>(readFile(path("a.png")).size()), "png");
    // 148 / 25.4 × 150 = 874.02 and 210 / 25.4 × 150 = 1240.2.
    EXPECT_EQ(png.size(), QSize(874, 1240));  // A5 at the project's 150 DPI

    // Covers an extension in capitals, and --dpi taking precedence over the project's 150: 148 /
    // 25.4 × 72 = 419.5, so 420.
    ASSERT_EQ(cli(in + " " + path("b.JPEG") + " --dpi 72"), 0);
    const Bytes jpeg = readFile(path("b.JPEG"));
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(QImage::fromData(jpeg.data(), static_cast<int>(jpeg.size())).size(), QSize(420, 595));

    ASSERT_EQ(cli(in + " " + path("c.out") + " --format pdf"), 0);
    EXPECT_EQ(readFile(path("c.out")).size() > 4 && readFile(path("c.out"))[0] == '%', true);
}

TEST_F(ExportCommand, WrongUsageExitsWithTwo) {
    const std::string in = project(jpegPhoto());
    EXPECT_EQ(cli(""), 2);
    EXPECT_EQ(cli(in), 2);
    EXPECT_EQ(cli(in + " " + path("x.tiff")), 2);
    EXPECT_EQ(cli(in + " " + path("x.png") + " --format gif"), 2);
    EXPECT_EQ(cli(in + " " + path("x.png") + " --dpi zero"), 2);
    EXPECT_EQ(cli(in + " " + path("x.png") + " --dpi -5"), 2);
    // None of the refused commands above may have created the file.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("x.png"))));
}

TEST_F(ExportCommand, FailureExitsWithOneAndLeavesTheOutputAlone) {
    // Not an image, so the project loads but its export fails.
    const std::string in = project(Bytes{'n', 'o', 'p', 'e'});
    writeFile(path("keep.png"), Bytes{'o', 'l', 'd'});
    EXPECT_EQ(cli(in + " " + path("keep.png")), 1);
    EXPECT_EQ(readFile(path("keep.png")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(cli(in + " " + path("new.pdf")), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("new.pdf"))));
    EXPECT_EQ(cli(path("missing.tilora") + " " + path("new.png")), 1);
    // The exact count also rules out temporary or half-written files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // in.tilora, keep.png
}

}  // namespace
