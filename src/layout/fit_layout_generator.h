#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "models/border_class.h"
#include "models/collage_photo.h"
#include "models/layout_node.h"
#include "models/paper_format.h"

namespace tilora {

// Builds a layout for a set of photos in which every tile has nearly its photo's shape, so covering
// cuts little away, and photos with more pixels get larger tiles, so each tile reaches the target
// resolution wherever the photos together have the pixels for the page.
//
// It searches guillotine trees. Each photo first gets a target area: the room between the gaps
// shared by the square root of its pixels, but never more than its pixels fill at the target. A
// photo at its target area and uncut is a rectangle of known size; candidate trees come from
// merging these rectangles greedily, smallest first, each with the partner whose height (side by
// side) or width (stacked) it matches best, and the last four clusters are arranged in whichever
// of all their arrangements fits together best and has the page's shape. For a fixed tree the
// width of every subtree is an affine function of its height (rows add widths, columns add the
// inverse, gaps add the constant), so laying the tree into the page spreads its misfit evenly over
// all tiles. The best candidate is then refined by simulated annealing (photos and subtrees
// change places, splits turn, a split's share shifts) against a score of cropping, missed
// resolution and tile areas away from their targets; the flexes are the lengths of that layout.
//
// Where the photos barely have the pixels for the page, that layout may leave a tile below the
// target. Then the split lengths are fitted for resolution: for a fixed tree and a resolution, the
// sizes each subtree can take with every tile at that resolution and cut by less than a quarter
// form a convex polygon (a tile's is a box clipped to a wedge around its photo's shape; a split's
// adds its children's lengths along one side), so whether the tree fills the page at a resolution
// is exact, and the highest one is found by halving. Where even that falls short, further
// searches from other candidates are made, and each walks over the trees near its fitted one
// (photos and subtrees of about the same area change places, splits turn, parts regroup) towards
// trees that leave the page more room in their region, raising the resolution whenever one fits
// higher; a move refits only the regions above what it changed. Where none of them reaches the
// target, the closest few walk on much further. The searches, and then these walks, run side by
// side on the machine's cores, each on random numbers of its own. The layouts are compared by no
// tile cut by more than a quarter, then every tile reaching the target, then the lowest
// resolution, then the cropping.
class FitLayoutGenerator {
  public:
    struct Page {
        double widthMm = 0;
        double heightMm = 0;
        double frameMm = 0;  // margin around the content area
        double gapMm = 0;    // between neighbouring tiles
    };

    // The page as the geometry lays it out: the frame and every generated gap take the default
    // class's width (generated dividers use the default class).
    static Page pageOf(const PaperFormat& format, const BorderClassRegistry& registry);

    // Every photo in exactly one tile; without photos one empty tile. The same seed gives the same
    // arrangement (tile ids aside); other seeds give other good ones. targetDpi <= 0 leaves
    // resolution out.
    static LayoutNodePtr generate(const std::vector<PhotoPtr>& photos, const Page& page,
                                  double targetDpi, std::uint64_t seed);
    // The same on at most `threads` threads (0: as many as the machine has). The searches are
    // fixed by the seed alone, so the layout is the same for any number of threads.
    static LayoutNodePtr generate(const std::vector<PhotoPtr>& photos, const Page& page,
                                  double targetDpi, std::uint64_t seed, int threads);

    // Whether any tree of rows and columns gives every tile at least targetDpi with no tile cut
    // by more than a quarter. Tries every tree, pruning only what provably cannot reach the page,
    // so it answers for up to a dozen photos (empty beyond that, where the trees to try grow past
    // a fixed bound, or without a target). A dozen photos may take a few seconds.
    static std::optional<bool> someTreeReaches(const std::vector<PhotoPtr>& photos,
                                               const Page& page, double targetDpi);
};

}  // namespace tilora
