/*
 * Finds an icon by name, first among the bundled SVG resources, then in the desktop theme through
 * a small table of names.
 */
#include "widgets/icons.h"

#include <QFile>
#include <QHash>

namespace tilora::icons {

namespace {

// Our names mapped to freedesktop icon-naming-spec names, where one fits.
const QHash<QString, QString>& themeNames() {
    static const QHash<QString, QString> names = {
        {"back", "go-previous"},     {"save", "document-save"}, {"save_as", "document-save-as"},
        {"folder", "document-open"}, {"info", "help-about"},    {"delete", "edit-delete"},
    };
    return names;
}

}  // namespace

QIcon get(const QString& name) {
    const QString resource = ":/icons/" + name + ".svg";
    if (QFile::exists(resource))
        return QIcon(resource);
    // Reached only when no SVG is bundled; "save" then asks the theme for "document-save".
    if (auto it = themeNames().find(name); it != themeNames().end()) {
        return QIcon::fromTheme(*it);
    }
    // A name with neither a bundled SVG nor a table entry gives a null icon.
    return QIcon();
}

}  // namespace tilora::icons
