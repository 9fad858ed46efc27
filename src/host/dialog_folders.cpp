/*
 * Chooses the folder a file dialog opens in and keeps the last used ones in the settings.
 * remember() stores a folder under the key of its kind, and startFolder() reads it back, turning
 * to the standard places when it is no longer usable. Stored values are checked when read, since a
 * folder can vanish between runs.
 */
#include "host/dialog_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace tilora {

namespace {

// A relative path is refused because it would be resolved against the working directory.
bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isAbsolute() && QFileInfo(path).isDir();
}

QString firstFolder(std::initializer_list<QString> candidates) {
    for (const QString& candidate : candidates) {
        if (isFolder(candidate))
            return QDir::cleanPath(candidate);
    }
    // The root stands in when no candidate is usable, so callers always get an absolute path.
    return QDir::rootPath();
}

}  // namespace

DialogFolders::DialogFolders(QSettings& settings, Places places)
    : settings_(settings), places_(std::move(places)) {}

DialogFolders::Places DialogFolders::systemPlaces() {
    return {QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()};
}

DialogFolders::Kind DialogFolders::kindOf(const QStringList& extensions, bool saving) {
    // The project extension decides before saving does, so saving a project is not taken for an
    // export.
    if (extensions.contains(QStringLiteral("tilora"), Qt::CaseInsensitive))
        return Kind::projects;
    return saving ? Kind::exports : Kind::photos;
}

QString DialogFolders::startFolder(Kind kind) const {
    if (kind != Kind::photos) {
        const QString last = settings_.value(_key(kind)).toString();
        if (isFolder(last))
            return QDir::cleanPath(last);
    }
    return _fallback(kind);
}

void DialogFolders::remember(Kind kind, const QString& path) {
    if (kind == Kind::photos || path.isEmpty())
        return;
    const QFileInfo info(path);
    // A path that is not an existing folder counts as a file, even one not written yet:
    // /a/b/poster.png stores /a/b.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    settings_.setValue(_key(kind), folder);
}

// Photos have no key of their own; both public callers turn them away before asking for one.
QString DialogFolders::_key(Kind kind) {
    return kind == Kind::exports ? QStringLiteral("dialogs/exportFolder")
                                 : QStringLiteral("dialogs/projectFolder");
}

QString DialogFolders::_fallback(Kind kind) const {
    switch (kind) {
        case Kind::photos:
            return firstFolder({places_.pictures, places_.home});
        case Kind::exports: {
            // An export usually goes where its project is.
            const QString project = settings_.value(_key(Kind::projects)).toString();
            // The project folder may be unset or gone; firstFolder then passes over it.
            return firstFolder({project, places_.documents, places_.home});
        }
        case Kind::projects:
            break;
    }
    return firstFolder({places_.documents, places_.home});
}

}  // namespace tilora
