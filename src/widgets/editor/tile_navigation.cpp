#include "widgets/editor/tile_navigation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace tilora {

namespace {

// Rectangles on the page meet within rounding; a gap between tiles is far wider than this.
constexpr double kSlack = 1e-6;

}  // namespace

int TileNavigation::neighbour(const std::vector<QRectF>& rects, int from, Direction direction) {
    if (from < 0 || from >= int(rects.size()))
        return -1;
    const QRectF& c = rects[std::size_t(from)];
    const bool horizontal = direction == Direction::left || direction == Direction::right;
    const bool forward = direction == Direction::right || direction == Direction::down;
    int best = -1;
    // (lies beside it: 0 first, distance along the travel, distance across it)
    auto bestKey =
        std::make_tuple(2, std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (int(i) == from)
            continue;
        const QRectF& r = rects[i];
        // How far r lies beyond c's edge in the direction of travel; negative: not on that side.
        double gap = 0;
        if (horizontal)
            gap = forward ? r.left() - c.right() : c.left() - r.right();
        else
            gap = forward ? r.top() - c.bottom() : c.top() - r.bottom();
        if (gap < -kSlack)
            continue;
        const double overlap = horizontal
                                   ? std::min(c.bottom(), r.bottom()) - std::max(c.top(), r.top())
                                   : std::min(c.right(), r.right()) - std::max(c.left(), r.left());
        const double across = horizontal ? std::abs(r.center().y() - c.center().y())
                                         : std::abs(r.center().x() - c.center().x());
        const auto key = std::make_tuple(overlap > kSlack ? 0 : 1, std::max(gap, 0.0), across);
        if (key < bestKey) {
            bestKey = key;
            best = int(i);
        }
    }
    return best;
}

}  // namespace tilora
