#pragma once

// The sizes a layout's subtrees can take with every tile at a resolution and cut by at most a
// given share: for a tile a box clipped to a wedge around its photo's shape, for a split the sums
// of its children's along one side. All are convex polygons, so whether a tree of rows and columns
// fills a page at a resolution is exact. Shared by the tree search and the exhaustive check.

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "models/collage_photo.h"

namespace tilora::fit {

inline constexpr double kMmPerInch = 25.4;
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The smallest length a child is given, so a crowded node still yields positive flexes.
inline constexpr double kMinLength = 1e-6;
// Where the layout misses the resolution goal its split lengths are fitted for resolution, every
// tile then cut by at most this much (a little below the most a tile should lose).
inline constexpr double kFitCropCap = 0.24;
// The most a tile should lose to cropping.
inline constexpr double kCropLimit = 0.25;

// A photo as the layout sees it.
struct Item {
    double aspect = 1;       // width / height
    double pixelWidth = 0;   // 0: unknown, no resolution goal
    double pixelHeight = 0;  //
    double cap = kInfinity;  // the largest tile (mm²) in which the photo keeps the goal
    double target = 1;       // the area (mm²) the tile should get
    double logTarget = 0;
};

std::vector<Item> itemsOf(const std::vector<PhotoPtr>& photos);

// A convex polygon of (width, height) pairs, its corners in order around it.
using Point = std::array<double, 2>;
using Polygon = std::vector<Point>;

// The part of a convex polygon where a * width + b * height + c >= 0.
Polygon clip(const Polygon& polygon, double a, double b, double c);

// A convex polygon cut across one coordinate (the slicing axis, 0 width or 1 height): at each
// value t of it, the interval of the other coordinate. Two chains run from the lowest t to the
// highest; where a side of the polygon lies across the axis (only possible at both ends), the ends
// hold that side's whole interval.
class Slices {
  public:
    Slices(const Polygon& polygon, int axis) {
        const std::size_t n = polygon.size();
        if (n == 0)
            return;
        const std::size_t k = static_cast<std::size_t>(axis);
        std::size_t first = 0;
        std::size_t last = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (polygon[i][k] < polygon[first][k])
                first = i;
            if (polygon[i][k] > polygon[last][k])
                last = i;
        }
        low_ = polygon[first][k];
        high_ = polygon[last][k];
        ends_ = {Point{kInfinity, -kInfinity}, Point{kInfinity, -kInfinity}};
        for (const Point& p : polygon) {
            for (std::size_t e = 0; e < 2; ++e) {
                if (p[k] == (e == 0 ? low_ : high_)) {
                    ends_[e][0] = std::min(ends_[e][0], p[1 - k]);
                    ends_[e][1] = std::max(ends_[e][1], p[1 - k]);
                }
            }
        }
        for (std::size_t c = 0; c < 2; ++c) {
            auto& chain = chains_[c];
            for (std::size_t i = first;; i = c == 0 ? (i + 1) % n : (i + n - 1) % n) {
                chain.push_back(Point{polygon[i][k], polygon[i][1 - k]});
                if (i == last)
                    break;
            }
        }
        empty_ = false;
    }

    bool empty() const { return empty_; }
    double low() const { return low_; }
    double high() const { return high_; }

    // The interval at t, clamped into [low, high].
    std::pair<double, double> at(double t) const {
        if (t <= low_)
            return {ends_[0][0], ends_[0][1]};
        if (t >= high_)
            return {ends_[1][0], ends_[1][1]};
        const double u = valueAt(chains_[0], t);
        const double v = valueAt(chains_[1], t);
        return {std::min(u, v), std::max(u, v)};
    }

    // Reads the intervals at rising values of t, each in constant time on average.
    class Sweep {
      public:
        explicit Sweep(const Slices& slices) : slices_(slices) {}
        std::pair<double, double> at(double t) {
            if (t <= slices_.low_)
                return {slices_.ends_[0][0], slices_.ends_[0][1]};
            if (t >= slices_.high_)
                return {slices_.ends_[1][0], slices_.ends_[1][1]};
            const double u = advance(0, t);
            const double v = advance(1, t);
            return {std::min(u, v), std::max(u, v)};
        }

      private:
        double advance(std::size_t c, double t) {
            const auto& chain = slices_.chains_[c];
            std::size_t& next = next_[c];
            while (next < chain.size() && chain[next][0] <= t)
                ++next;
            if (next == 0)
                return chain.front()[1];
            if (next == chain.size())
                return chain.back()[1];
            const Point& a = chain[next - 1];
            const Point& b = chain[next];
            return b[0] > a[0] ? a[1] + (t - a[0]) / (b[0] - a[0]) * (b[1] - a[1]) : a[1];
        }

        const Slices& slices_;
        std::array<std::size_t, 2> next_{0, 0};
    };

  private:
    static double valueAt(const std::vector<Point>& chain, double t) {
        const auto next = std::upper_bound(chain.begin(), chain.end(), t,
                                           [](double x, const Point& p) { return x < p[0]; });
        if (next == chain.begin())
            return chain.front()[1];
        if (next == chain.end())
            return chain.back()[1];
        const Point& a = *(next - 1);
        const Point& b = *next;
        return b[0] > a[0] ? a[1] + (t - a[0]) / (b[0] - a[0]) * (b[1] - a[1]) : a[1];
    }

    bool empty_ = true;
    double low_ = 0;
    double high_ = 0;
    std::array<Point, 2> ends_{};
    std::array<std::vector<Point>, 2> chains_;
};

// The sizes two subtrees can take together: sharing the slicing axis (1: side by side, the same
// height; 0: stacked, the same width), their lengths along the other axis and the gap adding up.
// Linear in between the corners of both, so the corners at both sides' breaks give it exactly.
Polygon combine(const Polygon& a, const Slices& sa, const Polygon& b, const Slices& sb, int axis,
                double gap);
Polygon combine(const Polygon& a, const Polygon& b, int axis, double gap);

// The sizes a tile can take within width x height with its photo at dpi or more (dpi <= 0: any)
// and cut by at most cropCap.
Polygon tileRegion(const Item& item, double dpi, double width, double height,
                   double cropCap = kFitCropCap);

// Whether (width, height) lies in the polygon, up to rounding.
bool holds(const Polygon& polygon, double width, double height);

// Whether every corner of inner lies in the convex polygon outer, up to tolerance (in mm): then
// all of inner does.
bool contains(const Polygon& outer, const Polygon& inner, double tolerance);

}  // namespace tilora::fit
