#pragma once

#include <optional>

namespace tilora {

// Window-manager measurements for one DPI, in physical pixels. On Windows these come straight from
// GetSystemMetricsForDpi; elsewhere they are derived from the frame the window manager draws.
struct BadgeMetrics {
    int dpi = 96;
    int paddedBorder = 0;        // p
    int frameX = 0;              // fx
    int frameY = 0;              // fy
    int captionHeight = 0;       // ch
    int smallIconWidth = 0;      // ic
    int captionButtonWidth = 0;  // bw
};

// The measured texts, in physical pixels, with the badge font for the same DPI.
struct BadgeTextMeasure {
    int titleWidth = 0;
    int textWidth = 0;
    int textHeight = 0;
};

// Edges as Windows' RECT has them: right and bottom lie one past the last pixel.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

struct BadgeBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const BadgeBox&) const = default;
};

// Windows' MulDiv: 64-bit product, quotient rounded half away from zero, -1 when the divisor is 0
// or the result does not fit. Reimplemented so that every platform scales the margins alike.
int mulDiv(int number, int numerator, int denominator);

// The margins of the badge at a DPI: horizontal unit H, vertical margin V and gap G.
struct BadgeMargins {
    int horizontal = 0;
    int vertical = 0;
    int gap = 0;
};
BadgeMargins badgeMargins(int dpi);

// Where the badge goes over the title bar of a window with the outer rectangle `window`, or
// nothing when it does not fit between the title and the caption buttons.
std::optional<BadgeBox> placeBadge(const BadgeMetrics& metrics, const ScreenRect& window,
                                   const BadgeTextMeasure& text);

}  // namespace tilora
