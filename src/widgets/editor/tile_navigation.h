#pragma once

#include <QRectF>
#include <vector>

namespace tilora {

// Which tile the arrow keys go to from another: the nearest one on that side that lies beside it
// (overlapping it across the direction of travel), and where none does, the nearest one on that
// side at all. Tiles never overlap, so "on that side" is clear-cut.
class TileNavigation {
  public:
    enum class Direction { left, right, up, down };

    // The index into rects of the neighbour of rects[from], or -1 when there is none.
    static int neighbour(const std::vector<QRectF>& rects, int from, Direction direction);
};

}  // namespace tilora
