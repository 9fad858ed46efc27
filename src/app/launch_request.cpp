#include "app/launch_request.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace tilora {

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
        if (path.endsWith(QStringLiteral(".tilora"), Qt::CaseInsensitive)) {
            request.project = path;
            request.photos.clear();
            return request;
        }
        request.photos << path;
    }
    return request;
}

}  // namespace tilora
