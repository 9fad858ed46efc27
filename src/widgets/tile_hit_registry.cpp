/*
 * Keeps one handle per tile, created on first request, and finds the tile under a point by asking
 * each handle's widget where it is now.
 */
#include "widgets/tile_hit_registry.h"

namespace tilora {

TileHitRegistry::Handle& TileHitRegistry::keyFor(const TileNodePtr& tile) {
    for (auto& entry : entries_) {
        if (entry.tile == tile)
            return *entry.handle;
    }
    // The handle has its own allocation, so references returned earlier stay valid when the list
    // grows and moves its entries.
    entries_.push_back(Entry{tile, std::make_unique<Handle>()});
    return *entries_.back().handle;
}

TileNodePtr TileHitRegistry::tileAt(QPointF point) const {
    for (const auto& entry : entries_) {
        const QWidget* element = entry.handle->element();
        if (!element || !element->isVisible())
            continue;
        const QPointF topLeft = element->mapTo(element->window(), QPointF(0, 0));
        const double left = topLeft.x();
        const double top = topLeft.y();
        // Right and bottom edges are excluded, so a point on the shared edge of two adjoining
        // tiles belongs to one of them only.
        if (left <= point.x() && point.x() < left + element->width() && top <= point.y() &&
            point.y() < top + element->height()) {
            return entry.tile;
        }
    }
    return nullptr;
}

}  // namespace tilora
