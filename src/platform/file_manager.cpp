/*
 * Asks the desktop's file manager over the D-Bus session bus to show a file selected, and opens
 * the file's folder through the desktop's URL handler when there is no bus or the call ends in an
 * error.
 */
#include "platform/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tilora {

namespace {

void openContainingFolder(const QString& path) {
    // absolutePath() drops the file name: for /tmp/a/b.png this opens /tmp/a, not the picture
    // itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace

void FileManager::showFile(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
                            .toString(QUrl::FullyEncoded)}
         << QString();
    // Asynchronous: a file manager that is started by the call takes its time, and the window
    // must not wait for it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // Runs after showFile has returned, so path is captured by value. No reply within 5000 ms also
    // counts as an error and leads to the folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, path](QDBusPendingCallWatcher*) {
                         // The watcher has no parent and is still emitting finished here, so it is
                         // deleted later from the event loop.
                         watcher->deleteLater();
                         if (watcher->isError())
                             openContainingFolder(path);
                     });
}

}  // namespace tilora
