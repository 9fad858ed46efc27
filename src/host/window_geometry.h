#pragma once

namespace tilora {

// An outer window rectangle in physical pixels.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// Scales an origin and size given in logical units (pixels at 96 DPI) by a monitor's factor
// (DPI / 96), truncating each value like the window creation does.
WindowGeometry scaleWindowGeometry(int x, int y, int width, int height, double scale);

}  // namespace tilora
