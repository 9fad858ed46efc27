/*
 * Checks which folder a file dialog opens in, for each kind of dialog. The fixture builds a
 * temporary tree holding the standard folders and an INI file for the settings. The tests pass
 * `DialogFolders` a chosen file through `remember` and read the result back through `startFolder`.
 * The fallback order runs from the remembered folder through a standard one to home and finally
 * the file system root.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "host/dialog_folders.h"

using tilora::DialogFolders;
using Kind = DialogFolders::Kind;

namespace {

// `settings` takes its path from `root`, so `root` must stay declared first. Members go in reverse
// order, so the settings are closed before the temporary folder is deleted.
class DialogFoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"Pictures", "Documents", "home", "trips", "prints"})
            ASSERT_TRUE(QDir(root.path()).mkpath(name));
    }
    // Joins names only; the folder need not exist, which the tests of missing folders rely on.
    QString at(const QString& name) const { return QDir(root.path()).filePath(name); }
    DialogFolders::Places places() const { return {at("Pictures"), at("Documents"), at("home")}; }

    QTemporaryDir root;
    QSettings settings{QDir(root.path()).filePath("tilora.conf"), QSettings::IniFormat};
};

TEST_F(DialogFoldersTest, KindFollowsTheExtensions) {
    EXPECT_EQ(DialogFolders::kindOf({"tilora"}, false), Kind::projects);
    // The project extension outranks the flag. For other extensions the flag decides: png with
    // false belongs to photos, with true to exports.
    EXPECT_EQ(DialogFolders::kindOf({"tilora"}, true), Kind::projects);
    EXPECT_EQ(DialogFolders::kindOf({"jpg", "png", "heic"}, false), Kind::photos);
    EXPECT_EQ(DialogFolders::kindOf({"png"}, true), Kind::exports);
    EXPECT_EQ(DialogFolders::kindOf({}, true), Kind::exports);
}

TEST_F(DialogFoldersTest, FirstStartUsesTheStandardFolders) {
    DialogFolders folders(settings, places());
    EXPECT_EQ(folders.startFolder(Kind::photos), at("Pictures"));
    EXPECT_EQ(folders.startFolder(Kind::projects), at("Documents"));
    EXPECT_EQ(folders.startFolder(Kind::exports), at("Documents"));
}

TEST_F(DialogFoldersTest, MissingStandardFoldersFallBackToHomeNeverTheWorkingDirectory) {
    DialogFolders noPictures(settings, {at("nope"), "", at("home")});
    EXPECT_EQ(noPictures.startFolder(Kind::photos), at("home"));
    EXPECT_EQ(noPictures.startFolder(Kind::projects), at("home"));

    // Relative names would resolve against the working directory: they do not count.
    DialogFolders relative(settings, {"Pictures", "Documents", "home"});
    // With the home folder relative as well, no given place is left and the root is the last
    // resort.
    EXPECT_EQ(relative.startFolder(Kind::photos), QDir::rootPath());
    EXPECT_EQ(relative.startFolder(Kind::projects), QDir::rootPath());
}

TEST_F(DialogFoldersTest, ProjectDialogsReturnToTheFolderLastUsed) {
    {
        DialogFolders folders(settings, places());
        // `remember` takes the path of a file and keeps its folder. The file itself is never
        // created here, so only the folder has to exist.
        folders.remember(Kind::projects, at("trips") + "/summer.tilora");
        EXPECT_EQ(folders.startFolder(Kind::projects), at("trips"));
        // An export without a folder of its own goes where the project is.
        EXPECT_EQ(folders.startFolder(Kind::exports), at("trips"));
        folders.remember(Kind::exports, at("prints") + "/summer.pdf");
        EXPECT_EQ(folders.startFolder(Kind::exports), at("prints"));
        EXPECT_EQ(folders.startFolder(Kind::projects), at("trips"));
        // Photos always start in Pictures.
        folders.remember(Kind::photos, at("trips") + "/a.jpg");
        EXPECT_EQ(folders.startFolder(Kind::photos), at("Pictures"));
    }
    settings.sync();
    // Kept across runs.
    QSettings reread(QDir(root.path()).filePath("tilora.conf"), QSettings::IniFormat);
    // A second settings object on the same INI file stands for the next start of the program.
    DialogFolders later(reread, places());
    EXPECT_EQ(later.startFolder(Kind::projects), at("trips"));
}

TEST_F(DialogFoldersTest, AFolderThatIsGoneIsPassedOver) {
    DialogFolders folders(settings, places());
    folders.remember(Kind::projects, at("trips") + "/summer.tilora");
    ASSERT_TRUE(QDir(at("trips")).removeRecursively());
    EXPECT_EQ(folders.startFolder(Kind::projects), at("Documents"));
    // Exports borrow the project folder, so that borrowed folder must pass the same check for
    // existence before it is used.
    EXPECT_EQ(folders.startFolder(Kind::exports), at("Documents"));
}

}  // namespace
