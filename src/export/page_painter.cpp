/*
 * Draws a collage page with cairo by walking the layout tree: linear nodes are divided into child
 * rectangles and gaps, tiles become photos or white areas. placeTiles makes the same walk without
 * drawing, so a caller can learn which tile lands where. paint first records the context's clip in
 * clip_, and whatever lies outside it is skipped, which keeps painting a page in strips cheap.
 * Since clip_ belongs to the painter, one painter can serve only one paint at a time.
 */
#include "export/page_painter.h"

#include <algorithm>
#include <cmath>

#include "project/export_error.h"

namespace tilora {

namespace {

// Adds the tiles below node in the order divide visits them. Gaps are ignored, hence the empty
// last callback.
void walkTiles(const LayoutNode& node, const RectF& rect, const BorderClassRegistry& registry,
               double unitsPerMm, std::vector<PagePainter::PlacedTile>& out) {
    if (node.isTile()) {
        // Called on a const tile, shared_from_this would give a pointer to const, which
        // PlacedTile's pointer does not accept. The shared pointer keeps the tile alive for the
        // caller.
        auto& tile = const_cast<TileNode&>(static_cast<const TileNode&>(node));
        out.push_back({std::static_pointer_cast<TileNode>(tile.shared_from_this()), rect});
        return;
    }
    const auto& linear = static_cast<const LinearNode&>(node);
    division::divide(linear, rect, registry, unitsPerMm, division::Weights::exact,
                     [&](std::size_t i, const RectF& child) {
                         walkTiles(*linear.children[i], child, registry, unitsPerMm, out);
                     },
                     {});
}

}  // namespace

PagePainter::PagePainter(const ExportSnapshot& snapshot, double unitsPerMm, double pageWidth,
                         double pageHeight, PhotoLookup lookup, bool padEdges)
    : snapshot_(snapshot),
      unitsPerMm_(unitsPerMm),
      pageWidth_(pageWidth),
      pageHeight_(pageHeight),
      lookup_(std::move(lookup)),
      padEdges_(padEdges) {}

std::vector<PagePainter::PlacedTile> PagePainter::placeTiles() const {
    std::vector<PlacedTile> out;
    if (!snapshot_.layout)
        return out;
    // Content rectangle, scale and exact weights have to match those in paint and _paintNode, or
    // the places reported here would differ from what is drawn.
    const RectF content =
        division::contentRect(pageWidth_, pageHeight_, snapshot_.borderClasses, unitsPerMm_);
    walkTiles(*snapshot_.layout, content, snapshot_.borderClasses, unitsPerMm_, out);
    return out;
}

void PagePainter::paint(cairo_t* cr) const {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The extents come in user space, the same units as the tile rectangles, so the two can be
    // compared directly.
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    clip_ = RectF{x1, y1, x2, y2};

    // The background goes first and covers the whole page; what stays visible around the content
    // rectangle is the outer border.
    _fill(cr, RectF{0, 0, pageWidth_, pageHeight_}, snapshot_.borderClasses.defaultClass().color);
    if (!snapshot_.layout)
        return;
    const RectF content =
        division::contentRect(pageWidth_, pageHeight_, snapshot_.borderClasses, unitsPerMm_);
    _paintNode(cr, *snapshot_.layout, content);
}

void PagePainter::_paintNode(cairo_t* cr, const LayoutNode& node, const RectF& rect) const {
    if (node.isTile()) {
        const auto& tile = static_cast<const TileNode&>(node);
        if (tile.photo) {
            _paintPhoto(cr, *tile.photo, rect);
        } else {
            // A tile without a photo is opaque white, not the border colour behind it.
            _fill(cr, rect, 0xFFFFFFFFu);
        }
        return;
    }
    const auto& linear = static_cast<const LinearNode&>(node);
    division::divide(
        linear, rect, snapshot_.borderClasses, unitsPerMm_, division::Weights::exact,
        [&](std::size_t i, const RectF& child) { _paintNode(cr, *linear.children[i], child); },
        [&](const division::Gap& gap) { _fill(cr, gap.rect, gap.borderClass.color); });
}

// Touching is not enough: with a clip from 100 to 200, a tile whose bottom is at 100 is skipped.
// Empty rectangles are never visible.
bool PagePainter::_visible(const RectF& rect) const {
    return rect.width() > 0 && rect.height() > 0 && rect.right > clip_.left &&
           rect.left < clip_.right && rect.bottom > clip_.top && rect.top < clip_.bottom;
}

void PagePainter::_fill(cairo_t* cr, const RectF& rect, Argb color) const {
    if (!_visible(rect))
        return;
    if (fillTransform_) {
        // The transform works on bytes in the order B, G, R, A, so the colour is unpacked that way
        // and packed again afterwards: 0xFF336699 becomes 99, 66, 33, FF.
        std::uint8_t px[4] = {static_cast<std::uint8_t>(color & 0xFF),
                              static_cast<std::uint8_t>((color >> 8) & 0xFF),
                              static_cast<std::uint8_t>((color >> 16) & 0xFF),
                              static_cast<std::uint8_t>(color >> 24)};
        fillTransform_->apply(px, px, 1);
        color = Argb(px[3]) << 24 | Argb(px[2]) << 16 | Argb(px[1]) << 8 | px[0];
    }
    // cairo takes channels from 0 to 1, red first: 0x33 is 51, which gives 0.2.
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, ((color >> 24) & 0xFF) / 255.0);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
}

