/*
 * Runs the photo import screen in a test window, with clicks, typed keys and direct calls, and
 * checks what the screen shows and what reaches the model. Photos travel from an importer through
 * the CollageModel to the thumbnails of the open screen. Most tests use Fixture, whose fake
 * importer hands over what the test has put in its shared state; RealImportFixture runs the real
 * import service against fake file dialogs or a local HTTP server. What an importer should deliver
 * must be set before the import starts. Checks after a fake import run at once, while those on the
 * real service wait for the result where it may come later.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "models/collage_model.h"
#include "platform/image_import_service.h"
#include "screen_fakes.h"
#include "screens/new_project_screen.h"
#include "screens/photo_import_screen.h"
#include "screens/photo_thumb.h"
#include "screens/thumbnail_cache.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/controls/square_grid.h"

using namespace tilora;
using namespace tilora::testing;

namespace {

// The importer state is shared with the FakeImporter that the model owns, so a test can still set
// photos or errors, and read the requested URLs, after the model has been built. Members are
// initialised in the order they stand in: the state must come before the model and the bottom
// screen before the window.
struct Fixture {
    std::shared_ptr<FakeImporter::State> importer = std::make_shared<FakeImporter::State>();
    std::shared_ptr<CollageModel> model = std::make_shared<CollageModel>(
        PaperFormatRegistry::predefined()[4], std::make_unique<FakeImporter>(importer));
    NewProjectScreen* bottom = new NewProjectScreen;
    Window window{bottom};
};

// Reads the thumbnails in grid order, which the tests match by index against the model's photos.
// The cast is unchecked, so it relies on the grid holding nothing but PhotoThumb items. The vector
// is a snapshot: call this again after photos have been added.
std::vector<PhotoThumb*> thumbs(Screen* screen) {
    std::vector<PhotoThumb*> result;
    for (QWidget* item : screen->findChild<SquareGrid*>("photoGrid")->items())
        result.push_back(static_cast<PhotoThumb*>(item));
    return result;
}

// Gives null when another kind of screen is on top, so it also tells whether the import screen was
// really opened.
PhotoImportScreen* topImportScreen(Navigator* navigator) {
    return qobject_cast<PhotoImportScreen*>(navigator->top());
}

// Goes the whole way of a user entering a URL: open the dialog, type, press Return. A failed check
// in here marks the test as failed but leaves only this function, so the caller still runs on.
void submitUrl(PhotoImportScreen* screen, const QString& text) {
    screen->_addFromUrl();
    auto* dialog = openDialog("urlDialog");
    QVERIFY(dialog);
    auto* field = dialog->findChild<QLineEdit*>("urlField");
    // The key events below are sent straight to the field and would arrive without focus, so this
    // check is what shows that a user can type at once.
    QCOMPARE(dialog->focusWidget(), field);
    // The dialog must start empty each time; realDownloadNotFound opens it twice, and text left
    // from the first time would be joined to the second URL.
    QVERIFY(field->text().isEmpty());
    QCOMPARE(field->placeholderText(), QString("https://…"));
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Answers every request on 127.0.0.1 with one fixed HTTP status and no body.
class StatusServer : public QTcpServer {
  public:
    explicit StatusServer(int status) : status_(status) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Several connections can be waiting when the signal arrives, so the loop takes them
            // until none is left.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // The zero length tells the client that the answer is complete after the
                    // headers, so it need not wait for a body.
                    socket->write("HTTP/1.1 " + QByteArray::number(status_) +
                                  " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // The socket closes only after the bytes written above have gone out, so the
                    // answer is not cut off.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port, so the test does not depend on a fixed one
        // being unused. url() asks for the chosen port and is of use only once listening has
        // succeeded.
        listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QString("http://127.0.0.1:%1/photo.jpg").arg(serverPort()); }

  private:
    int status_;
};

// A model whose photos come through the real import service and the fake file dialogs.
struct RealImportFixture {
    // Stands first so that the fake dialogs are in place before the model and its import service
    // are built, and go after the window and the fixture's hold on the model.
    DialogsScope dialogs;
    std::shared_ptr<CollageModel> model = std::make_shared<CollageModel>(
        PaperFormatRegistry::predefined()[4], std::make_unique<ImageImportService>());
    NewProjectScreen* bottom = new NewProjectScreen;
    Window window{bottom};
};

}  // namespace

class PhotoImportScreenTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test and before each data row. Some tests switch to German, and without
    // this the following ones would see German texts.
    void init() { AppLocalizations::setCurrent(std::make_unique<AppLocalizationsEn>()); }

    void emptyLibrary() {
        Fixture f;
        PhotoImportScreen::pickPhoto(f.bottom, f.model, [](PhotoPtr) {});
        auto* screen = topImportScreen(f.window.navigator);
        QVERIFY(screen);
        QCOMPARE(screen->findChild<QLabel*>("appBarTitle")->text(), QString("Select photo"));
        QVERIFY(screen->findChild<QLabel*>("emptyText")->isVisible());
        QCOMPARE(screen->findChild<QLabel*>("emptyText")->text(),
                 QString("No photos imported yet."));
        // Even in select mode there is no hint to click a photo while there is none to click.
        QVERIFY(!screen->findChild<QLabel*>("hintText")->isVisible());
    }

    void addedCountMessages_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("message");
        // One and three cover the singular and the plural in both languages; zero stands for a
        // pick that brought nothing and must show no message.
        QTest::newRow("one") << 1 << false << "1 photo added.";
        QTest::newRow("three") << 3 << false << "3 photos added.";
        QTest::newRow("one, German") << 1 << true << "1 Foto hinzugefügt.";
        QTest::newRow("three, German") << 3 << true << "3 Fotos hinzugefügt.";
        QTest::newRow("none") << 0 << false << "";
    }

    void addedCountMessages() {
        QFETCH(int, count);
        QFETCH(bool, german);
        QFETCH(QString, message);
        if (german)
            AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
        Fixture f;
        for (int i = 0; i < count; ++i)
            f.importer->picked.push_back(makePhoto("p" + std::to_string(i), 40, 30, Qt::red));
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        QTest::mouseClick(screen->findChild<QPushButton*>("addFromDeviceButton"), Qt::LeftButton);
        // Compared without waiting: the fake importer answers before the click returns.
        QCOMPARE(SnackBar::currentText(screen), message);
        QCOMPARE(int(f.model->photos().size()), count);
        QCOMPARE(int(thumbs(screen).size()), count);
        // Adding to the library alone does not count as a change to the project.
        QVERIFY(!f.model->hasUnsavedChanges());
    }

    void importFailureShowsPrefix() {
        Fixture f;
        // The importer's own text is shown as it is; only the prefix before it comes from the
        // current language, here English.
        f.importer->pickError = "Datei nicht lesbar";
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        screen->_addFromFiles();
        QCOMPARE(SnackBar::currentText(screen), QString("Import failed: Datei nicht lesbar"));
    }

    void thumbnailsShowSizeAndDecodedPicture() {
        Fixture f;
        f.importer->picked = {makePhoto("p-wide", 4000, 3000, Qt::blue)};
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        screen->_addFromFiles();
        const auto shown = thumbs(screen);
        QCOMPARE(int(shown.size()), 1);
        // The size must be there at once, while the picture is waited for below because decoding
        // may finish later.
        QCOMPARE(shown[0]->sizeText(), QString("4000×3000"));
        QTRY_VERIFY(shown[0]->hasImage());
        // Decoded small: the cover of a 320-pixel square, not the 12-megapixel original.
        const QImage cached = ThumbnailCache::instance().cached(*f.model->photos()[0]);
        // The shorter side is brought to 320, so 4000×3000 becomes 4000 · 320 / 3000 = 426.67,
        // rounded to 427, by 320.
        QCOMPARE(cached.height(), 320);
        QCOMPARE(cached.width(), 427);
        // The thumbnail is shown at no more than half the 320 pixels kept in the cache.
        QVERIFY(shown[0]->width() <= 160);
        QCOMPARE(shown[0]->width(), shown[0]->height());
    }

    void urlMessages_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        // The URL the importer should have been asked for; empty means that it must not have been
        // asked at all.
        QTest::addColumn<QString>("requested");
        // The spaces around the URL must be gone before it reaches the importer.
        QTest::newRow("added") << "  https://example.test/a.jpg " << true << ""
                               << "Photo added."
                               << "https://example.test/a.jpg";
        // Neither a photo nor an error is set, so the importer's empty result has to produce the
        // message.
        QTest::newRow("not decodable") << "https://example.test/x" << false << ""
                                       << "Image could not be decoded."
                                       << "https://example.test/x";
        QTest::newRow("failed") << "https://example.test/y" << false
                                << "Download fehlgeschlagen (HTTP 404)"
                                << "Loading failed: Download fehlgeschlagen (HTTP 404)"
                                << "https://example.test/y";
        // A photo would be ready here, so a request made by mistake would show up as an added
        // photo and a message.
        QTest::newRow("only spaces") << "    " << true << ""
                                     << ""
                                     << "";
    }

    void urlMessages() {
        QFETCH(QString, typed);
        QFETCH(bool, decodes);
        QFETCH(QString, error);
        QFETCH(QString, message);
        QFETCH(QString, requested);
        Fixture f;
        if (decodes)
            f.importer->fromUrl = makePhoto("p-url", 64, 48, Qt::green);
        if (!error.isEmpty())
            f.importer->urlError = error.toStdString();
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        submitUrl(screen, typed);
        QCOMPARE(SnackBar::currentText(screen), message);
        if (requested.isEmpty()) {
            QVERIFY(f.importer->requestedUrls.empty());
        } else {
            QCOMPARE(int(f.importer->requestedUrls.size()), 1);
            QCOMPARE(QString::fromStdString(f.importer->requestedUrls[0]), requested);
        }
        // The expected count follows from the message: one photo for the success text, none for
        // the others.
        QCOMPARE(f.model->photos().size(), std::size_t(message == "Photo added." ? 1 : 0));
    }

    void cancelledUrlDialogDoesNothing() {
        Fixture f;
        // With a photo ready, an import started in spite of the cancel would leave a trace.
        f.importer->fromUrl = makePhoto("p-url", 64, 48, Qt::green);
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        screen->_addFromUrl();
        auto* dialog = openDialog("urlDialog");
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("urlField"), "https://example.test/a");
        dialog->reject();
        // Lets anything queued by closing the dialog run first, so that the checks below do not
        // pass merely because they came too early.
        QCoreApplication::processEvents();
        QVERIFY(f.importer->requestedUrls.empty());
        QVERIFY(SnackBar::currentText(screen).isEmpty());
    }

    void selectModeReturnsTappedPhoto() {
        Fixture f;
        f.importer->picked = {makePhoto("p1", 30, 20, Qt::red), makePhoto("p2", 20, 30, Qt::blue),
                              makePhoto("p3", 25, 25, Qt::green)};
        // Fills the library through the model before the screen opens; the photos are there when
        // the call returns.
        f.model->addPhotosFromFiles([](auto) {});
        // Counted as well as stored, because a second answer with the same photo would not show in
        // chosen.
        int answers = 0;
        PhotoPtr chosen;
        PhotoImportScreen::pickPhoto(f.bottom, f.model, [&](PhotoPtr photo) {
            ++answers;
            chosen = photo;
        });
        auto* screen = topImportScreen(f.window.navigator);
        QVERIFY(screen->findChild<QLabel*>("hintText")->isVisible());
        QCOMPARE(screen->findChild<QLabel*>("hintText")->text(),
                 QString("Click a photo to fill the tile."));
        QTest::mouseClick(thumbs(screen)[1], Qt::LeftButton);
        QCOMPARE(answers, 1);
        QCOMPARE(chosen, f.model->photos()[1]);
        // The tap both answers and closes the screen, leaving the one that asked on top.
        QCOMPARE(f.window.navigator->top(), f.bottom);
        // Carries out pending deferred deletions now, so a screen deleted that way goes before the
        // next check. Its end must not give a second answer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(answers, 1);
    }

    void selectModeLeftWithoutTapAnswersNothing() {
        Fixture f;
        f.importer->picked = {makePhoto("p1", 30, 20, Qt::red)};
        f.model->addPhotosFromFiles([](auto) {});
        int answers = 0;
        // Starts as a real photo, so that the null found below can only come from the callback.
        PhotoPtr chosen = f.model->photos()[0];
        PhotoImportScreen::pickPhoto(f.bottom, f.model, [&](PhotoPtr photo) {
            ++answers;
            chosen = photo;
        });
        auto* screen = topImportScreen(f.window.navigator);
        QTest::mouseClick(screen->findChild<QWidget*>("backButton"), Qt::LeftButton);
        // Leaving does answer, once and with null, so the caller learns that nothing was chosen.
        QCOMPARE(answers, 1);
        QCOMPARE(chosen, nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(answers, 1);
    }

    void libraryModeTapDoesNothing() {
        Fixture f;
        f.importer->picked = {makePhoto("p1", 30, 20, Qt::red), makePhoto("p2", 20, 30, Qt::blue)};
        f.model->addPhotosFromFiles([](auto) {});
        // The layout of a new model is a single tile. It is kept here to check afterwards that the
        // click put no photo into it.
        const auto tile = std::dynamic_pointer_cast<TileNode>(f.model->layout());
        QVERIFY(tile);
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        QVERIFY(!screen->findChild<QLabel*>("hintText")->isVisible());
        QCOMPARE(screen->findChild<QLabel*>("appBarTitle")->text(), QString("Photo library"));
        QTest::mouseClick(thumbs(screen)[1], Qt::LeftButton);
        QCOMPARE(f.window.navigator->top(), screen);
        QVERIFY(!tile->photo);
        QVERIFY(!f.model->hasUnsavedChanges());
    }

    void realImportMessages_data() {
        QTest::addColumn<int>("good");
        QTest::addColumn<int>("undecodable");
        QTest::addColumn<QString>("message");
        // Files that cannot be decoded are left out of the count and get no message of their own.
        QTest::newRow("three photos") << 3 << 0 << "3 photos added.";
        QTest::newRow("one photo, one broken") << 1 << 1 << "1 photo added.";
        QTest::newRow("only broken files") << 0 << 2 << "";
    }

    void realImportMessages() {
        QFETCH(int, good);
        QFETCH(int, undecodable);
        QFETCH(QString, message);
        RealImportFixture f;
        std::vector<FileDialogs::PickedFile> files;
        // The widths run 60, 61, 62, so the files differ and the first can be told by its size.
        for (int i = 0; i < good; ++i)
            files.push_back({QString("p%1.png").arg(i), QString("/pics/p%1.png").arg(i),
                             encodedImage(60 + i, 40, Qt::darkCyan, "PNG")});
        // Plain text under a .jpg name: the file must be turned down for its content, whatever its
        // name says.
        for (int i = 0; i < undecodable; ++i)
            files.push_back({QString("b%1.jpg").arg(i), QString("/pics/b%1.jpg").arg(i),
                             Bytes{'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'}});
        // Queued before the button is clicked, since the fake dialog takes its answer from here.
        f.dialogs.dialogs.openAnswers.push_back(files);
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        QTest::mouseClick(screen->findChild<QPushButton*>("addFromDeviceButton"), Qt::LeftButton);
        // The real service may answer after the click has returned. With no good file the count is
        // right from the start, so this line then waits for nothing.
        QTRY_COMPARE(int(f.model->photos().size()), good);
        QTest::qWait(good ? 0 : 300);  // an empty result must stay silent, also a little later
        QCOMPARE(SnackBar::currentText(screen), message);
        QCOMPARE(int(thumbs(screen).size()), good);
        if (good)
            QCOMPARE(thumbs(screen)[0]->sizeText(), QString("60×40"));
    }

    void realDownloadNotFound() {
        RealImportFixture f;
        StatusServer server(404);
        QVERIFY(server.isListening());
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        submitUrl(screen, server.url());
        // The whole way through the network stack is run here, so the wait may take up to 10
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentText(screen),
                                  QString("Loading failed: Download fehlgeschlagen (HTTP 404)"),
                                  10000);
        QVERIFY(f.model->photos().empty());
        // Switched while the screen is open: the next message must use the new prefix. As the two
        // prefixes differ, the second wait cannot be met by the first message still being shown.
        AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
        submitUrl(screen, server.url());
        QTRY_COMPARE_WITH_TIMEOUT(
            SnackBar::currentText(screen),
            QString("Laden fehlgeschlagen: Download fehlgeschlagen (HTTP 404)"), 10000);
    }

    void withoutDialogProviderImportFailsVisibly() {
        // Leaves the real import service without any dialog to open, which must end in a message
        // and not in silence.
        FileDialogs::setInstance(nullptr);
        Fixture f;
        // The fixture supplies only the window and the bottom screen here; its own model has the
        // fake importer, which would never ask for a dialog.
        auto model = std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[4],
                                                    std::make_unique<ImageImportService>());
        PhotoImportScreen::openLibrary(f.bottom, model);
        auto* screen = topImportScreen(f.window.navigator);
        screen->_addFromFiles();
        QTRY_VERIFY(SnackBar::currentText(screen).startsWith("Import failed: "));
    }

    void libraryFollowsTheModel() {
        Fixture f;
        PhotoImportScreen::openLibrary(f.bottom, f.model);
        auto* screen = topImportScreen(f.window.navigator);
        QVERIFY(screen->findChild<QLabel*>("emptyText")->isVisible());
        f.importer->picked = {makePhoto("p1", 30, 20, Qt::red)};
        f.model->addPhotosFromFiles([](auto) {});  // from elsewhere, e.g. the editor
        // The open screen has to follow within the call that adds the photo, without being opened
        // again.
        QVERIFY(!screen->findChild<QLabel*>("emptyText")->isVisible());
        QCOMPARE(int(thumbs(screen).size()), 1);
        QCOMPARE(thumbs(screen)[0]->photo(), f.model->photos()[0]);
    }
};

QTEST_MAIN(PhotoImportScreenTest)
#include "photo_import_screen_test.moc"
