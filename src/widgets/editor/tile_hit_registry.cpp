/*
 * Links tiles to the widgets that show them and answers which tile lies under a window point. A
 * widget attaches itself to the handle from keyFor(), and tileAt() skips handles whose widget is
 * gone or hidden.
 */
#include "widgets/editor/tile_hit_registry.h"

namespace tilora {

TileHitRegistry::Handle& TileHitRegistry::keyFor(const TileNodePtr& tile) {
    Entry& entry = entries_[tile.get()];
    if (entry.tile != tile) {
        // First request, or a new tile at the address of a forgotten one.
        entry.tile = tile;
        entry.handle = std::make_unique<Handle>();
    }
    return *entry.handle;
}

TileNodePtr TileHitRegistry::tileAt(QPointF point) const {
    for (const auto& [key, entry] : entries_) {
        const QWidget* element = entry.handle->element();
        if (!element || !element->isVisible())
            continue;
        const QPointF topLeft = element->mapTo(element->window(), QPointF(0, 0));
        const double left = topLeft.x();
        const double top = topLeft.y();
        // A widget at 100 with width 50 covers 100 up to, but not including, 150, so neighbours
        // never share an edge.
        if (left <= point.x() && point.x() < left + element->width() && top <= point.y() &&
            point.y() < top + element->height()) {
            return entry.tile;
        }
    }
    return nullptr;
}

void TileHitRegistry::forget(const TileNode* tile) {
    entries_.erase(tile);
}

}  // namespace tilora
