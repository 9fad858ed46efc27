/*
 * Drives the start screen as a user would: choosing a paper card, typing a custom size, and
 * opening a project file. Each test puts a fresh screen into a window, acts on it, and then looks
 * at the navigator, where an editor on top means a project was opened and a depth of 1 means none
 * was. Answers of the file dialog are queued before the open is started, and since reading ends
 * later, the tests wait for the editor or the message. The last tests work with real project files
 * on disk, which they damage or replace while a model opened from them is in use.
 */
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "l10n/app_localizations_en.h"
#include "models/collage_model.h"
#include "project/project_file_service.h"
#include "project/unreadable_photos_error.h"
#include "screen_fakes.h"
#include "screens/collage_editor_screen.h"
#include "screens/custom_format_dialog.h"
#include "screens/new_project_screen.h"
#include "screens/page_preview.h"
#include "support/ui_test_support.h"
#include "widgets/controls/app_lifecycle.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/controls/square_grid.h"

using namespace tilora;
using namespace tilora::testing;

namespace {

// Returns the cards of the predefined formats in grid order, so index 4 is A4. The grid also holds
// the card for a custom size, which has another object name and is left out. The cast relies on
// that name belonging to push buttons only.
std::vector<QPushButton*> formatCards(NewProjectScreen* screen) {
    std::vector<QPushButton*> cards;
    for (QWidget* item : screen->findChild<SquareGrid*>("formatGrid")->items()) {
        if (item->objectName() == "formatCard")
            cards.push_back(static_cast<QPushButton*>(item));
    }
    return cards;
}

// Returns null when something other than an editor is on top, so tests use it both to wait for the
// editor and to reach its model. The shared pointer keeps the model alive after the editor is
// gone.
std::shared_ptr<CollageModel> editorModel(Navigator* navigator) {
    auto* editor = qobject_cast<CollageEditorScreen*>(navigator->top());
    return editor ? editor->model() : nullptr;
}

}  // namespace

