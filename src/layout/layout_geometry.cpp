/*
 * Flattens a layout tree into a list of tile rectangles, depth first. computeTileRects starts from
 * the page's content rectangle, walk has division::divide split each inner node and recurses from
 * the child callback, and find scans the finished list.
 */
#include "layout/layout_geometry.h"

namespace tilora {

namespace {

void walk(const LayoutNodePtr& node, const RectF& rect, const BorderClassRegistry& registry,
          TileRects& out) {
    if (node->isTile()) {
        out.emplace_back(std::static_pointer_cast<TileNode>(node), rect);
        return;
    }
    const auto& linear = static_cast<const LinearNode&>(*node);
    division::divide(
        linear, rect, registry, 1.0, division::Weights::exact,
        [&](std::size_t i, const RectF& child) { walk(linear.children[i], child, registry, out); },
        nullptr);
}

}  // namespace

TileRects LayoutGeometry::computeTileRects(const LayoutNodePtr& root, double widthMm,
                                           double heightMm, const BorderClassRegistry& registry) {
    TileRects out;
    if (root)
        walk(root, division::contentRect(widthMm, heightMm, registry, 1.0), registry, out);
    return out;
}

const RectF* LayoutGeometry::find(const TileRects& rects, const TileNode* tile) {
    for (const auto& [node, rect] : rects) {
        // The result points into rects, so it is valid only while that list lives unchanged.
        if (node.get() == tile)
            return &rect;
    }
    return nullptr;
}

}  // namespace tilora