void PagePainter::_paintPhoto(cairo_t* cr, const CollagePhoto& photo, const RectF& rect) const {
    if (!_visible(rect))
        return;
    // With resampled_ set, the pixels arrive already scaled for this rectangle and lookup_ is not
    // asked. Nearest filtering then copies them without blending neighbours.
    if (resampled_) {
        const Resampled pixels = resampled_(photo, rect);
        if (!pixels.surface)
            throw ExportError("Foto " + photo.id + " fehlt beim Zeichnen.");
        cairo_save(cr);
        cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
        cairo_clip(cr);
        cairo_set_source_surface(cr, pixels.surface, pixels.x, pixels.y);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    const PhotoImage* image = lookup_(photo);
    // A missing photo stops the export, so no page comes out with a hole in it.
    if (!image)
        throw ExportError("Foto " + photo.id + " fehlt beim Zeichnen.");
    const double iw = image->orientedWidth();
    const double ih = image->orientedHeight();
    // The crop comes from the snapshot, so edits made while the export runs do not show in it.
    const RectF source =
        CropGeometry::visibleRect(iw, ih, rect.width(), rect.height(), snapshot_.framingOf(photo));
    if (source.width() <= 0 || source.height() <= 0)
        return;
    const double sx = rect.width() / source.width();
    const double sy = rect.height() / source.height();

    // surface pixel -> upright picture -> source rectangle at the origin -> tile on the page
    cairo_matrix_t toPage = image->surfaceToOriented();
    cairo_matrix_t place;
    // Scales the visible part to the tile and moves it into place. A source 2000 wide from 500, on
    // a tile 400 wide at 100, gives a scale of 0.2 and an offset of 100 - 500 * 0.2 = 0, so 500
    // lands on 100 and 2500 on 500.
    cairo_matrix_init(&place, sx, 0, 0, sy, rect.left - source.left * sx,
                      rect.top - source.top * sy);
    // cairo applies the first factor first: the picture is turned upright and only then placed.
    cairo_matrix_multiply(&toPage, &toPage, &place);
    // A pattern's matrix leads from the page to the surface, the opposite of toPage, so it has to
    // be inverted.
    cairo_matrix_t toSurface = toPage;
    if (cairo_matrix_invert(&toSurface) != CAIRO_STATUS_SUCCESS)
        return;

    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image->surface());
    cairo_pattern_set_matrix(pattern, &toSurface);
    cairo_pattern_set_filter(pattern, image->filter());
    // At the picture's rim the filter reads past the last pixel. Padding repeats that pixel;
    // without it the edge blends with transparency.
    cairo_pattern_set_extend(pattern, padEdges_ ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    // The clip holds the photo inside its tile, and the restore below lifts it again for the next
    // one.
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    // The context holds its own reference to a source, so this gives up only the one created here.
    cairo_pattern_destroy(pattern);
}

}  // namespace tilora
