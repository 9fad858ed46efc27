#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "models/layout_node.h"

namespace tilora {

// Finds the tile under a window position for the swap gesture. Each tile on screen attaches its
// element to the handle of its TileNode; the rectangles are read from the elements at the time of
// the question, so they are always the ones shown.
class TileHitRegistry {
  public:
    // Follows the on-screen element of one tile; empty once the element is gone.
    class Handle {
      public:
        void attach(QWidget* element) { element_ = element; }
        QWidget* element() const { return element_.data(); }

      private:
        QPointer<QWidget> element_;
    };

    // The handle of tile, made on first request; the same handle for the same tile object later.
    Handle& keyFor(const TileNodePtr& tile);

    // The tile whose element covers point (window coordinates, right and bottom edges excluded),
    // or null.
    TileNodePtr tileAt(QPointF point) const;

    // Drops the handle of a tile that left the layout (its element is going away with it), so
    // the registry holds no more than the tiles on the page.
    void forget(const TileNode* tile);

    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        TileNodePtr tile;
        std::unique_ptr<Handle> handle;
    };
    std::unordered_map<const TileNode*, Entry> entries_;
};

}  // namespace tilora
