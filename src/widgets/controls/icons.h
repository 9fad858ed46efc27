#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace tilora::icons {

// An icon by our own name ("save", "folder", "info", ...): the platform theme's icon where it has
// one, else our SVG from the resources (assets/icons/<name>.svg).
QIcon get(const QString& name);
// The same icon drawn in another colour (for icons on filled buttons or in the primary colour).
QIcon get(const QString& name, const QColor& color);

// The label of a button with an icon: the styles put the icon right against the text, so the text
// starts with a little room of its own.
inline QString withIconGap(const QString& text) {
    return QStringLiteral("\u2002") + text;
}

}  // namespace tilora::icons
