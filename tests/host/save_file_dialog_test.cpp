// The save dialog's file names: the type's extension added to a name typed without one, and a
// name with another extension kept only after asking.
#include "host/save_file_dialog.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tilora;

namespace {

// What one pass through the dialog left behind. The values are copied out because the dialog is
// destroyed when the helper returns.
struct Run {
    QStringList selected;  // what the dialog handed out
    bool accepted = false;
    int asked = 0;
    QString askedName;
    QString askedType;
};

// Plays one user: opens the dialog in the folder, types a name, presses Save and gives the
// prepared answer if the dialog asks. The dialog gets one `accept()`, so an answer that keeps it
// open leaves `accepted` false.
Run typeAndAccept(const QString& folder, const QStringList& extensions, const QString& typed,
                  SaveFileDialog::NameChoice answer) {
    SaveFileDialog dialog(nullptr, extensions);
    // Qt's own dialog: the platform's native one cannot be driven by a test.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDirectory(folder);
    Run run;
    // Replaces the message box, which would wait for a click and block the test.
    dialog.setAsk([&](QWidget*, const QString& name, const QString& type) {
        ++run.asked;
        run.askedName = name;
        run.askedType = type;
        return answer;
    });
    // Must be listening before `accept()`, since the signal is sent during that call.
    QSignalSpy selected(&dialog, &QFileDialog::filesSelected);
    // Unlike `exec()`, this returns at once, so the next lines can act on the open dialog.
    dialog.open();
    dialog.selectFile(typed);
    dialog.accept();
    if (!selected.isEmpty())
        run.selected = selected.first().first().toStringList();
    // Both are required: the dialog reports success and has really closed.
    run.accepted = dialog.result() == QDialog::Accepted && !dialog.isVisible();
    return run;
}

}  // namespace

class SaveFileDialogTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this first and then runs the test once per row. The column names and types
    // must match the `QFETCH` lines.
    void nameWithoutExtensionGetsTheTypes_data() {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("project") << QStringList{"tilora"} << "trip"
                                 << "trip.tilora";
        QTest::newRow("PNG export") << QStringList{"png"} << "poster"
                                    << "poster.png";
        QTest::newRow("extension typed") << QStringList{"tilora"} << "trip.tilora"
                                         << "trip.tilora";
        // Each extension in the list counts as the type's own, so a name ending in jpeg is left as
        // typed and gets no second extension.
        QTest::newRow("second extension of the type") << QStringList{"jpg", "jpeg"} << "poster.jpeg"
                                                      << "poster.jpeg";
    }
    void nameWithoutExtensionGetsTheTypes() {
        QFETCH(QStringList, extensions);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        // A new empty folder for each row means that no file of that name exists and no overwrite
        // question comes up.
        QTemporaryDir dir;
        // The answer is `retype` on purpose: should the dialog ask after all, it would stay open
        // and the acceptance check would fail too.
        const Run run =
            typeAndAccept(dir.path(), extensions, typed, SaveFileDialog::NameChoice::retype);
        QCOMPARE(run.asked, 0);
        QVERIFY(run.accepted);
        QCOMPARE(run.selected, QStringList{dir.filePath(saved)});
    }

    void otherExtensionIsKeptOnlyAfterAsking_data() {
        // Carried as an int and cast back in the test, so the enum needs no metatype of its own.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saved");  // empty: the dialog stays open
        // The extension is appended, not exchanged: poster.jpg becomes poster.jpg.png.
        QTest::newRow("add") << int(SaveFileDialog::NameChoice::addExtension) << "poster.jpg.png";
        QTest::newRow("keep") << int(SaveFileDialog::NameChoice::keepName) << "poster.jpg";
        QTest::newRow("type again") << int(SaveFileDialog::NameChoice::retype) << "";
    }
    void otherExtensionIsKeptOnlyAfterAsking() {
        QFETCH(int, answer);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        const Run run =
            typeAndAccept(dir.path(), {"png"}, "poster.jpg", SaveFileDialog::NameChoice(answer));
        QCOMPARE(run.asked, 1);
        // The question gets the bare file name without its folder, and the type without a dot.
        QCOMPARE(run.askedName, QString("poster.jpg"));
        QCOMPARE(run.askedType, QString("png"));
        if (saved.isEmpty()) {
            QVERIFY(!run.accepted);
            // An open dialog must not have handed out a name either, or the caller would save
            // anyway.
            QVERIFY(run.selected.isEmpty());
        } else {
            QVERIFY(run.accepted);
            QCOMPARE(run.selected, QStringList{dir.filePath(saved)});
        }
    }
};

QTEST_MAIN(SaveFileDialogTest)
#include "save_file_dialog_test.moc"
