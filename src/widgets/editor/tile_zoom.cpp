/*
 * Works out a new zoom for a tile's photo, bounded by print resolution, and hands it to the model,
 * which makes the change. zoomBy takes its ceiling from limit, which lays out the whole page to
 * learn the tile's printed size in millimetres. fit needs neither and goes straight back to 1.
 */
#include "widgets/editor/tile_zoom.h"

#include <algorithm>
#include <cmath>

#include "layout/layout_geometry.h"
#include "layout/resolution_advisor.h"
#include "models/crop_geometry.h"

namespace tilora {

double TileZoom::limit(const CollageModel& model, const TileNodePtr& tile) {
    if (!tile || !tile->photo)
        return 1.0;
    const TileRects rects = LayoutGeometry::computeTileRects(
        model.layout(), model.format().widthMm(), model.format().heightMm(), model.borderClasses());
    const RectF* rect = LayoutGeometry::find(rects, tile.get());
    if (!rect)
        return 1.0;
    return ResolutionAdvisor::zoomLimit(*tile->photo, rect->width(), rect->height(),
                                        model.targetPrintDpi());
}

bool TileZoom::zoomBy(CollageModel& model, const TileNodePtr& tile, double factor, QSizeF tileSize,
                      QPointF at, bool merge) {
    // Written as !(factor > 0) so that NaN is refused along with zero and negative factors.
    if (!tile || !tile->photo || !(factor > 0) || !std::isfinite(factor) || tileSize.isEmpty())
        return false;
    const CollagePhoto& photo = *tile->photo;
    const double now = CropGeometry::usableZoom(photo.zoom);
    // Zooming in stops at the limit, or where the photo already is beyond it.
    const double ceiling = std::max(limit(model, tile), now);
    // With a limit of 3, zoom 2.8 times 1.25 is cut from 3.5 to 3. At zoom 5, already beyond that
    // limit, zooming in stays at 5 and a factor of 0.8 gives 4.
    const double wanted = std::clamp(now * factor, 1.0, factor > 1 ? ceiling : now);
    if (std::abs(wanted - now) < 1e-9)
        return false;
    const double atX = std::clamp(at.x() / tileSize.width(), 0.0, 1.0);
    const double atY = std::clamp(at.y() / tileSize.height(), 0.0, 1.0);
    // Must be computed before zoomPhoto, since it starts from the framing the photo has at the old
    // zoom.
    const Alignment alignment = CropGeometry::alignmentForZoom(
        double(photo.pixelWidth), double(photo.pixelHeight), tileSize.width(), tileSize.height(),
        Framing::of(photo), wanted, atX, atY);
    model.zoomPhoto(tile, wanted, alignment, merge);
    return true;
}

bool TileZoom::fit(CollageModel& model, const TileNodePtr& tile) {
    if (!tile || !tile->photo || CropGeometry::usableZoom(tile->photo->zoom) == 1.0)
        return false;
    model.zoomPhoto(tile, 1.0);
    return true;
}

}  // namespace tilora
