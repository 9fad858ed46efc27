#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace tilora {

// Our icon by name, recoloured in one colour (white on filled buttons, grey on the empty tile).
// A null pixmap when there is no such icon.
QPixmap tintedIcon(const QString& name, QSize size, const QColor& color, qreal devicePixelRatio);

}  // namespace tilora