class NewProjectScreenTest : public QObject {
    Q_OBJECT
  private slots:
    // Fixes the language before each test, because labels and messages are compared with their
    // English wording.
    void init() { AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>()); }

    void orientationRelabelsEveryCardAndTurnsPreviews() {
        auto* screen = new NewProjectScreen;
        Window window(screen);
        const QStringList names = {"A0",    "A1",    "A2",    "A3",    "A4",   "A5",
                                   "ArchA", "ArchB", "ArchC", "ArchD", "ArchE"};
        // Width and height in millimetres, short side first, in the same order as names. Both
        // lists must stay in step with the registry's order, since the cards are compared by
        // index.
        const QList<QPair<int, int>> portrait = {{841, 1189}, {594, 841}, {420, 594}, {297, 420},
                                                 {210, 297},  {148, 210}, {229, 305}, {305, 457},
                                                 {457, 610},  {610, 914}, {914, 1219}};
        // Checks all eleven cards for one orientation. A failed QCOMPARE leaves only this lambda,
        // so the test goes on to its next step with the failure recorded.
        auto check = [&](bool landscape) {
            const auto cards = formatCards(screen);
            QCOMPARE(int(cards.size()), 11);
            for (int i = 0; i < 11; ++i) {
                // A copy of the pair, so the swap for landscape leaves the table as it is for the
                // later checks. A0 turns from 841×1189 into 1189×841.
                auto [w, h] = portrait[i];
                if (landscape)
                    std::swap(w, h);
                QCOMPARE(cards[i]->findChild<QLabel*>("formatName")->text(), names[i]);
                QCOMPARE(cards[i]->findChild<QLabel*>("formatSize")->text(),
                         QString("%1×%2 mm").arg(w).arg(h));
                auto* preview = cards[i]->findChild<PagePreview*>();
                // The ratio given to the preview and the rectangle it computes are checked
                // separately, so a correct ratio that is not carried into the page would be
                // noticed.
                QCOMPARE(preview->aspectRatio() > 1.0, landscape);
                const QRectF page = preview->pageRect();
                QCOMPARE(page.width() > page.height(), landscape);
            }
        };
        check(false);
        QTest::mouseClick(screen->findChild<QToolButton*>("segmentLast"), Qt::LeftButton);
        QCOMPARE(screen->orientation(), PageOrientation::landscape);
        check(true);
        QCOMPARE(formatCards(screen)[0]->findChild<QLabel*>("formatSize")->text(),
                 QString("1189×841 mm"));
        // Turning back must restore every label, which shows that the sizes are worked out from
        // the format and not swapped once more on each click.
        QTest::mouseClick(screen->findChild<QToolButton*>("segmentFirst"), Qt::LeftButton);
        check(false);
    }

    void cardStartsFreshProjectAndKeepsOrientation() {
        auto* screen = new NewProjectScreen;
        Window window(screen);
        QTest::mouseClick(screen->findChild<QToolButton*>("segmentLast"), Qt::LeftButton);
        QTest::mouseClick(formatCards(screen)[4], Qt::LeftButton);  // A4
        auto first = editorModel(window.navigator);
        QVERIFY(first);
        QCOMPARE(first->format().name, std::string("A4"));
        // A4 is 210×297 upright; with landscape chosen, the width and height the model reports are
        // swapped.
        QCOMPARE(first->format().widthMm(), 297.0);
        QCOMPARE(first->format().heightMm(), 210.0);
        QVERIFY(first->photos().empty());
        QVERIFY(!first->hasUnsavedChanges());

        // Leaves the editor as going back would. The start screen must be the same object, still
        // set to landscape.
        window.navigator->pop(window.navigator->top());
        QCOMPARE(window.navigator->top(), screen);
        QCOMPARE(screen->orientation(), PageOrientation::landscape);
        QVERIFY(screen->findChild<QToolButton*>("segmentLast")->isChecked());
        QTest::mouseClick(formatCards(screen)[4], Qt::LeftButton);
        auto second = editorModel(window.navigator);
        QVERIFY(second);
        // The test still holds the first model, so its address cannot have been reused and
        // different pointers do mean a new project.
        QVERIFY(second != first);
        QCOMPARE(second->format().widthMm(), 297.0);
    }

    // Qt Test runs customDialogInput once for each row. In rows that must be refused, the two
    // expected sizes are placeholders that are never read.
    void customDialogInput_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("expectedWidth");
        QTest::addColumn<double>("expectedHeight");
        // The comma has to work as a decimal separator: "210,5" becomes 210.5.
        QTest::newRow("comma") << "210,5"
                               << "297" << true << 210.5 << 297.0;
        QTest::newRow("point and blanks") << " 99.5 "
                                          << "300" << true << 99.5 << 300.0;
        QTest::newRow("exponent") << "1e2"
                                  << "2.5E2" << true << 100.0 << 250.0;
        QTest::newRow("zero") << "0"
                              << "300" << false << 0.0 << 0.0;
        QTest::newRow("negative") << "200"
                                  << "-1" << false << 0.0 << 0.0;
        QTest::newRow("empty") << ""
                               << "300" << false << 0.0 << 0.0;
        QTest::newRow("letters") << "abc"
                                 << "300" << false << 0.0 << 0.0;
        // Number parsing in Qt accepts "inf" and "nan", so a successful conversion is not enough
        // for a usable size. This row and the next one cover that.
        QTest::newRow("infinite") << "inf"
                                  << "300" << false << 0.0 << 0.0;
        QTest::newRow("not a number") << "200"
                                      << "nan" << false << 0.0 << 0.0;
        // The largest double is about 1.8e308, so 1e400 cannot be represented.
        QTest::newRow("too large") << "1e400"
                                   << "300" << false << 0.0 << 0.0;
    }

    void customDialogInput() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(bool, accepted);
        auto* screen = new NewProjectScreen;
        Window window(screen);
        // The dialog does not block: the call returns while it is open, and the test then finds it
        // by its name.
        screen->_pickCustomFormat();
        auto* dialog = openDialog<CustomFormatDialog>("customFormatDialog");
        QVERIFY(dialog);
        // The prefilled 200 × 300 is checked in each row; landscapeCustomFormatIsTurned creates
        // its project from these values without typing any.
        QCOMPARE(dialog->widthField()->text(), QString("200"));
        QCOMPARE(dialog->heightField()->text(), QString("300"));
        dialog->widthField()->setText(width);
        dialog->heightField()->setText(height);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
        // Handles whatever the click queued, so that an editor opened by mistake would be seen by
        // the checks for refused input.
        QCoreApplication::processEvents();
        if (!accepted) {
            // Refused input leaves the dialog open for correction, with no message in the snack
            // bar and no new screen.
            QVERIFY(dialog->isVisible());
            QCOMPARE(window.navigator->depth(), 1);
            QVERIFY(SnackBar::currentText(screen).isEmpty());
            // The dialog would otherwise still be open when the window is destroyed at the end of
            // the test.
            dialog->reject();
            return;
        }
        QFETCH(double, expectedWidth);
        QFETCH(double, expectedHeight);
        auto model = editorModel(window.navigator);
        QVERIFY(model);
        QCOMPARE(model->format().name, std::string("Custom"));
        // The base size is compared here, which is the size as typed, before any orientation is
        // applied.
        QCOMPARE(model->format().baseWidthMm, expectedWidth);
        QCOMPARE(model->format().baseHeightMm, expectedHeight);
    }

    void customDialogCancelDoesNothing() {
        auto* screen = new NewProjectScreen;
        Window window(screen);
        screen->_pickCustomFormat();
        auto* dialog = openDialog<CustomFormatDialog>("customFormatDialog");
        QVERIFY(dialog);
        dialog->reject();
        QCoreApplication::processEvents();
        QCOMPARE(window.navigator->depth(), 1);
    }

    void landscapeCustomFormatIsTurned() {
        auto* screen = new NewProjectScreen;
        Window window(screen);
        // The orientation is set before the dialog opens, so it must be applied to a size entered
        // afterwards. The typed 200 × 300 gives a page 300 wide and 200 high.
        screen->setOrientation(PageOrientation::landscape);
        QTest::mouseClick(screen->findChild<QPushButton*>("customFormatCard"), Qt::LeftButton);
        auto* dialog = openDialog<CustomFormatDialog>("customFormatDialog");
        QVERIFY(dialog);
        QTest::mouseClick(dialog->createButton(), Qt::LeftButton);  // 200 × 300 as prefilled
        auto model = editorModel(window.navigator);
        QVERIFY(model);
        QCOMPARE(model->format().widthMm(), 300.0);
        QCOMPARE(model->format().heightMm(), 200.0);
    }

    void openingDamagedFileShowsReadersMessage() {
        DialogsScope scope;
        const Bytes damaged = {'P', 'K', 3, 4, 'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
        QString readerMessage;
        // The expected text is taken from the reader itself, so the test checks that the screen
        // passes it on unchanged and need not be edited when the wording is. If nothing is thrown,
        // QFAIL ends the test.
        try {
            ProjectFileService().deserialize(damaged);
            QFAIL("a damaged file must not read");
        } catch (const std::exception& e) {
            readerMessage = QString::fromUtf8(e.what());
        }
        QVERIFY(!readerMessage.isEmpty());
        // An answer holds a name, a path and, optionally, the file's bytes. With bytes given, the
        // project is read from them, so no file has to exist at the path.
        scope.dialogs.openAnswers.push_back({{"broken.tilora", "/tmp/broken.tilora", damaged}});
        auto* screen = new NewProjectScreen;
        Window window(screen);
        QTest::mouseClick(screen->findChild<QToolButton*>("openProjectButton"), Qt::LeftButton);
        QTRY_COMPARE(SnackBar::currentText(screen), "Opening failed: " + readerMessage);
        // The dialog must have been asked for project files only.
        QCOMPARE(scope.dialogs.lastExtensions, QStringList{"tilora"});
        QCOMPARE(window.navigator->depth(), 1);
        QCOMPARE(window.navigator->top(), screen);
    }

    void openingUnreadableFileShowsTheError() {
        DialogsScope scope;
        // Without bytes in the answer, the screen has to read the file at the path itself, and
        // that folder does not exist.
        scope.dialogs.openAnswers.push_back(
            {{"gone.tilora", "/nonexistent/folder/gone.tilora", std::nullopt}});
        auto* screen = new NewProjectScreen;
        Window window(screen);
        screen->_openProject();
        QTRY_VERIFY(SnackBar::currentText(screen).startsWith("Opening failed: "));
        // The text after the prefix comes from elsewhere and may vary, so the test only asks that
        // there is some.
        QVERIFY(SnackBar::currentText(screen).size() > QString("Opening failed: ").size());
        QCOMPARE(window.navigator->depth(), 1);
    }

    // No answer is queued, which stands for a user who closes the file dialog. The call count
    // shows that the dialog was really asked, so the empty result is not just a click that did
    // nothing.
    void cancelledOpenDoesNothing() {
        DialogsScope scope;
        auto* screen = new NewProjectScreen;
        Window window(screen);
        screen->_openProject();
        QCoreApplication::processEvents();
        QCOMPARE(scope.dialogs.openCalls, 1);
        QVERIFY(SnackBar::currentText(screen).isEmpty());
        QCOMPARE(window.navigator->depth(), 1);
    }

    void openingGoodFileReachesEditorWithPath() {
        DialogsScope scope;
        // A landscape A3 page and a target of 600 dpi, so the checks at the end can tell that both
        // came out of the file.
        CollageModel original(
            PaperFormatRegistry::predefined()[3].withOrientation(PageOrientation::landscape));
        original.setTargetPrintDpi(600);
        const Bytes bytes = ProjectFileService().serialize(original);
        scope.dialogs.openAnswers.push_back({{"mine.tilora", "/home/user/mine.tilora", bytes}});
        auto* screen = new NewProjectScreen;
        Window window(screen);
        screen->_openProject();
        QTRY_VERIFY(editorModel(window.navigator) != nullptr);
        auto model = editorModel(window.navigator);
        QCOMPARE(model->filePath(), std::optional<std::string>("/home/user/mine.tilora"));
        QVERIFY(model->format() == original.format());
        QCOMPARE(model->targetPrintDpi(), 600.0);
        QVERIFY(SnackBar::currentText(screen).isEmpty());
    }

    // A project file of two photos written at path; returns the file's bytes.
    static Bytes writeTwoPhotoProject(const QString& path, PhotoPtr& a, PhotoPtr& b) {
        CollageModel original(PaperFormatRegistry::predefined()[4]);
        // The last argument differs, so the two pictures differ too and a mix-up between them
        // would show when the bytes are compared. Both photos go back to the caller as the
        // originals to compare with.
        a = testing::makePhoto("a", 320, 240, testing::syntheticJpeg(320, 240, 1));
        b = testing::makePhoto("b", 320, 240, testing::syntheticJpeg(320, 240, 2));
        auto layout = std::make_shared<LinearNode>(
            Axis::horizontal,
            std::vector<LayoutNodePtr>{std::make_shared<TileNode>("ta", a),
                                       std::make_shared<TileNode>("tb", b)},
            std::vector<double>{1, 1}, std::vector<std::string>{"default"});
        original.applyProjectData(ProjectData{
            original.format(), layout, {a, b}, BorderClassRegistry::withDefault(), 300});
        Bytes bytes = ProjectFileService().serialize(original);
        // QSaveFile writes to a temporary file that takes the final name only on commit. QVERIFY
        // cannot be used in a function that returns a value, so a failure here simply leaves no
        // file, and the caller's attempt to open it fails instead.
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
            out.commit();
        }
        return bytes;
    }

    // Opens the file through the start screen, with no bytes in the dialog's answer, so that it is
    // read from its path. Returns null if no editor appears in time. The window is gone when this
    // returns, and only the model lives on.
    static std::shared_ptr<CollageModel> openByPath(const QString& path) {
        DialogsScope scope;
        scope.dialogs.openAnswers.push_back({{QFileInfo(path).fileName(), path, std::nullopt}});
        auto* screen = new NewProjectScreen;
        Window window(screen);
        screen->_openProject();
        if (!QTest::qWaitFor([&] { return editorModel(window.navigator) != nullptr; }))
            return nullptr;
        return editorModel(window.navigator);
    }

    // A project the dialog names by its path is opened from the file, which keeps its photos: they
    // are read when drawn or saved. A save after the file was damaged in place is refused with the
    // damaged photo named instead of writing wrong bytes; one before reproduces every photo.
    void openingByPathLeavesThePhotosInTheFile() {
        QTemporaryDir folder;
        const QString path = folder.filePath("kept.tilora");
        PhotoPtr a, b;
        Bytes bytes = writeTwoPhotoProject(path, a, b);
        auto model = openByPath(path);
        QVERIFY(model);
        QCOMPARE(model->filePath(), std::optional<std::string>(path.toStdString()));
        QCOMPARE(model->photos().size(), std::size_t(2));

        // Writing the project makes the model fetch its photos from the file; reading the result
        // back shows whether they match the originals byte for byte.
        const ProjectData again =
            ProjectFileService().deserialize(ProjectFileService().serialize(*model));
        QCOMPARE(again.photos.size(), std::size_t(2));
        QVERIFY(again.photos[0]->bytes == a->bytes);
        QVERIFY(again.photos[1]->bytes == b->bytes);

        // One byte of the second photo's entry changed in place, as another program might.
        const std::string name = "photos/b.jpg";
        // Finds where the entry's name first appears and goes 300 bytes past its end. The name has
        // 12 characters, so this is 312 bytes after its start, well inside the picture data and
        // clear of the headers before it.
        const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) +
                        std::ptrdiff_t(name.size() + 300);
        // Guards the read of *at below, in case the project turned out shorter than expected.
        QVERIFY(at < bytes.end());
        QFile damage(path);
        // ReadWrite keeps the existing content, where WriteOnly alone would empty the file. The
        // change is made in the very file the model still reads from, unlike a save, which puts a
        // new file in its place.
        QVERIFY(damage.open(QIODevice::ReadWrite));
        QVERIFY(damage.seek(qint64(at - bytes.begin())));
        // An exclusive or with a value other than zero always changes the byte, whatever it was
        // before.
        const char flipped = char(*at ^ 0x5A);
        damage.write(&flipped, 1);
        damage.close();
        QStringList lost;
        // If the save goes through, lost stays empty and the comparison fails. The expected list
        // also shows that the intact first photo is not reported.
        try {
            ProjectFileService().serialize(*model);
        } catch (const UnreadablePhotosError& e) {
            for (const auto& photo : e.photos())
                lost << QString::fromStdString(photo.file);
        }
        QCOMPARE(lost, QStringList{QString::fromStdString(name)});
    }

    // Saving over the opened file (a new file renamed into its place) leaves the photos readable:
    // the editor reads the file it opened, and saves again as often as it likes.
    void savingOverTheOpenedFileKeepsItsPhotos() {
        QTemporaryDir folder;
        const QString path = folder.filePath("kept.tilora");
        PhotoPtr a, b;
        writeTwoPhotoProject(path, a, b);
        auto model = openByPath(path);
        QVERIFY(model);
        // The second round matters most: by then the path already names the file written by the
        // first, while the model was opened from the one before it.
        for (int save = 0; save < 2; ++save) {
            const Bytes saved = ProjectFileService().serialize(*model);
            QSaveFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(reinterpret_cast<const char*>(saved.data()), qint64(saved.size()));
            QVERIFY(out.commit());
        }
        // Reads the file back from the disk, not from the bytes in memory, so the result of the
        // last rename is what gets compared with the originals.
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray data = in.readAll();
        const ProjectData reopened =
            ProjectFileService().deserialize(Bytes(data.begin(), data.end()));
        QCOMPARE(reopened.photos.size(), std::size_t(2));
        QVERIFY(reopened.photos[0]->bytes == a->bytes);
        QVERIFY(reopened.photos[1]->bytes == b->bytes);
    }

    // A window close while a project is read waits for the open, then is asked again: answered
    // exactly once, by whatever guards the window then (the new editor, with nothing unsaved).
    void closeDuringOpenIsAnsweredOnceWhenItEnds() {
        DialogsScope scope;
        CollageModel original(PaperFormatRegistry::predefined()[4]);
        const Bytes bytes = ProjectFileService().serialize(original);
        scope.dialogs.openAnswers.push_back({{"mine.tilora", "/home/user/mine.tilora", bytes}});
        auto* screen = new NewProjectScreen;
        Window window(screen);
        auto* busy = screen->findChild<BusyWork*>();
        QVERIFY(busy);
        // Counts the answers and keeps the last one, together with whether the work was still
        // going on when it came. All three are needed to check number, content and moment
        // separately.
        int answered = 0;
        std::optional<bool> answer;
        bool answeredWhileBusy = false;
        // The close comes the moment the open starts.
        QObject::connect(busy, &BusyWork::busyChanged, screen, [&](bool on) {
            if (!on)
                return;
            // The screen is disabled while the project is read, so no second action can be started
            // from it.
            QVERIFY(!screen->isEnabled());
            AppLifecycle::requestExit([&](bool exit) {
                ++answered;
                answer = exit;
                // Asks at the moment of the answer, since by the time the test compares, the work
                // has ended in any case.
                answeredWhileBusy = busy->isBusy();
            });
        });
        screen->_openProject();
        QTRY_VERIFY(editorModel(window.navigator) != nullptr);
        QTRY_COMPARE(answered, 1);
        QCOMPARE(answer, std::optional<bool>(true));
        QVERIFY(!answeredWhileBusy);
        // Leaves time for a second answer, which the comparison after the first could not have
        // noticed yet.
        QTest::qWait(20);
        QCOMPARE(answered, 1);
        // The screen lies under the editor now, but must be usable again for when the user goes
        // back to it.
        QVERIFY(screen->isEnabled());
    }
};

QTEST_MAIN(NewProjectScreenTest)
#include "new_project_screen_test.moc"
