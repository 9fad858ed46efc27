#include "widgets/controls/icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tilora::icons {

namespace {

// Our names mapped to freedesktop's standard icon names, where one fits.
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
    if (auto it = themeNames().find(name); it != themeNames().end()) {
        return QIcon::fromTheme(*it);
    }
    return QIcon();
}

QIcon get(const QString& name, const QColor& color) {
    QFile file(":/icons/" + name + ".svg");
    if (!file.open(QIODevice::ReadOnly))
        return get(name);
    // Our SVGs draw in one ink colour; swapping that one literal keeps the shapes untouched.
    QByteArray svg = file.readAll();
    svg.replace("#3F4947", color.name(QColor::HexRgb).toUpper().toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace tilora::icons
