#pragma once

namespace tilora {

// A rectangle in any unit (millimetres, pixels, points, a photo's pixels), y downwards.
struct RectF {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool operator==(const RectF&) const = default;
};

}  // namespace tilora
