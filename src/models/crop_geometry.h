#pragma once

#include <optional>

#include "models/collage_photo.h"
#include "models/rect_f.h"

namespace tilora {

// Everything that decides which part of a photo a tile shows. Views and exports take it from the
// photo, or from a drag in progress, and hand it to CropGeometry.
struct Framing {
    Alignment alignment;
    double zoom = 1.0;
    std::optional<FocusBox> focus;
    bool croppedByHand = false;

    static Framing of(const CollagePhoto& photo) {
        return Framing{photo.alignment, photo.zoom, photo.focus, photo.croppedByHand};
    }
    // Tiles place the photo by its focus, not by its alignment.
    bool followsFocus() const { return focus.has_value() && !croppedByHand; }
    bool operator==(const Framing&) const = default;
};

// The crop rule shared by the editor, the export (raster, PDF and so print) and the command line:
// the photo covers its tile, enlarged by its zoom, and the overflow is cut by its alignment, or,
// while the crop follows the focus, so that the focus box stays in view and as central as the
// tile's shape allows. Pictures are the photo's upright pixels at any scale.
class CropGeometry {
  public:
    // The scale at which a picture covers a tile (0 for a picture or tile without area).
    static double coverScale(double imageWidth, double imageHeight, double tileWidth,
                             double tileHeight);
    // The zoom as the crop uses it: inside 1..kMaxZoom, 1 for anything that is no number.
    static double usableZoom(double zoom);

    // The part of the picture the tile shows, always inside the picture whatever the framing holds
    // (files may carry values outside their ranges). Empty for a picture or tile without area.
    static RectF visibleRect(double imageWidth, double imageHeight, double tileWidth,
                             double tileHeight, const Framing& framing);
    static RectF visibleRect(const CollagePhoto& photo, double tileWidth, double tileHeight) {
        return visibleRect(double(photo.pixelWidth), double(photo.pixelHeight), tileWidth,
                           tileHeight, Framing::of(photo));
    }

    // The alignment the tile shows the picture with: the framing's own, or the one its focus box
    // gives for this tile's shape and zoom. Along an axis without overflow it keeps the framing's
    // value, which matters again once the photo is enlarged.
    static Alignment shownAlignment(double imageWidth, double imageHeight, double tileWidth,
                                    double tileHeight, const Framing& framing);

    // The alignment at zoom newZoom that keeps the picture's point under (atX, atY), fractions of
    // the tile from its top-left corner, where it is on screen: a zoom around the pointer.
    static Alignment alignmentForZoom(double imageWidth, double imageHeight, double tileWidth,
                                      double tileHeight, const Framing& framing, double newZoom,
                                      double atX, double atY);
};

}  // namespace tilora
