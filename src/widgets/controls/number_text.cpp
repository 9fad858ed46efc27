#include "widgets/controls/number_text.h"

#include <charconv>

namespace tilora {

QString shortestNumberText(double value) {
    char buffer[64];
    // to_chars without a format gives the shortest round-trip form; integers come without a
    // fraction.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

}  // namespace tilora
