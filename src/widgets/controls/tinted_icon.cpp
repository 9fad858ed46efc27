/*
 * Paints a named icon in a single colour and keeps the result, so a repeated request costs one
 * hash lookup.
 */
#include "widgets/controls/tinted_icon.h"

#include <QHash>
#include <QPainter>

#include "widgets/controls/icons.h"

namespace tilora {

QPixmap tintedIcon(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio) {
    // Buttons repaint on every layout pass; the recoloured pixmaps are made once.
    static QHash<QString, QPixmap> cache;
    // The ratio belongs to the key because the same logical size needs more pixels on a denser
    // screen.
    const QString key = name + '|' + QString::number(size.width()) + 'x' +
                        QString::number(size.height()) + '|' + QString::number(color.rgba()) + '|' +
                        QString::number(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const QIcon icon = icons::get(name);
    QPixmap result;
    if (!icon.isNull()) {
        QPixmap source = icon.pixmap(size, devicePixelRatio);
        if (!source.isNull()) {
            QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            // SourceIn keeps the icon's alpha and replaces its colour, so the soft edges survive.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), color);
            painter.end();
            result = QPixmap::fromImage(image);
            result.setDevicePixelRatio(source.devicePixelRatio());
        }
    }
    // A null result is stored too, so an unknown name is not looked up again for the same key.
    cache.insert(key, result);
    return result;
}

}  // namespace tilora
