#pragma once

#include <QIcon>
#include <QString>

namespace tilora::icons {

// An icon by our own name ("save", "folder", "info", ...): the platform theme's icon where it has
// one, else our SVG from the resources (assets/icons/<name>.svg).
QIcon get(const QString& name);

}  // namespace tilora::icons
