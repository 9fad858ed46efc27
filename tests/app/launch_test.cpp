// Files named on the command line: the start screen opens a project or starts one with photos.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "app/launch_request.h"
#include "app/tilora_app.h"
#include "models/collage_model.h"
#include "platform/image_import_service.h"
#include "project/project_file_service.h"
#include "screens/collage_editor_screen.h"
#include "screens/new_project_screen.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/snack_bar.h"

using namespace tilora;

namespace {

// Null while another screen is on top, which lets callers poll it with QTRY_VERIFY until the
// editor appears.
CollageEditorScreen* editorOf(TiloraApp& app) {
    return qobject_cast<CollageEditorScreen*>(app.navigator()->top());
}

// A failed QVERIFY or QCOMPARE returns from this helper only: the test is marked as failed, but
// its body continues.
void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

}  // namespace

class LaunchTest : public QObject {
    Q_OBJECT
  private slots:
    // The tests compare English messages, so the language is fixed before an app exists. The
    // importer factory is set here once for the models created by the tests that follow.
    void initTestCase() {
        qputenv("LANGUAGE", "en");
        CollageModel::setDefaultImporterFactory(
            [] { return std::make_unique<ImageImportService>(); });
    }

    // The rows are resolved against the working directory /home/u, so "../x/b.tilora" becomes
    // /home/x/b.tilora. No file needs to exist: these names are judged by extension. An expected
    // project always comes with an empty photo list, even where photos were named beside it.
    void readsTheArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QStringList>("photos");
        QTest::newRow("nothing") << QStringList{} << QString() << QStringList{};
        QTest::newRow("empty argument") << QStringList{""} << QString() << QStringList{};
        QTest::newRow("relative project")
            << QStringList{"trip.tilora"} << "/home/u/trip.tilora" << QStringList{};
        QTest::newRow("upper-case extension, absolute")
            << QStringList{"/data/A.TILORA"} << "/data/A.TILORA" << QStringList{};
        QTest::newRow("project among photos wins") << QStringList{"a.jpg", "../x/b.tilora", "c.png"}
                                                   << "/home/x/b.tilora" << QStringList{};
        QTest::newRow("photos keep their order") << QStringList{"b.jpg", "/p/a.heic"} << QString()
                                                 << QStringList{"/home/u/b.jpg", "/p/a.heic"};
        // The percent escape must be decoded: %20 becomes a space in the path.
        QTest::newRow("file URL") << QStringList{"file:///p/my%20trip.tilora"}
                                  << "/p/my trip.tilora" << QStringList{};
        QTest::newRow("remote URL is skipped") << QStringList{"https://host/a.jpg", "b.jpg"}
                                               << QString() << QStringList{"/home/u/b.jpg"};
    }
    void readsTheArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, project);
        QFETCH(QStringList, photos);
        const LaunchRequest request = LaunchRequest::fromArguments(arguments, "/home/u");
        // The rows write "no project" as an empty string, so an unset optional is mapped to the
        // same.
        QCOMPARE(request.project.value_or(QString()), project);
        QCOMPARE(request.photos, photos);
    }

    // Saves an empty A1 project, starts the app with its path and checks that the editor shows
    // that project. The paper differs from the A4 a start with photos uses, so the format shows
    // that the file was really read.
    void aProjectOpensInTheEditor() {
        QTemporaryDir dir;
        CollageModel model(PaperFormatRegistry::predefined()[1]);  // A1
        const Bytes bytes = ProjectFileService().serialize(model);
        const QString path = dir.filePath("summer trip.tilora");
        writeFile(path, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size())));

        TiloraApp app({path});
        app.resize(1280, 720);
        app.show();
        // Opening may need turns of the event loop, so the test polls here; the checks below then
        // read a settled editor.
        QTRY_VERIFY(editorOf(app) != nullptr);
        CollageEditorScreen* editor = editorOf(app);
        QCOMPARE(editor->model()->format().name, std::string("A1"));
        QCOMPARE(QString::fromStdString(editor->model()->filePath().value_or("")), path);
        // Loading must not count as an edit, or closing right away would ask about changes.
        QVERIFY(!editor->model()->hasUnsavedChanges());
        QCOMPARE(editor->findChild<QLabel*>("fileLabel")->text(), QString("summer trip.tilora"));
        // The start screen stays below.
        QCOMPARE(app.navigator()->depth(), 2);
    }

    // "trip" saved without an extension, or renamed: the content says what it is.
    void aProjectIsKnownByItsContent_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("no extension") << "trip";
        QTest::newRow("another extension") << "trip.zip";
    }
    // Checks recognition by content twice: in the parsed request, then through the app itself,
    // which must reach the editor with the A2 format.
    void aProjectIsKnownByItsContent() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        CollageModel model(PaperFormatRegistry::predefined()[2]);  // A2
        const Bytes bytes = ProjectFileService().serialize(model);
        const QString path = dir.filePath(name);
        writeFile(path, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size())));
        // A photo named first does not make it a photo project.
        QImage photo(8, 8, QImage::Format_RGB32);
        photo.fill(Qt::green);
        QVERIFY(photo.save(dir.filePath("a.png")));

        // The project comes second and as a bare name, so it has to be resolved against the
        // directory before its content can be looked at.
        const LaunchRequest request =
            LaunchRequest::fromArguments({dir.filePath("a.png"), name}, dir.path());
        QCOMPARE(request.project.value_or(QString()), path);
        QVERIFY(request.photos.isEmpty());

        TiloraApp app({path});
        app.show();
        QTRY_VERIFY(editorOf(app) != nullptr);
        QCOMPARE(editorOf(app)->model()->format().name, std::string("A2"));
    }

    // Each of the names resembles a project in some way, yet none may be taken for one; they stay
    // in the photo list.
    void filesThatHoldNoProjectStayPhotos() {
        QTemporaryDir dir;
        // A ZIP archive without project.json, a file that merely starts like one, and a folder.
        const Bytes zip =
            ProjectFileService().serialize(CollageModel(PaperFormatRegistry::predefined()[4]));
        QByteArray other(reinterpret_cast<const char*>(zip.data()),
                         static_cast<qsizetype>(zip.size()));
        // Both names are 12 characters long, so the offsets and sizes in the archive stay right
        // and only the entry's name is changed, in the local header and the directory alike.
        other.replace("project.json", "project.jsoX");
        writeFile(dir.filePath("other.zip"), other);
        // The length is given so that exactly the four signature bytes are written: a file that
        // ends before a full ZIP header.
        writeFile(dir.filePath("short"), QByteArray("PK\x03\x04", 4));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const QStringList names{"other.zip", "short", "folder"};
        const LaunchRequest request = LaunchRequest::fromArguments(names, dir.path());
        QVERIFY(!request.project);
        QCOMPARE(request.photos.size(), 3);
    }

    // "missing" and "empty" share the same empty content; only the exists flag decides whether a
    // file is written at all.
    void aProjectThatCannotBeOpenedIsSaidOnTheStartScreen_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not a ZIP archive") << QByteArray("hello") << true;
        QTest::newRow("empty") << QByteArray() << true;
    }
    void aProjectThatCannotBeOpenedIsSaidOnTheStartScreen() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.tilora");
        if (exists)
            writeFile(path, content);

        TiloraApp app({path});
        app.show();
        QTRY_VERIFY(SnackBar::currentText(&app).startsWith("Opening failed: "));
        // The prefix alone would not tell the user anything, so some reason has to follow it.
        QVERIFY(SnackBar::currentText(&app).size() > QString("Opening failed: ").size());
        QVERIFY(qobject_cast<NewProjectScreen*>(app.navigator()->top()) != nullptr);
        // Depth 1 shows that no editor was pushed for the project that failed.
        QCOMPARE(app.navigator()->depth(), 1);
    }

    // Three files are named and the middle one is no image. The other two must arrive in the order
    // given, and the message must count only them.
    void photosStartAnA4ProjectWithThem() {
        QTemporaryDir dir;
        QImage wide(64, 48, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QVERIFY(wide.save(dir.filePath("wide.png")));
        QImage tall(30, 40, QImage::Format_RGB32);
        tall.fill(Qt::blue);
        QVERIFY(tall.save(dir.filePath("tall.jpg")));
        writeFile(dir.filePath("notes.png"), "not an image");

        TiloraApp app(
            {dir.filePath("wide.png"), dir.filePath("notes.png"), dir.filePath("tall.jpg")});
        app.show();
        // Checked without waiting: the editor has to be there at once, while the photos may still
        // be loading. Only their number is polled below.
        QVERIFY(editorOf(app) != nullptr);
        const auto model = editorOf(app)->model();
        QCOMPARE(model->format().name, std::string("A4"));
        QCOMPARE(model->format().orientation, PageOrientation::portrait);
        // The new project has not been saved, so it has no path yet.
        QVERIFY(!model->filePath());
        QTRY_COMPARE(model->photos().size(), std::size_t(2));
        // Waiting for both photos comes first; the indexes used here are valid only after that.
        QCOMPARE(model->photos()[0]->extension, std::string("png"));
        QCOMPARE(model->photos()[0]->pixelWidth, 64);
        QCOMPARE(model->photos()[1]->extension, std::string("jpg"));
        QCOMPARE(model->photos()[1]->pixelHeight, 40);
        QCOMPARE(SnackBar::currentText(&app), QString("2 photos added."));
    }
};

// Supplies main with a QApplication. The generated moc file is included below it because the class
// with Q_OBJECT is declared in this source file.
QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
