/*
 * Computes where the badge sits in a title bar, from measurements the caller supplies; all lengths
 * are physical pixels, and the margins grow with the DPI through mulDiv.
 */
#include "host/badge_placement.h"

#include <cstdint>

namespace tilora {

int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t divisor = denominator;
    // With the sign moved to the product, the divisor and its half stay positive and the rounding
    // needs to look at one sign only.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Rounding half away from zero: move the product away from zero by half the divisor before
    // the truncating division.
    const std::int64_t half = divisor / 2;
    // For 10 * 120 / 96 this is (1200 + 48) / 96 = 13, from 12.5; -10 gives -13.
    const std::int64_t result =
        product < 0 ? (product - half) / divisor : (product + half) / divisor;
    // The lower bound also turns away INT32_MIN itself.
    if (result > INT32_MAX || result < -INT32_MAX) {
        return -1;
    }
    return static_cast<int>(result);
}

BadgeMargins badgeMargins(int dpi) {
    return {mulDiv(24, dpi, 96), mulDiv(3, dpi, 96), mulDiv(10, dpi, 96)};
}

std::optional<BadgeBox> placeBadge(const BadgeMetrics& m, const ScreenRect& window,
                                   const BadgeTextMeasure& text) {
    const BadgeMargins margins = badgeMargins(m.dpi);
    const int rightLimit =
        window.right - 3 * m.captionButtonWidth - margins.gap - m.paddedBorder - m.frameX;
    const int leftLimit = window.left + m.frameX + m.paddedBorder + m.smallIconWidth +
                          2 * margins.gap + text.titleWidth;
    const int width = text.textWidth + 4 * margins.horizontal;
    const int height = text.textHeight + 2 * margins.vertical;
    // An exact fit is accepted.
    if (rightLimit - leftLimit < width) {
        return std::nullopt;
    }
    // Centred on the whole window, then pushed inside the limits: with limits 300 and 500, a
    // window from 0 to 1000 and width 150, x = 425 ends past 500 and becomes 350. The width check
    // above keeps that shift from crossing the other limit.
    int x = window.left + (window.right - window.left - width) / 2;
    if (x < leftLimit) {
        x = leftLimit;
    } else if (x + width > rightLimit) {
        x = rightLimit - width;
    }
    const int y = window.top + m.frameY + m.paddedBorder + (m.captionHeight - height) / 2;
    return BadgeBox{x, y, width, height};
}

}  // namespace tilora
