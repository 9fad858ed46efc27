// tilora: opens the main window and runs the application from data/app.so beside the executable.

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QStringDecoder>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app_entry.h"
#include "host/main_window.h"
#include "host/native_file_dialogs.h"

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

    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("data/app.so");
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

    tilora::MainWindow window;
    window.move(10, 10);
    window.resize(1280, 720);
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
