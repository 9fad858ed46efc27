#include "widgets/editor/tile_controls_layout.h"

#include <cmath>

namespace tilora {

namespace {

// The sizes of the full look (see TileIconButton and ResolutionBadge); the compact look is three
// quarters of each.
struct TileControlMetrics {
    int inset;     // from the tile's edges to the corner group
    int gap;       // between the corner group's members
    int badge;     // disc
    int dark;      // replace, remove, more
    int plus;      // disc of a "+"
    int plusRoom;  // a "+" is raised: its shadow needs room below the disc
    int plusInset;
    int addPhoto;
};

TileControlMetrics metrics(double scale) {
    const auto s = [scale](int full) { return int(std::lround(full * scale)); };
    return {s(4), s(4), s(18), s(24), s(22), 2, 2, s(32)};
}

TileControlsLayout arrange(QSize tile, bool hasPhoto, TileControlsLayout::Fold fold, double scale) {
    TileControlsLayout layout;
    layout.fold = fold;
    layout.scale = scale;
    const TileControlMetrics m = metrics(scale);
    const int w = tile.width();
    const int h = tile.height();
    // The badge's place is fixed: its own corner, the same hovered or not.
    int right = w - m.inset;
    if (hasPhoto) {
        layout.badge = QRect(right - m.badge, m.inset, m.badge, m.badge);
        right = layout.badge.left() - m.gap;
    }
    if (fold == TileControlsLayout::Fold::badgeOnly)
        return layout;
    if (fold == TileControlsLayout::Fold::folded) {
        // Beside the badge where the tile is wide enough, else below it: a narrow strip still
        // shows that its commands are there.
        if (!hasPhoto || w >= m.inset + m.dark + m.gap + m.badge + m.inset)
            layout.more = QRect(m.inset, m.inset, m.dark, m.dark);
        else
            layout.more =
                QRect(w - m.inset - m.dark, layout.badge.bottom() + 1 + m.gap, m.dark, m.dark);
    } else {
        layout.remove = QRect(right - m.dark, m.inset, m.dark, m.dark);
        if (hasPhoto)
            layout.replace = QRect(layout.remove.left() - m.gap - m.dark, m.inset, m.dark, m.dark);
        // Placed by the disc; the widget is a little larger for the shadow.
        const int d = m.plus;
        const int room = d + m.plusRoom;
        layout.plus[0] = QRect((w - d) / 2, m.plusInset, room, room);
        layout.plus[1] = QRect((w - d) / 2, h - m.plusInset - room, room, room);
        layout.plus[2] = QRect(m.plusInset, (h - d) / 2, room, room);
        layout.plus[3] = QRect(w - m.plusInset - d, (h - d) / 2, room, room);
    }
    if (!hasPhoto)
        layout.addPhoto = QRect((w - m.addPhoto) / 2, (h - m.addPhoto) / 2, m.addPhoto, m.addPhoto);
    return layout;
}

}  // namespace

std::vector<QRect> TileControlsLayout::shown() const {
    std::vector<QRect> out;
    for (const QRect& r :
         {badge, replace, remove, more, plus[0], plus[1], plus[2], plus[3], addPhoto}) {
        if (!r.isEmpty())
            out.push_back(r);
    }
    return out;
}

bool TileControlsLayout::fits(QSize tile) const {
    const std::vector<QRect> rects = shown();
    const QRect inside(QPoint(0, 0), tile);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (!inside.contains(rects[i]))
            return false;
        // Half the gap around each: two rectangles closer than the gap touch.
        const QRect grown = rects[i].adjusted(-kMinimumGap, -kMinimumGap, kMinimumGap, kMinimumGap);
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            if (grown.intersects(rects[j]))
                return false;
        }
    }
    return true;
}

TileControlsLayout TileControlsLayout::forTile(QSize tile, bool hasPhoto) {
    using F = Fold;
    const std::pair<F, double> tries[] = {
        {F::full, 1.0}, {F::compact, 0.75}, {F::folded, 0.75}, {F::badgeOnly, 0.75}};
    for (const auto& [fold, scale] : tries) {
        TileControlsLayout layout = arrange(tile, hasPhoto, fold, scale);
        if (layout.fits(tile))
            return layout;
        // An empty tile's add-photo button may go where it does not fit: the menu has it too.
        if (!layout.addPhoto.isEmpty()) {
            layout.addPhoto = QRect();
            if (fold != F::full && fold != F::compact && layout.fits(tile))
                return layout;
        }
    }
    // Smaller than a badge: nothing on it, the menu still works.
    TileControlsLayout none;
    none.fold = F::badgeOnly;
    none.scale = 0.75;
    return none;
}

}  // namespace tilora
