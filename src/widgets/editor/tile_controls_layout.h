#pragma once

#include <QRect>
#include <QSize>
#include <array>
#include <vector>

namespace tilora {

// Where the controls of a tile go, for its size alone: the resolution badge in the top-right
// corner, whether or not the other controls show (so it never jumps when the pointer comes);
// replace and remove beside it; a "+" at the middle of each edge; the add-photo button in the
// middle of an empty tile. Where they do not fit without touching, they shrink to three
// quarters; where that is not enough either, they fold into one button that opens the tile's
// menu (which offers every command anyway), and on the smallest tiles only the badge stays.
// No two controls ever overlap, and none sticks out of the tile.
struct TileControlsLayout {
    enum class Fold { full, compact, folded, badgeOnly };

    Fold fold = Fold::full;
    // The size the buttons are drawn at: 1 or 0.75.
    double scale = 1;
    // Empty rectangles are controls that are not shown at this size.
    QRect badge;
    QRect replace;
    QRect remove;
    QRect more;
    std::array<QRect, 4> plus{};  // top, bottom, left, right
    QRect addPhoto;

    static TileControlsLayout forTile(QSize tile, bool hasPhoto);

    // Every control this layout shows (the badge and the buttons), for checks.
    std::vector<QRect> shown() const;
    // Whether they all lie inside a tile of that size, at least the minimum gap apart.
    bool fits(QSize tile) const;

    static constexpr int kMinimumGap = 2;
};

}  // namespace tilora
