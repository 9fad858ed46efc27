// Drops from a file manager or a browser, and pastes, sent as the real drag-and-drop and key
// events the window system would deliver.

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "l10n/app_localizations_en.h"
#include "models/collage_model.h"
#include "platform/image_import_service.h"
#include "project/project_file_service.h"
#include "screen_fakes.h"
#include "screens/collage_editor_screen.h"
#include "screens/drop_import.h"
#include "screens/new_project_screen.h"
#include "screens/photo_import_screen.h"
#include "support/model_setup.h"
#include "support/tree_notation.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/collage_tile.h"

using namespace tilora;
using namespace tilora::testing;

namespace {

// Picks entry 4 of the predefined formats, counted from zero: A0, A1, A2, A3, A4. The position
// alone makes it A4, so a format inserted earlier in that list would change the paper of every
// model here that uses kA4.
const PaperFormat kA4 = PaperFormatRegistry::predefined()[4];

// Enter, move and drop at pos, as a drag from outside the program arrives. Returns whether the
// widget took the drop.
bool dropOn(QWidget* widget, QPoint pos, QMimeData* data) {
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
    // The events only point at data; they do not own it. The caller must keep it alive for the
    // whole call, and the one object serves all three events.
    QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    // QApplication notes which widget took the enter and passes the later moves and the drop to
    // that one. Without an accepted enter there is nobody to send them to, so the sequence ends
    // here.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(pos), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    return drop.isAccepted();
}

// The returned object has no parent, so the caller owns it; the tests put it straight into a
// unique_ptr.
QMimeData* urlsData(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Only builds a file: URL and does not look at the disk, so it can also name a file that is not
// there, such as gone.jpg below.
QUrl file(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// The suffix of path decides the encoding, because save() is given no format. A failed QVERIFY
// returns from this helper only: the failure is recorded, but the calling function runs on.
void writeImage(const QString& path, int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path));
}

// A model with the real importer, which reads and decodes actual files. Its photos arrive some
// time after a drop or paste returns, so callers that expect one wait with the QTRY macros.
std::shared_ptr<CollageModel> realModel() {
    return std::make_shared<CollageModel>(kA4, std::make_unique<ImageImportService>());
}

}  // namespace

class DropPasteTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before each test function. English is set because the tests compare snack
    // bar texts word for word, and the three files are written afresh into the folder all the
    // tests share.
    void init() {
        AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>());
        QVERIFY(dir.isValid());
        writeImage(dir.filePath("red.jpg"), 40, 30, Qt::red);
        writeImage(dir.filePath("blue.png"), 20, 50, Qt::blue);
        // The bytes are readable but no image, so this file passes the sorting of a drop and then
        // fails to import. Several tests count on exactly that.
        QFile text(dir.filePath("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an image");
    }

    // Seven URLs go in and four come out, sorted into three lists. The missing gone.jpg, the
    // folder and the ftp address are left out, while notes.txt counts as a photo file because its
    // content is not judged at this stage.
    void whatADragCarries() {
        const CollageModel model(kA4);
        // The project file is a real serialized one, so the test holds whether a project is
        // recognised by its suffix or by its content.
        const Bytes bytes = ProjectFileService().serialize(model);
        QFile project(dir.filePath("trip.tilora"));
        QVERIFY(project.open(QIODevice::WriteOnly));
        project.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        // Closing writes out what QFile still buffers, before the sorting below may look at the
        // file.
        project.close();

        std::unique_ptr<QMimeData> data(urlsData(
            {file(dir.filePath("red.jpg")), file(dir.filePath("trip.tilora")),
             file(dir.filePath("gone.jpg")), file(dir.path()), QUrl("https://example.org/a.jpg"),
             QUrl("ftp://example.org/b.jpg"), file(dir.filePath("notes.txt"))}));
        const DroppedItems items = DroppedItems::from(*data);
        QCOMPARE(items.photoFiles,
                 (QStringList{dir.filePath("red.jpg"), dir.filePath("notes.txt")}));
        QCOMPARE(items.projectFiles, QStringList{dir.filePath("trip.tilora")});
        QCOMPARE(items.webAddresses, QStringList{"https://example.org/a.jpg"});

        // A browser's text drag: only lines that are web addresses.
        QMimeData text;
        // Of the four lines, the first and the third are kept, the third without the blanks around
        // it. The last line must not turn into a file to import either, which the check on
        // photoFiles covers.
        text.setText(
            "http://h.example/x.png\nsome words\n https://h.example/y.webp \nfile:///etc/passwd");
        QCOMPARE(DroppedItems::from(text).webAddresses,
                 (QStringList{"http://h.example/x.png", "https://h.example/y.webp"}));
        QVERIFY(DroppedItems::from(text).photoFiles.isEmpty());
    }

    // The files a drag carries are looked at when it enters, not again on each of its moves.
    void aDragIsLookedAtOnceNotOnEveryMove() {
        QTemporaryDir dir;
        const QString photo = dir.filePath("a.jpg");
        writeImage(photo, 8, 8, Qt::red);
        QWidget target;
        int looks = 0;
        // The first function decides whether a drag is welcome, the second receives the drop.
        // Counting calls of the first shows how often the dragged files are examined; the second
        // stays empty because nothing is dropped here.
        DropTarget::install(
            &target,
            [&](const DroppedItems& items) {
                ++looks;
                return !items.photoFiles.isEmpty();
            },
            [](const DroppedItems&, QPoint) {});
        std::unique_ptr<QMimeData> data(urlsData({file(photo)}));
        const Qt::DropActions actions = Qt::CopyAction;
        // Two drags, so that looks must be 1 after the first and 2 after the second. A verdict
        // kept from one drag to the next would leave it at 1 and fail the second round.
        for (int drag = 1; drag <= 2; ++drag) {
            QDragEnterEvent enter(QPoint(1, 1), actions, data.get(), Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&target, &enter);
            QVERIFY(enter.isAccepted());
            // Fifty moves at x from 1 to 50. Each has to be accepted from the verdict reached on
            // entering, without another look.
            for (int i = 0; i < 50; ++i) {
                QDragMoveEvent move(QPoint(1 + i, 1), actions, data.get(), Qt::LeftButton,
                                    Qt::NoModifier);
                QApplication::sendEvent(&target, &move);
                QVERIFY(move.isAccepted());
            }
            // The leave ends this drag before the next enter. The count is compared after it, so a
            // look made on leaving would show up too.
            QDragLeaveEvent leave;
            QApplication::sendEvent(&target, &leave);
            QCOMPARE(looks, drag);
        }
    }

    void filesDroppedOnTheLibraryImportTogether() {
        auto model = realModel();
        auto* screen = new PhotoImportScreen(model, false);
        Window window(screen);
        // The text file sits between the two images, so one failing file must not stop those after
        // it. The photos must also arrive in the order of the drag: red.jpg first, then blue.png.
        std::unique_ptr<QMimeData> data(
            urlsData({file(dir.filePath("red.jpg")), file(dir.filePath("notes.txt")),
                      file(dir.filePath("blue.png"))}));
        QVERIFY(dropOn(screen, QPoint(200, 300), data.get()));
        QTRY_COMPARE(model->photos().size(), std::size_t(2));
        QCOMPARE(model->photos()[0]->extension, std::string("jpg"));
        QCOMPARE(model->photos()[0]->pixelWidth, 40);
        QCOMPARE(model->photos()[1]->extension, std::string("png"));
        QCOMPARE(model->photos()[1]->pixelHeight, 50);
        // The message counts photos that were added, not files that were dropped: three files, two
        // photos.
        QCOMPARE(SnackBar::currentText(screen), QString("2 photos added."));
        // Added to the library, not an edit of the document.
        QVERIFY(!model->history().canUndo());
    }

    void theLibraryRefusesWhatItCannotUse() {
        auto model = realModel();
        auto* screen = new PhotoImportScreen(model, false);
        Window window(screen);
        std::unique_ptr<QMimeData> project(urlsData({file(dir.filePath("x.tilora"))}));
        QVERIFY(!dropOn(screen, QPoint(200, 300), project.get()));
        QMimeData words;
        words.setText("just words");
        QVERIFY(!dropOn(screen, QPoint(200, 300), &words));
        // Imports finish later, so a check made at once would pass even if one had been started by
        // mistake. The pause gives such an import time to show itself.
        QTest::qWait(50);
        QVERIFY(model->photos().empty());
    }

    void linksDroppedOnTheLibraryLoadAsFromUrl() {
        // The state is shared between the test and the importer that the model owns. The test sets
        // the photo to hand out beforehand and reads the requested addresses afterwards; no
        // network is involved.
        auto state = std::make_shared<FakeImporter::State>();
        state->fromUrl = makePhoto("p1", 30, 20, Qt::green);
        auto model = std::make_shared<CollageModel>(kA4, std::make_unique<FakeImporter>(state));
        auto* screen = new PhotoImportScreen(model, false);
        Window window(screen);
        std::unique_ptr<QMimeData> data(urlsData({QUrl("https://pics.example/cat.jpg")}));
        QVERIFY(dropOn(screen, QPoint(100, 200), data.get()));
        // Plain comparisons are enough here, because the fake importer has answered by the time
        // the drop returns.
        QCOMPARE(state->requestedUrls, std::vector<std::string>{"https://pics.example/cat.jpg"});
        QCOMPARE(model->photos().size(), std::size_t(1));
        QCOMPARE(SnackBar::currentText(screen), QString("Photo added."));
    }

    void pastingIntoTheLibrary() {
        auto state = std::make_shared<FakeImporter::State>();
        state->fromUrl = makePhoto("p1", 30, 20, Qt::green);
        auto faked = std::make_shared<CollageModel>(kA4, std::make_unique<FakeImporter>(state));
        auto* screen = new PhotoImportScreen(faked, false);
        Window window(screen);
        // Qt triggers keyboard shortcuts only in an active window, so the key click below has to
        // wait until this one is active.
        window.main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.main));
        QClipboard* clipboard = QGuiApplication::clipboard();

        // The blanks around the address must be gone by the time it reaches the importer, as the
        // comparison below shows.
        clipboard->setText("  https://pics.example/dog.png ");
        QTest::keyClick(screen, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(state->requestedUrls, std::vector<std::string>{"https://pics.example/dog.png"});

        clipboard->setText("hello");
        QTest::keyClick(screen, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(SnackBar::currentText(screen),
                 QString("The clipboard holds no image and no web address."));
        // Still the single request from the first paste, so "hello" was never tried as an address.
        QCOMPARE(state->requestedUrls.size(), std::size_t(1));
    }

    void pastingAnImage() {
        auto model = realModel();
        auto* screen = new PhotoImportScreen(model, false);
        Window window(screen);
        window.main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.main));
        // Width and height differ, so swapped sides would be noticed. A clipboard image has no
        // file name to take a suffix from; the model is expected to hold it as png.
        QImage image(33, 44, QImage::Format_ARGB32);
        image.fill(QColor(10, 200, 30));
        QGuiApplication::clipboard()->setImage(image);
        QTest::keyClick(screen, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(model->photos().size(), std::size_t(1));
        QCOMPARE(model->photos()[0]->extension, std::string("png"));
        QCOMPARE(model->photos()[0]->pixelWidth, 33);
        QCOMPARE(model->photos()[0]->pixelHeight, 44);
        QCOMPARE(SnackBar::currentText(screen), QString("Photo added."));
    }

    void aPhotoDroppedOnATileGoesIntoThatTile() {
        auto model = realModel();
        const Tree tree = parse("H[A 1, B 1]");
        setLayout(*model, tree.root);
        auto* editor = new CollageEditorScreen(model);
        Window window(editor);
        CollageCanvas* canvas = editor->canvas();
        // The canvas creates and sizes its tile widgets after the window is shown. Taking the
        // centre of B before it has a real width would aim the drop at the wrong place.
        QTRY_VERIFY(canvas->tileWidget(tree["B"].get()) &&
                    canvas->tileWidget(tree["B"].get())->width() > 20);
        CollageTile* tileB = canvas->tileWidget(tree["B"].get());
        // The drop is sent to the canvas, so the point must be in the canvas's coordinates, not
        // the tile's.
        const QPoint centre = tileB->mapTo(canvas, tileB->rect().center());

        // The unusable text file comes first, so the tile has to receive the first file that
        // imports, not simply the first file. The height of 50 checked below is that of blue.png.
        std::unique_ptr<QMimeData> data(
            urlsData({file(dir.filePath("notes.txt")), file(dir.filePath("blue.png"))}));
        QVERIFY(dropOn(canvas, centre, data.get()));
        QTRY_VERIFY(tree["B"]->photo != nullptr);
        QCOMPARE(tree["B"]->photo->pixelHeight, 50);
        QVERIFY(tree["A"]->photo == nullptr);
        QCOMPARE(model->photos().size(), std::size_t(1));
        // Placing it is one step to undo.
        QVERIFY(model->history().canUndo());
        // Undo takes the photo out of the tile but leaves it in the library, since adding to the
        // library is not an undoable edit.
        model->undo();
        QVERIFY(tree["B"]->photo == nullptr);
        QCOMPARE(model->photos().size(), std::size_t(1));
    }

    void aProjectDroppedOnTheStartScreenOpens() {
        CollageModel saved(PaperFormatRegistry::predefined()[2]);  // A2
        const Bytes bytes = ProjectFileService().serialize(saved);
        QFile project(dir.filePath("dropped.tilora"));
        QVERIFY(project.open(QIODevice::WriteOnly));
        project.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        project.close();

        auto* screen = new NewProjectScreen;
        Window window(screen);
        // A photo alone is refused here, the reverse of the library screen, which takes photos and
        // refuses a project.
        std::unique_ptr<QMimeData> photo(urlsData({file(dir.filePath("red.jpg"))}));
        QVERIFY(!dropOn(screen, QPoint(300, 300), photo.get()));
        std::unique_ptr<QMimeData> data(urlsData({file(dir.filePath("dropped.tilora"))}));
        QVERIFY(dropOn(screen, QPoint(300, 300), data.get()));
        // The file is read after the drop has returned, so the test waits until the editor is on
        // top of the navigator.
        QTRY_VERIFY(qobject_cast<CollageEditorScreen*>(window.navigator->top()));
        auto* editor = qobject_cast<CollageEditorScreen*>(window.navigator->top());
        // The format name shows that the file's content was read, and the path that the model
        // remembers where it came from.
        QCOMPARE(editor->model()->format().name, std::string("A2"));
        QCOMPARE(QString::fromStdString(*editor->model()->filePath()),
                 dir.filePath("dropped.tilora"));
    }

  private:
    // Lives as long as the test object, so files written by one test function are still there for
    // the next. The folder is deleted with the object.
    QTemporaryDir dir;
};

QTEST_MAIN(DropPasteTest)
#include "drop_paste_test.moc"
