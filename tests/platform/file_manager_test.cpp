// "Show in folder": the desktop's file manager through its D-Bus service, served here by the test
// itself on a private session bus, and the plain folder where no file manager answers.
#include "platform/file_manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTest>
#include <QUrl>

using namespace tilora;

// Keeps the arguments of the latest call. The class info gives the interface name under which
// D-Bus callers find ShowItems.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QStringList shown;
    QString startupId;

  public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startup) {
        shown = uris;
        startupId = startup;
    }
};

class FolderCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened << url; }
};

class FileManagerTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        // File URLs opened through QDesktopServices now reach the catcher instead of starting a
        // desktop program. The slot is found by its name, so renaming open() breaks this without a
        // compile error.
        QDesktopServices::setUrlHandler("file", &catcher_, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    void fileManagerSelectsTheFile() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        FakeFileManager manager;
        // Exports only slots marked Q_SCRIPTABLE, which is why ShowItems carries that mark.
        QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &manager,
                                   QDBusConnection::ExportScriptableSlots));
        QVERIFY(bus.registerService("org.freedesktop.FileManager1"));

        FileManager::showFile("/tmp/exports/my poster.png");
        // The path travels as a file URI, with its space written as %20.
        QTRY_COMPARE(manager.shown, QStringList{"file:///tmp/exports/my%20poster.png"});
        QVERIFY2(catcher_.opened.isEmpty(), "no second window of the folder");

        // Qt Test runs the slots in the order they are declared; the next one relies on no file
        // manager being registered.
        bus.unregisterService("org.freedesktop.FileManager1");
        bus.unregisterObject("/org/freedesktop/FileManager1");
    }

    void withoutAFileManagerTheFolderOpens() {
        catcher_.opened.clear();
        FileManager::showFile("/tmp/exports/poster.png");
        // The fallback opens the parent folder and does not select the file.
        QTRY_COMPARE(catcher_.opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/exports")});
    }

  private:
    FolderCatcher catcher_;
};

// QDesktopServices belongs to Qt GUI, so this needs a GUI application.
QTEST_MAIN(FileManagerTest)
#include "file_manager_test.moc"
