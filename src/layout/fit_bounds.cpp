// FitLayoutGenerator::someTreeReaches: every tree tried, with bounds that prune only what
// provably cannot reach the page.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "layout/fit_layout_generator.h"
#include "layout/fit_regions.h"

namespace tilora {

using namespace fit;

namespace {

// Every tree is tried for at most this many photos.
constexpr int kExhaustiveMaxPhotos = 12;
// The regions kept for the sets of photos before the exhaustive search gives up.
constexpr std::size_t kExhaustiveMaxRegions = 100000;

// The part of a subtree's region that can still be completed to the page, W x H with gaps g.
//
// The subtree's rectangle w x h lies in the content area: w <= W, h <= H. Grow every rectangle of
// a tree by g to the right and below. A split of w1 x h and w2 x h side by side is
// w1 + g + w2 wide, and (w1 + g)(h + g) + (w2 + g)(h + g) = (w + g)(h + g); stacked likewise. So
// the grown tiles of any subtree add up to its grown rectangle exactly, gaps included, and the
// whole tree's to (W + g)(H + g). A tile at the target is at most a x b, its photo's pixels at
// the target (cropping only makes it smaller), so the photos outside the subtree cover at most
// the sum of their (a + g)(b + g), and the subtree must make up the rest:
//   (w + g)(h + g) >= need = (W + g)(H + g) - sum over the other photos of (a + g)(b + g).
// Over all photos this is the area bound; here it holds for every set of photos a subtree may
// hold. The set u v >= need (u = w + g, v = h + g, both positive) lies above a hyperbola and is
// convex; for u0 v0 = need, every point of it has v0 u + u0 v >= 2 sqrt(u0 v0 u v) >= 2 need, so
// the tangent half-plane at (u0, v0) holds the set. The region is clipped by the tangents at the
// shapes of its corners, which cuts away nothing that could be completed.
Polygon completable(Polygon polygon, double width, double height, double gap, double need) {
    polygon = clip(polygon, -1, 0, width * (1 + 1e-9));
    polygon = clip(polygon, 0, -1, height * (1 + 1e-9));
    if (!(need > 0))
        return polygon;
    for (int round = 0; round < 2 && !polygon.empty(); ++round) {
        const Polygon corners = polygon;
        for (const Point& p : corners) {
            const double u = p[0] + gap;
            const double v = p[1] + gap;
            if (u * v >= need || !(u > 0) || !(v > 0))
                continue;
            const double u0 = std::sqrt(need * u / v);
            const double v0 = std::sqrt(need * v / u);
            // v0 u + u0 v >= 2 need, loosened a little against rounding.
            polygon = clip(polygon, v0, u0, gap * (u0 + v0) - 2 * need * (1 - 1e-9));
            if (polygon.empty())
                break;
        }
    }
    return polygon;
}

}  // namespace

// Every tree of rows and columns over the photos, as the sizes each set of photos can take
// together (see Search::region), built up from smaller sets. The order of two children changes
// no region, so each split of a set is taken once. Two things keep the sets' lists short without
// losing a tree that could reach the page: a region is cut down to what can still be completed to
// the page (see completable), and a region inside another of the same photos is dropped, as
// every tree built on it could use the larger one instead. The answer is exact either way: a
// region that holds the page is a tree that reaches the target.
std::optional<bool> FitLayoutGenerator::someTreeReaches(const std::vector<PhotoPtr>& photos,
                                                        const Page& page, double targetDpi) {
    const int n = static_cast<int>(photos.size());
    if (n < 1 || n > kExhaustiveMaxPhotos || !(targetDpi > 0))
        return std::nullopt;
    const double width = std::max(page.widthMm - 2 * page.frameMm, kMinLength);
    const double height = std::max(page.heightMm - 2 * page.frameMm, kMinLength);
    const double gap = std::max(page.gapMm, 0.0);
    const std::vector<Item> items = itemsOf(photos);
    const int full = (1 << n) - 1;
    std::vector<double> grown(static_cast<std::size_t>(n));
    double grownTotal = 0;
    // A region with its slices across both axes, made once for all the splits it takes part in.
    // Its bounding box (lowest and highest width, then height) rules out most pairs and most
    // containments before any polygon is looked at.
    struct Region {
        Polygon polygon;
        std::array<Slices, 2> slices;
        std::array<double, 4> box;
        explicit Region(Polygon p)
            : polygon(std::move(p)),
              slices{Slices(polygon, 0), Slices(polygon, 1)},
              box{slices[0].low(), slices[0].high(), slices[1].low(), slices[1].high()} {}
    };
    const auto within = [](const std::array<double, 4>& inner, const std::array<double, 4>& outer,
                           double slack) {
        return inner[0] >= outer[0] - slack && inner[1] <= outer[1] + slack &&
               inner[2] >= outer[2] - slack && inner[3] <= outer[3] + slack;
    };
    std::vector<std::vector<Region>> regions(static_cast<std::size_t>(full + 1));
    for (int i = 0; i < n; ++i) {
        const Item& item = items[static_cast<std::size_t>(i)];
        double a = width;
        double b = height;
        if (item.pixelWidth > 0) {
            a = std::min(a, item.pixelWidth * kMmPerInch / targetDpi);
            b = std::min(b, item.pixelHeight * kMmPerInch / targetDpi);
        }
        grown[static_cast<std::size_t>(i)] = (a + gap) * (b + gap);
        grownTotal += grown[static_cast<std::size_t>(i)];
        Polygon tile = tileRegion(item, targetDpi, width, height, kCropLimit);
        if (!tile.empty())
            regions[static_cast<std::size_t>(1 << i)].emplace_back(std::move(tile));
    }
    if (n == 1)
        return !regions[1].empty() && holds(regions[1].front().polygon, width, height);
    const double grownPage = (width + gap) * (height + gap);
    const double tolerance = 1e-9 * (width + height);
    std::size_t kept = 0;
    for (int mask = 1; mask <= full; ++mask) {
        if ((mask & (mask - 1)) == 0)
            continue;
        double inside = 0;
        for (int i = 0; i < n; ++i) {
            if (mask & (1 << i))
                inside += grown[static_cast<std::size_t>(i)];
        }
        const double need = grownPage - (grownTotal - inside);
        auto& out = regions[static_cast<std::size_t>(mask)];
        const int low = mask & -mask;
        for (int part = (mask - 1) & mask; part > 0; part = (part - 1) & mask) {
            if ((part & low) == 0)
                continue;
            for (const Region& a : regions[static_cast<std::size_t>(part)]) {
                for (const Region& b : regions[static_cast<std::size_t>(mask & ~part)]) {
                    for (int axis : {0, 1}) {
                        // The joined box: the shared side within both ranges, the other the sums.
                        const std::size_t k = static_cast<std::size_t>(axis);
                        const std::size_t o = 1 - k;
                        const double sharedLow = std::max(a.box[2 * k], b.box[2 * k]);
                        const double sharedHigh = std::min(a.box[2 * k + 1], b.box[2 * k + 1]);
                        const double sumLow = a.box[2 * o] + b.box[2 * o] + gap;
                        const double sumHigh = a.box[2 * o + 1] + b.box[2 * o + 1] + gap;
                        const double limit = axis == 1 ? width : height;
                        if (sharedLow > sharedHigh + tolerance || sumLow > limit + tolerance ||
                            (sharedHigh + gap) * (sumHigh + gap) < need * (1 - 1e-9))
                            continue;
                        Polygon joined =
                            combine(a.polygon, a.slices[k], b.polygon, b.slices[k], axis, gap);
                        if (joined.empty())
                            continue;
                        if (mask == full) {
                            if (holds(joined, width, height))
                                return true;
                            continue;
                        }
                        joined = completable(std::move(joined), width, height, gap, need);
                        if (joined.size() < 3)
                            continue;
                        Region region(std::move(joined));
                        if (std::any_of(out.begin(), out.end(), [&](const Region& other) {
                                return within(region.box, other.box, tolerance) &&
                                       contains(other.polygon, region.polygon, tolerance);
                            }))
                            continue;
                        std::erase_if(out, [&](const Region& other) {
                            return within(other.box, region.box, tolerance) &&
                                   contains(region.polygon, other.polygon, tolerance);
                        });
                        out.push_back(std::move(region));
                        if (++kept > kExhaustiveMaxRegions)
                            return std::nullopt;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace tilora
