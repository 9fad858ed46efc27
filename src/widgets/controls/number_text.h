#pragma once

#include <QString>

namespace tilora {

// The shortest decimal text that reads back as the same double: 3.0 gives "3", 0.5 gives "0.5",
// 1.25 gives "1.25". Used wherever a border width in millimetres is shown or edited.
QString shortestNumberText(double value);

}  // namespace tilora
