#pragma once

#include <cairo.h>

#include <functional>
#include <vector>

#include "export/export_snapshot.h"
#include "imaging/color_transform.h"
#include "imaging/photo_image.h"
#include "layout/layout_division.h"
#include "models/collage_photo.h"
#include "models/layout_node.h"

namespace tilora {

// The one routine that draws a collage page, for the raster export (cairo image surface, unit =
// pixel) and the PDF export (cairo PDF surface, unit = point): the page in the default class's
// colour, then depth-first each linear node's child 0, gap 0, child 1, ...; empty tiles white,
// photos covering their tile, cropped as CropGeometry says.
class PagePainter {
  public:
    struct PlacedTile {
        TileNodePtr tile;
        RectF rect;
    };
    using PhotoLookup = std::function<const PhotoImage*(const CollagePhoto& photo)>;
    // A photo already resampled to page pixels for one tile: painted unscaled with its top-left
    // pixel at (x, y), clipped to the tile.
    struct Resampled {
        cairo_surface_t* surface = nullptr;
        int x = 0;
        int y = 0;
    };
    using ResampledLookup =
        std::function<Resampled(const CollagePhoto& photo, const RectF& tileRect)>;

    // unitsPerMm: pixels or points per millimetre. padEdges: sample the photo's edge pixels
    // beyond its border (raster: keeps tile edges from darkening where the filter reaches past
    // the photo); the PDF leaves edges to the viewer.
    PagePainter(const ExportSnapshot& snapshot, double unitsPerMm, double pageWidth,
                double pageHeight, PhotoLookup lookup, bool padEdges);

    // Draws the page with (0, 0) at its top-left corner in cr's user space; parts outside cr's
    // clip are skipped. Throws ExportError when a photo has no image.
    void paint(cairo_t* cr) const;

    // Photos come from here instead of the photo lookup when set.
    void setResampled(ResampledLookup lookup) { resampled_ = std::move(lookup); }
    // Fill colours are sRGB; a page made in another space converts them through this (sRGB bgra
    // into the page's bgra).
    void setFillTransform(ColorTransformPtr transform) { fillTransform_ = std::move(transform); }

    // Every tile with its rectangle, in tree order.
    std::vector<PlacedTile> placeTiles() const;

  private:
    void _paintNode(cairo_t* cr, const LayoutNode& node, const RectF& rect) const;
    void _fill(cairo_t* cr, const RectF& rect, Argb color) const;
    void _paintPhoto(cairo_t* cr, const CollagePhoto& photo, const RectF& rect) const;
    bool _visible(const RectF& rect) const;

    const ExportSnapshot& snapshot_;
    double unitsPerMm_;
    double pageWidth_;
    double pageHeight_;
    PhotoLookup lookup_;
    ResampledLookup resampled_;
    ColorTransformPtr fillTransform_;
    bool padEdges_;
    mutable RectF clip_;
};

}  // namespace tilora
