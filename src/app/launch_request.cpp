#include "app/launch_request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include "project/read_only_file.h"
#include "project/zip_reader.h"

namespace tilora {

namespace {

// A project saved under a name without ".tilora" (or renamed) is still a ZIP archive with
// project.json in it. Only the archive's directory is read; anything else is no project.
bool holdsProject(const QString& path) {
    // Only a regular file: opening a pipe would wait for a writer.
    if (!QFileInfo(path).isFile())
        return false;
    try {
        const auto file = ReadOnlyFile::open(QFile::encodeName(path).toStdString());
        static constexpr std::uint8_t kZip[] = {'P', 'K', 3, 4};
        std::uint8_t head[sizeof kZip] = {};
        if (file->size() < sizeof kZip)
            return false;
        file->readAt(0, head, sizeof head);
        if (!std::equal(kZip, kZip + sizeof kZip, head))
            return false;
        const ZipReader archive(file);
        return archive.find("project.json") != nullptr;
    } catch (...) {
        return false;
    }
}

}  // namespace

LaunchRequest LaunchRequest::fromArguments(const QStringList& arguments,
                                           const QString& workingDirectory) {
    LaunchRequest request;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        QString path = argument;
        // A launcher may hand over URLs; only local files are opened, a web address is no file.
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        if (scheme.match(argument).hasMatch()) {
            const QUrl url(argument);
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        }
        path = QDir::cleanPath(base.absoluteFilePath(path));
        if (path.endsWith(QStringLiteral(".tilora"), Qt::CaseInsensitive) || holdsProject(path)) {
            request.project = path;
            request.photos.clear();
            return request;
        }
        request.photos << path;
    }
    return request;
}

}  // namespace tilora
