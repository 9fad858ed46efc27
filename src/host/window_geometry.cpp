/*
 * Multiplies each value by the factor and cuts toward zero: 101 at 1.25 gives 126.
 */
#include "host/window_geometry.h"

namespace tilora {

WindowGeometry scaleWindowGeometry(int x, int y, int width, int height, double scale) {
    return {static_cast<int>(x * scale), static_cast<int>(y * scale),
            static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

}  // namespace tilora
