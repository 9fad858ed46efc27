// Saving a project whose file other programs touched, replaced or rewrote while it was open: the
// editor with its real project files on disk, only the save dialog's answer faked. Each case says
// what the user sees and what is on disk afterwards.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "project/project_file_service.h"
#include "project/read_only_file.h"
#include "project/zip_reader.h"
#include "screens/collage_editor_screen.h"
#include "screens/question_dialog.h"
#include "support/ui_test_support.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/snack_bar.h"

namespace tilora {
namespace {

using namespace tilora::testing;

// Encodes in memory a flat 48 x 32 PNG, the size that photo() records. PNG is lossless, so a
// colour gives the same picture each time and only the colour tells one test photo from another.
Bytes pngOf(QColor colour) {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
}

// The pixel sizes are written by hand and must stay equal to those in pngOf(), as nothing here
// derives them from the encoded bytes.
PhotoPtr photo(const std::string& id, QColor colour) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->extension = "png";
    p->pixelWidth = 48;
    p->pixelHeight = 32;
    p->bytes = pngOf(colour);
    return p;
}

// A page of two tiles side by side, with the photos given.
Bytes projectOf(const std::vector<PhotoPtr>& photos, double dpi) {
    CollageModel model(PaperFormatRegistry::predefined()[4]);
    std::vector<LayoutNodePtr> tiles;
    for (const auto& p : photos) {
        auto tile = std::make_shared<TileNode>(CollageModel::_newId());
        tile->photo = p;
        tiles.push_back(tile);
    }
    // One weight per tile and one border class per gap: two photos give the weights {1.0, 1.0} and
    // a single "default". The list must not be empty, since size() - 1 is unsigned and would wrap
    // round to a huge count.
    auto row = std::make_shared<LinearNode>(Axis::horizontal, tiles,
                                            std::vector<double>(photos.size(), 1.0),
                                            std::vector<std::string>(photos.size() - 1, "default"));
    ProjectData data{model.format(), row, photos, BorderClassRegistry::withDefault(), dpi};
    model.applyProjectData(std::move(data));
    return ProjectFileService().serialize(model);
}

// Truncates a file that exists and writes into it, so its inode stays; a missing one is created.
// The stream closes on return, so a reader that opens the path afterwards finds all the bytes.
void writeFile(const QString& path, const Bytes& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty array, which no real SHA-256 digest (32 bytes)
// equals. A project that vanished after its digest was taken therefore fails the comparison.
QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Looks through this process's open descriptors, which Linux lists as symbolic links. Once a file
// has lost its name, its link reads like "/tmp/x/A.tilora (deleted)", so both the name and the
// mark must be found in the target. Links that can't be read are skipped.
bool holdsDeleted(const std::string& name) {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.find(name) != std::string::npos &&
            target.find("(deleted)") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The editor on A.tilora opened from disk as the open flow opens it, with the real save hooks.
struct OpenedProject {
    // A and B differ in photos and in dpi (300 against 72), so content from the wrong file shows
    // up in the checks. Opening is a separate step, which lets a test damage A on disk first.
    OpenedProject() {
        a = dir.filePath("A.tilora");
        b = dir.filePath("B.tilora");
        red = photo("pred", Qt::red);
        blue = photo("pblue", Qt::blue);
        writeFile(a, projectOf({red, blue}, 300));
        writeFile(b, projectOf({photo("pgreen", Qt::green), photo("pgrey", Qt::gray)}, 72));
    }

    void open() {
        ProjectData data = ProjectFileService().deserialize(ReadOnlyFile::open(a.toStdString()));
        // Copied out before data is moved into the model below, because markSaved() still needs it
        // afterwards.
        const auto identity = data.fileIdentity;
        model = std::make_shared<CollageModel>(data.format);
        model->applyProjectData(std::move(data));
        // The model starts out as saved at its present revision, tied to the path and to the
        // identity of the very file that was read. Later saves need that identity to notice that A
        // is no longer the same.
        model->markSaved(model->revision(), a.toStdString(), identity);
        auto hooks = CollageEditorScreen::Hooks::real();
        hooks.runInBackground = nullptr;  // in place: each answer is there when the call returns
        hooks.choosePath = [this](const QStringList&, const QString&,
                                  const std::optional<QString>& existing,
                                  std::function<void(std::optional<QString>)> chosen,
                                  FileIoService::ErrorCallback) {
            asked.push_back(existing);
            // Answers before the hook returns. A path offered as existing is taken as it is;
            // without one the answer is copy.tilora, the name that the savedAsCopy checks look
            // for.
            chosen(existing ? existing : std::optional<QString>(dir.filePath("copy.tilora")));
        };
        navigator.push(new Screen);
        editor = new CollageEditorScreen(model, hooks);
        navigator.push(editor);
        showWindow(&navigator, QSize(1000, 700));
    }

    // A dialog that was closed may still be a child of the navigator, so closed ones are passed
    // over. Null means that no question of this name is waiting.
    QuestionDialog* question(const char* name) const {
        for (auto* d : navigator.findChildren<QuestionDialog*>(name)) {
            if (!d->isClosed())
                return d;
        }
        return nullptr;
    }
    // The assertion leaves only this function, not the calling test. A missing dialog is recorded
    // as a failure and the test runs on to its own checks.
    void answer(const char* dialog, const char* button) {
        QuestionDialog* d = question(dialog);
        ASSERT_NE(d, nullptr) << dialog;
        click(d->findChild<QPushButton*>(button));
    }
    // Each call really changes the value, so there is something to save every time. From the 300
    // dpi of A the first edit gives 150 and the second 151, the numbers the tests expect on disk.
    void edit() { model->setTargetPrintDpi(model->targetPrintDpi() == 150 ? 151 : 150); }
    void save() { editor->_save(false); }

    // The project at path as a fresh open reads it, every photo's bytes read and checked.
    ProjectData reread(const QString& path) const {
        ProjectData data = ProjectFileService().deserialize(ReadOnlyFile::open(path.toStdString()));
        for (const auto& p : data.photos)
            p->bytes.toVector();
        return data;
    }

    // Declared first and so destroyed last: the navigator and the model go while the project files
    // still exist.
    QTemporaryDir dir;
    QString a, b;
    PhotoPtr red, blue;
    std::shared_ptr<CollageModel> model;
    Navigator navigator;
    CollageEditorScreen* editor = nullptr;
    std::vector<std::optional<QString>> asked;
};

// Whoever holds the file open now reads the new bytes. After a rename over the path, by contrast,
// an open descriptor still reaches the old content, which is why only this change costs the editor
// its photos.
void changeInPlace(const QString& path, const Bytes& bytes) {
    writeFile(path, bytes);  // the same file (inode), new content
}

TEST(SaveChangedFile, WhatTheUserSeesAndWhatIsOnDisk) {
    enum class Outcome { savedInPlace, savedAsCopy, nothingWritten };
    // One row of the table: change() plays the other program after the user's edit and before the
    // save, and answers holds just the questions expected, so an unexpected one stays open and
    // fails the row.
    struct Case {
        const char* what;
        std::function<void(OpenedProject&)> change;
        // The buttons pressed, in order, as (dialog, button).
        std::vector<std::pair<const char*, const char*>> answers;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"nothing happened", [](OpenedProject&) {}, {}, Outcome::savedInPlace},
        {"touched, then overwritten",
         [](OpenedProject& p) {
             // Only the time moves and the content stays the same, which is enough to raise the
             // question. A step of three whole seconds shows even where the file system keeps
             // coarse times.
             std::filesystem::last_write_time(
                 p.a.toStdString(),
                 std::filesystem::last_write_time(p.a.toStdString()) + std::chrono::seconds(3));
         },
         {{"fileChangedDialog", "overwriteButton"}},
         Outcome::savedInPlace},
        {"replaced by rename, cancelled",
         [](OpenedProject& p) {
             // The copy is made beside A and then renamed over it, so A changes in one step and
             // becomes a different inode. std::filesystem::rename replaces an existing target,
             // which QFile::rename refuses to do.
             QFile::copy(p.b, p.a + ".sync");
             std::filesystem::rename((p.a + ".sync").toStdString(), p.a.toStdString());
         },
         {{"fileChangedDialog", "cancelButton"}},
         Outcome::nothingWritten},
        {"replaced by rename, saved as a copy",
         [](OpenedProject& p) {
             QFile::copy(p.b, p.a + ".sync");
             std::filesystem::rename((p.a + ".sync").toStdString(), p.a.toStdString());
         },
         {{"fileChangedDialog", "saveAsButton"}},
         Outcome::savedAsCopy},
        {"rewritten in place, overwrite refused for the lost photos",
         [](OpenedProject& p) {
             // B's bytes go into A's own inode, so the photos the editor would copy from there are
             // gone. Agreeing to overwrite therefore leads to a second question, and cancelling
             // that one must leave B's content in place.
             QFile file(p.b);
             file.open(QIODevice::ReadOnly);
             const QByteArray other = file.readAll();
             changeInPlace(p.a, Bytes(other.begin(), other.end()));
         },
         {{"fileChangedDialog", "overwriteButton"}, {"unreadablePhotosDialog", "cancelButton"}},
         Outcome::nothingWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedProject p;
        p.open();
        p.edit();
        c.change(p);
        // Taken after the change, so it stands for the other program's version and not for the
        // file that was opened.
        const QByteArray before = digestOf(p.a);
        bool result = false;
        bool ended = false;
        // Two flags, because a false result alone could mean either a save that was given up or
        // one still waiting for an answer.
        p.editor->_save(false, [&](bool saved) {
            result = saved;
            ended = true;
        });
        for (const auto& [dialog, button] : c.answers)
            p.answer(dialog, button);
        ASSERT_TRUE(ended) << "a question is left open";
        EXPECT_EQ(p.question("fileChangedDialog"), nullptr);
        switch (c.outcome) {
            case Outcome::savedInPlace: {
                EXPECT_TRUE(result);
                EXPECT_EQ(SnackBar::currentText(p.editor), "Project saved.");
                const ProjectData saved = p.reread(p.a);
                // 150 comes from the edit; 300 would be the old content of A and 72 that of B.
                EXPECT_EQ(saved.targetPrintDpi, 150);
                ASSERT_EQ(saved.photos.size(), 2u);
                EXPECT_EQ(saved.photos[0]->bytes.toVector(), p.red->bytes.toVector());
                EXPECT_FALSE(p.model->hasUnsavedChanges());
                break;
            }
            case Outcome::savedAsCopy: {
                EXPECT_TRUE(result);
                EXPECT_EQ(digestOf(p.a), before) << "the other program's version stays";
                const ProjectData copy = p.reread(p.dir.filePath("copy.tilora"));
                EXPECT_EQ(copy.targetPrintDpi, 150);
                ASSERT_EQ(copy.photos.size(), 2u);
                EXPECT_EQ(copy.photos[1]->bytes.toVector(), p.blue->bytes.toVector());
                // Saving as a copy also moves the project there: the model now names the copy as
                // its file.
                EXPECT_EQ(p.model->filePath(), p.dir.filePath("copy.tilora").toStdString());
                break;
            }
            case Outcome::nothingWritten:
                EXPECT_FALSE(result);
                EXPECT_EQ(digestOf(p.a), before) << "byte for byte what the other program wrote";
                EXPECT_FALSE(QFile::exists(p.dir.filePath("copy.tilora")));
                EXPECT_TRUE(p.model->hasUnsavedChanges());
                EXPECT_NE(SnackBar::currentText(p.editor), "Project saved.");
                break;
        }
    }
}

// A photo damaged in the file before it was opened: the save names it and writes nothing; left
// out with the user's agreement, the file is saved without it, and Undo brings it back.
TEST(SaveChangedFile, ADamagedPhotoIsNamedAndLeftOutOnlyWhenAgreed) {
    OpenedProject p;
    {
        QFile file(p.a);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes = file.readAll();
        const ZipReader reader(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()));
        const ZipReader::Entry& entry = *reader.find(p.red->fileName());
        // Flips a single bit halfway through the photo's compressed data: with data at offset 1000
        // and 200 bytes long, that is byte 1100. Headers and sizes stay intact, so the project
        // still opens and only this photo fails when it is read.
        bytes[static_cast<qsizetype>(reader.dataOffset(entry) + entry.compressedSize / 2)] ^= 8;
        writeFile(p.a, Bytes(bytes.begin(), bytes.end()));
    }
    p.open();
    p.edit();
    const QByteArray before = digestOf(p.a);

    p.save();
    QuestionDialog* lost = p.question("unreadablePhotosDialog");
    ASSERT_NE(lost, nullptr);
    const QString text = lost->findChild<QLabel*>("questionText")->text();
    EXPECT_TRUE(text.contains(QString::fromStdString(p.red->fileName()))) << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromStdString(p.blue->fileName()))) << text.toStdString();
    EXPECT_EQ(digestOf(p.a), before) << "nothing replaced before the user answered";
    // Must hold before the next line looks into the tile. Red was placed first in the row, so its
    // tile is number 0.
    ASSERT_TRUE(p.model->selectedTile());
    EXPECT_EQ(p.model->selectedTile()->photo, p.model->layout()->tiles()[0]->photo)
        << "the tile of the lost photo is shown";

