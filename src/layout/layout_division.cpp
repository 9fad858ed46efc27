/*
 * Turns a page and the nodes of its layout into rectangles. contentRect gives the area inside the
 * page frame; divide then asks mainExtent for the length left after a node's gaps, turns the
 * flexes into shares of it, and moves one position along the axis, reporting children and gaps
 * through the callbacks. Nothing is kept between calls, so a callback may call divide again with
 * the child's rectangle.
 */
#include "layout/layout_division.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tilora::division {

RectF contentRect(double pageWidth, double pageHeight, const BorderClassRegistry& registry,
                  double unitsPerMm) {
    const double b = registry.defaultClass().width * unitsPerMm;
    // The inner max keeps clamp's upper bound from falling below its lower one, which would be
    // undefined. With b = 3 a page 100 wide gives 94, and one 4 wide gives 0.
    const double w = std::clamp(pageWidth - 2 * b, 0.0, std::max(pageWidth, 0.0));
    const double h = std::clamp(pageHeight - 2 * b, 0.0, std::max(pageHeight, 0.0));
    return RectF{b, b, b + w, b + h};
}

double mainExtent(const LinearNode& node, const RectF& rect, const BorderClassRegistry& registry,
                  double unitsPerMm) {
    double gaps = 0.0;
    for (const auto& id : node.dividerClassIds)
        gaps += registry.resolve(id).width * unitsPerMm;
    const double length = node.axis == Axis::horizontal ? rect.width() : rect.height();
    return std::clamp(length - gaps, 0.0, std::max(length, 0.0));
}

void divide(const LinearNode& node, const RectF& rect, const BorderClassRegistry& registry,
            double unitsPerMm, Weights weights,
            const std::function<void(std::size_t index, const RectF& rect)>& onChild,
            const std::function<void(const Gap& gap)>& onGap) {
    const bool horizontal = node.axis == Axis::horizontal;
    const double available = mainExtent(node, rect, registry, unitsPerMm);

    const std::size_t n = node.children.size();
    std::vector<double> share(n, 0.0);
    const double total = node.totalFlex();
    if (weights == Weights::exact) {
        // A child without a flex keeps the share 0 and is still reported, with zero length.
        for (std::size_t i = 0; i < n && i < node.flexes.size(); ++i) {
            share[i] = total > 0 ? node.flexes[i] / total : 0.0;
        }
    } else {
        double sum = 0;
        for (std::size_t i = 0; i < n && i < node.flexes.size(); ++i) {
            // Flexes 1 and 2 become 33333 and 66667, so the first share is 0.33333 instead of an
            // exact third.
            share[i] = total > 0 ? std::round(node.flexes[i] / total * 100000.0) : 0.0;
            sum += share[i];
        }
        for (auto& s : share)
            s = sum > 0 ? s / sum : 0.0;
    }

    double p = horizontal ? rect.left : rect.top;
    for (std::size_t i = 0; i < n; ++i) {
        const double size = share[i] * available;
        const RectF child = horizontal ? RectF{p, rect.top, p + size, rect.bottom}
                                       : RectF{rect.left, p, rect.right, p + size};
        p += size;
        if (onChild)
            onChild(i, child);
        if (i < node.dividerClassIds.size()) {
            const BorderClass& cls = registry.resolve(node.dividerClassIds[i]);
            const double g = cls.width * unitsPerMm;
            const RectF gap = horizontal ? RectF{p, rect.top, p + g, rect.bottom}
                                         : RectF{rect.left, p, rect.right, p + g};
            // Gap holds a reference to the registry's class, so a callback that stores it must not
            // outlive that class.
            if (onGap)
                onGap(Gap{i, gap, cls});
            p += g;
        }
    }
}

}  // namespace tilora::division
