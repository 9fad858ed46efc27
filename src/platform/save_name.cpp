#include "platform/save_name.h"

#include <algorithm>

namespace tilora {

namespace {

constexpr int kLongestExtension = 8;

// Where the file name starts in path: after the last slash (a backslash too, for Windows paths).
qsizetype nameStart(const QString& path) {
    return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1;
}

}  // namespace

QString SaveName::extensionOf(const QString& path) {
    const qsizetype start = nameStart(path);
    const qsizetype dot = path.lastIndexOf('.');
    // A dot that starts the name marks a hidden file, not an extension.
    if (dot <= start)
        return {};
    const QString candidate = path.mid(dot + 1);
    if (candidate.isEmpty() || candidate.size() > kLongestExtension)
        return {};
    for (const QChar c : candidate) {
        if (!c.isLetterOrNumber())
            return {};
    }
    return candidate;
}

QString SaveName::withExtension(const QString& path, const QStringList& extensions) {
    if (extensions.isEmpty() || !extensionOf(path).isEmpty())
        return path;
    QString base = path;
    while (base.size() > nameStart(base) + 1 && base.endsWith('.'))
        base.chop(1);
    return base + '.' + extensions.front();
}

QString SaveName::otherExtension(const QString& path, const QStringList& extensions) {
    const QString extension = extensionOf(path);
    if (extensions.isEmpty() || extension.isEmpty() ||
        extensions.contains(extension, Qt::CaseInsensitive)) {
        return {};
    }
    return extension;
}

QString SaveName::withAddedExtension(const QString& path, const QStringList& extensions) {
    return extensions.isEmpty() ? path : path + '.' + extensions.front();
}

}  // namespace tilora
