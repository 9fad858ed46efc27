#pragma once

#include <QPointF>
#include <QSizeF>

#include "models/collage_model.h"

namespace tilora {

// The zoom of a tile's photo as the editor changes it: wheel notches and menu steps, around a
// point of the tile, never past the resolution limit (the zoom at which the photo's pixels fall to
// a third of the document's target). A photo already beyond the limit (a file, a lower target
// before) may still be zoomed out.
class TileZoom {
  public:
    // One wheel notch and one menu step.
    static constexpr double kStep = 1.25;

    // The largest zoom the editor allows the photo of tile; 1 without a photo.
    static double limit(const CollageModel& model, const TileNodePtr& tile);
    // Multiplies the zoom by factor, keeping the photo's point at `at` (tile pixels) where it is in
    // a tile of tileSize. merge: one step with the calls before it for the same photo (a wheel
    // gesture). False when nothing changed: no photo, or already at 1 or at the limit.
    static bool zoomBy(CollageModel& model, const TileNodePtr& tile, double factor, QSizeF tileSize,
                       QPointF at, bool merge);
    // Back to 1, the photo covering the tile; its placement stays.
    static bool fit(CollageModel& model, const TileNodePtr& tile);
};

}  // namespace tilora
