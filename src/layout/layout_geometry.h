#pragma once

#include <utility>
#include <vector>

#include "layout/layout_division.h"
#include "models/border_class.h"
#include "models/layout_node.h"

namespace tilora {

// Tile rectangles in millimetres on the printed page, in tree order.
using TileRects = std::vector<std::pair<TileNodePtr, RectF>>;

class LayoutGeometry {
  public:
    static TileRects computeTileRects(const LayoutNodePtr& root, double widthMm, double heightMm,
                                      const BorderClassRegistry& registry);
    // The entry of one tile (by identity), or nullptr.
    static const RectF* find(const TileRects& rects, const TileNode* tile);
};

}  // namespace tilora
