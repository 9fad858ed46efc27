// A main window with the host's decorations, driven line by line from standard input by
// x11_host_window_test.sh, which looks at the result from outside with xprop and xwininfo.
//   ids            -> "ids <main window> <badge window or 0>"
//   size W H       -> resizes the window (logical pixels)
//   minimize       -> minimises the window
//   restore        -> shows it normally again
//   quit           -> ends the program
// Every command is answered with one line once it has been handed to the window system.
#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QWidget>
#include <cstdio>

#include "host/host_window_decorations.h"
#include "host/x11_host_platform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tilora::X11HostPlatform platform;
    QWidget window;
    window.setWindowTitle(tilora::HostWindowDecorations::windowTitle());
    const tilora::WindowGeometry physical = tilora::HostWindowDecorations::applyInitialGeometry(
        window, platform, {10, 10}, {1280, 720});
    tilora::HostWindowDecorations decorations(&window, platform);
    window.show();
    std::printf("geometry %d %d %d %d\n", physical.x, physical.y, physical.width, physical.height);
    std::fflush(stdout);

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return 2;
    }
    QSocketNotifier notifier(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const QString line = QString::fromUtf8(input.readLine()).trimmed();
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString answer = QStringLiteral("ok");
        if (input.atEnd() && line.isEmpty()) {
            app.quit();
            return;
        }
        if (words.isEmpty()) {
            answer = QStringLiteral("empty");
        } else if (words[0] == QLatin1String("ids")) {
            const auto* badge = platform.badge();
            answer =
                QStringLiteral("ids %1 %2")
                    .arg(window.winId())
                    .arg(badge && badge->testAttribute(Qt::WA_WState_Created) ? badge->winId() : 0);
        } else if (words[0] == QLatin1String("size") && words.size() == 3) {
            window.resize(words[1].toInt(), words[2].toInt());
        } else if (words[0] == QLatin1String("minimize")) {
            window.showMinimized();
        } else if (words[0] == QLatin1String("restore")) {
            window.showNormal();
        } else if (words[0] == QLatin1String("quit")) {
            app.quit();
        } else {
            answer = QStringLiteral("unknown");
        }
        std::printf("%s\n", answer.toUtf8().constData());
        std::fflush(stdout);
    });
    return app.exec();
}
