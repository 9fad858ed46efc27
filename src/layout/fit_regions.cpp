#include "layout/fit_regions.h"

#include <algorithm>
#include <cmath>

namespace tilora::fit {

// The part of a convex polygon where a * width + b * height + c >= 0.
Polygon clip(const Polygon& polygon, double a, double b, double c) {
    Polygon out;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[(i + 1) % n];
        const double fp = a * p[0] + b * p[1] + c;
        const double fq = a * q[0] + b * q[1] + c;
        if (fp >= 0)
            out.push_back(p);
        if ((fp >= 0) != (fq >= 0)) {
            const double t = fp / (fp - fq);
            out.push_back(Point{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
        }
    }
    return out;
}

// The sizes two subtrees can take together: sharing the slicing axis (1: side by side, the same
// height; 0: stacked, the same width), their lengths along the other axis and the gap adding up.
// Linear in between the corners of both, so the corners at both sides' breaks give it exactly.
Polygon combine(const Polygon& a, const Slices& sa, const Polygon& b, const Slices& sb, int axis,
                double gap) {
    if (sa.empty() || sb.empty())
        return {};
    const double low = std::max(sa.low(), sb.low());
    const double high = std::min(sa.high(), sb.high());
    if (low > high)
        return {};
    const std::size_t k = static_cast<std::size_t>(axis);
    // Scratch space, reused from call to call: the fitting combines regions many times a move.
    thread_local std::vector<double> breaks;
    thread_local Polygon lower;
    thread_local Polygon upper;
    thread_local Polygon out;
    breaks.assign({low, high});
    for (const Polygon* polygon : {&a, &b}) {
        for (const Point& p : *polygon) {
            if (p[k] > low && p[k] < high)
                breaks.push_back(p[k]);
        }
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    const auto point = [&](double t, double value) {
        return axis == 1 ? Point{value, t} : Point{t, value};
    };
    lower.clear();
    upper.clear();
    Slices::Sweep wa(sa);
    Slices::Sweep wb(sb);
    for (double t : breaks) {
        const auto [la, ua] = wa.at(t);
        const auto [lb, ub] = wb.at(t);
        lower.push_back(point(t, la + lb + gap));
        upper.push_back(point(t, ua + ub + gap));
    }
    out.clear();
    const auto add = [](const Point& p) {
        if (out.empty() || p != out.back())
            out.push_back(p);
    };
    for (const Point& p : lower)
        add(p);
    for (auto it = upper.rbegin(); it != upper.rend(); ++it)
        add(*it);
    if (out.size() > 1 && out.front() == out.back())
        out.pop_back();
    // Corners on a straight line add nothing; dropping them keeps the polygons small.
    Polygon lean;
    const std::size_t n = out.size();
    lean.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = out[(i + n - 1) % n];
        const Point& q = out[i];
        const Point& r = out[(i + 1) % n];
        const double cross = (q[0] - p[0]) * (r[1] - q[1]) - (q[1] - p[1]) * (r[0] - q[0]);
        const double scale = std::abs(q[0] - p[0]) + std::abs(q[1] - p[1]) + std::abs(r[0] - q[0]) +
                             std::abs(r[1] - q[1]);
        if (n <= 3 || std::abs(cross) > 1e-12 * scale * scale)
            lean.push_back(q);
    }
    return lean;
}

Polygon combine(const Polygon& a, const Polygon& b, int axis, double gap) {
    return combine(a, Slices(a, axis), b, Slices(b, axis), axis, gap);
}

// The sizes a tile can take within width x height with its photo at dpi or more (dpi <= 0: any)
// and cut by at most cropCap.
Polygon tileRegion(const Item& item, double dpi, double width, double height, double cropCap) {
    double w = width;
    double h = height;
    if (dpi > 0 && item.pixelWidth > 0) {
        const double mmPerPixel = kMmPerInch / dpi;
        w = std::min(w, item.pixelWidth * mmPerPixel);
        h = std::min(h, item.pixelHeight * mmPerPixel);
    }
    Polygon out{{0, 0}, {w, 0}, {w, h}, {0, h}};
    out = clip(out, 1, -item.aspect * (1 - cropCap), 0);   // not narrower than allowed
    return clip(out, -1, item.aspect / (1 - cropCap), 0);  // nor wider
}

// Whether (width, height) lies in the polygon, up to rounding.
bool holds(const Polygon& polygon, double width, double height) {
    const Slices slices(polygon, 1);
    const double slack = 1e-9 * (width + height);
    if (slices.empty() || height < slices.low() - slack || height > slices.high() + slack)
        return false;
    const auto [low, high] = slices.at(height);
    return low <= width + slack && width <= high + slack;
}

// Whether every corner of inner lies in the convex polygon outer, up to tolerance (in mm): then
// all of inner does.
bool contains(const Polygon& outer, const Polygon& inner, double tolerance) {
    const std::size_t n = outer.size();
    if (n < 3)
        return false;
    double area = 0;
    for (std::size_t i = 0; i < n; ++i)
        area += outer[i][0] * outer[(i + 1) % n][1] - outer[(i + 1) % n][0] * outer[i][1];
    const double orientation = area >= 0 ? 1 : -1;
    for (const Point& p : inner) {
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = outer[i];
            const Point& b = outer[(i + 1) % n];
            const double dx = b[0] - a[0];
            const double dy = b[1] - a[1];
            const double cross = orientation * (dx * (p[1] - a[1]) - dy * (p[0] - a[0]));
            if (cross < 0 && cross * cross > tolerance * tolerance * (dx * dx + dy * dy))
                return false;
        }
    }
    return true;
}

std::vector<Item> itemsOf(const std::vector<PhotoPtr>& photos) {
    std::vector<Item> items;
    for (const auto& photo : photos) {
        Item item;
        if (photo && photo->pixelWidth > 0 && photo->pixelHeight > 0) {
            item.pixelWidth = static_cast<double>(photo->pixelWidth);
            item.pixelHeight = static_cast<double>(photo->pixelHeight);
            item.aspect = item.pixelWidth / item.pixelHeight;
        }
        items.push_back(item);
    }
    return items;
}

}  // namespace tilora::fit
