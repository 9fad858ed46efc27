// tilora: opens the main window and runs the application from data/app.so beside the executable.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringDecoder>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app_entry.h"
#include "host/host_window_decorations.h"
#include "host/main_window.h"
#include "host/native_file_dialogs.h"
#include "host/x11_host_platform.h"

namespace {

// The arguments after the program name as UTF-8. An argument that is not valid in the system's
// encoding becomes an empty string but keeps its place.
std::vector<QByteArray> utf8Arguments(int argc, char** argv) {
    std::vector<QByteArray> result;
    for (int i = 1; i < argc; ++i) {
        QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
        const QString text = decoder(QByteArray(argv[i]));
        result.push_back(decoder.hasError() ? QByteArray() : text.toUtf8());
    }
    return result;
}

void fail(const QString& message) {
    std::fprintf(stderr, "tilora: %s\n", qPrintable(message));
}

// Without a usable display Qt gives up inside the QApplication constructor; that is the window not
// being created, so it ends with the documented exit code 1 instead of an abort.
void startupMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg) {
        fail("the window cannot be created");
        std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(startupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);

    // data/app.so beside the executable in a build tree, else the installed place relative to bin/.
    const QDir here(QCoreApplication::applicationDirPath());
    QString path = here.filePath("data/app.so");
    if (!QFileInfo::exists(path)) {
        const QString installed = QDir::cleanPath(here.filePath(TILORA_INSTALLED_APP));
        if (QFileInfo::exists(installed))
            path = installed;
    }
    // Loaded for the whole run and never unloaded: widgets, styles and resources of the library
    // live until the process ends.
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        fail("cannot load the application " + path + ": " + library.errorString());
        return 1;
    }
    auto entry = reinterpret_cast<TiloraAppMain>(library.resolve(TILORA_APP_MAIN_SYMBOL));
    if (!entry) {
        fail("the application " + path + " has no entry point: " + library.errorString());
        return 1;
    }

    const std::vector<QByteArray> arguments = utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const QByteArray& argument : arguments)
        pointers.push_back(argument.constData());

    tilora::NativeFileDialogs dialogs;
    TiloraStartup startup{static_cast<int>(pointers.size()), pointers.data(), &dialogs, nullptr};

    // The platform layer outlives the window: the decorations hold a reference to it.
    tilora::X11HostPlatform platform;
    tilora::MainWindow window;
    tilora::HostWindowDecorations::applyInitialGeometry(window, platform, QPoint(10, 10),
                                                        QSize(1280, 720));
    // Title-bar theme and the freeware badge; the window owns and deletes the decorations.
    new tilora::HostWindowDecorations(&window, platform);
    QWidget* root = entry(&startup);
    if (!root) {
        fail("the application could not create its window content");
        return 1;
    }
    window.setCentralWidget(root);
    window.setExitQuestion(startup.requestExit);

    // The window appears with its content: lay it out and draw one complete frame before it goes
    // on screen, once the application's start-up events have run.
    QTimer::singleShot(0, &window, [&window] {
        window.ensurePolished();
        window.grab();
        window.show();
    });
    const int code = QApplication::exec();
    // The content belongs to the library; remove it while the library is surely still there.
    delete window.takeCentralWidget();
    return code;
}