    p.answer("unreadablePhotosDialog", "saveWithoutButton");
    EXPECT_EQ(SnackBar::currentText(p.editor), "Project saved.");
    const ProjectData saved = p.reread(p.a);
    ASSERT_EQ(saved.photos.size(), 1u);
    EXPECT_EQ(saved.photos[0]->id, p.blue->id);
    const auto tiles = p.model->layout()->tiles();
    // The tile itself stays, only empty, so blue keeps its place at index 1 although the file now
    // holds one photo.
    EXPECT_EQ(tiles[0]->photo, nullptr);
    EXPECT_EQ(tiles[1]->photo->id, p.blue->id);

    // Leaving the photo out is a step of its own in the history, so a single undo after the save
    // restores it.
    p.model->undo();
    EXPECT_EQ(p.model->layout()->tiles()[0]->photo->id, p.red->id);
}

// Saved in place twice with an edit between: no question, since the file is the one this window
// wrote, and the replaced file is let go at once.
TEST(SaveChangedFile, SavedInPlaceTwiceReadsOnlyTheNewFile) {
    OpenedProject p;
    p.open();
    // The second round is the telling one: it passes only if the first save made the newly written
    // file the one that the model knows.
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        p.edit();
        p.save();
        EXPECT_EQ(p.question("fileChangedDialog"), nullptr);
        EXPECT_EQ(SnackBar::currentText(p.editor), "Project saved.");
        EXPECT_FALSE(holdsDeleted("A.tilora")) << "the replaced file is still open";
    }
    const ProjectData saved = p.reread(p.a);
    EXPECT_EQ(saved.targetPrintDpi, 151);
    ASSERT_EQ(saved.photos.size(), 2u);
    EXPECT_EQ(saved.photos[1]->bytes.toVector(), p.blue->bytes.toVector());
}

// Another program's change is told in the window when it happens, once.
TEST(SaveChangedFile, AChangeOnDiskIsToldOnce) {
    OpenedProject p;
    p.open();
    // A placeholder text, so the notice awaited below can only come from the change that follows.
    SnackBar::show(p.editor, "-");
    QFile::copy(p.b, p.a + ".sync");
    std::filesystem::rename((p.a + ".sync").toStdString(), p.a.toStdString());
    const QString notice =
        QString::fromUtf8("\u201CA.tilora\u201D was changed on disk by another program.");
    EXPECT_TRUE(waitUntil([&] { return SnackBar::currentText(p.editor) == notice; }));
    SnackBar::show(p.editor, "-");
    // Touched once more, to the same state: nothing new to tell.
    std::filesystem::last_write_time(p.a.toStdString(),
                                     std::filesystem::last_write_time(p.a.toStdString()));
    // Keeps the event loop running long enough for a second notice to appear; that something does
    // not happen can't be waited for with a condition.
    QTest::qWait(300);
    EXPECT_EQ(SnackBar::currentText(p.editor), "-");
}

}  // namespace
}  // namespace tilora
