#pragma once

#include <cstdint>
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
// The tree is a search over guillotine trees. For a fixed tree and fixed photo shapes the width of
// every subtree is an affine function of its height (w = a*h + b: rows add up, columns add up the
// inverse, gaps add the constant), so a whole tree has one natural shape. The search (simulated
// annealing over swaps of photos and subtrees, turns of a split and shifts of a split's share)
// looks for a tree whose natural shape is the page's and whose tile areas suit the photos' pixels;
// the weights then come from laying that tree into the page.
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
};

}  // namespace tilora
