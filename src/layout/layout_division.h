#pragma once

#include <cstddef>
#include <functional>

#include "models/border_class.h"
#include "models/layout_node.h"
#include "models/rect_f.h"

namespace tilora {

// The one division rule shared by the geometry, the canvas and the export: a frame of the default
// class's width around the page, each gap's full width between its neighbours, the rest shared by
// flex. Lengths are millimetres times unitsPerMm.
namespace division {

// The page inset by the default class's width, its size clamped to 0..page size.
RectF contentRect(double pageWidth, double pageHeight, const BorderClassRegistry& registry,
                  double unitsPerMm);

enum class Weights {
    exact,    // flex / totalFlex
    integer,  // the screen's rule: round(flex / totalFlex * 100000), shared by integer weight
};

struct Gap {
    std::size_t index;
    RectF rect;
    const BorderClass& borderClass;
};

// The length a node's children share along its axis: its length minus all gaps, at least 0.
double mainExtent(const LinearNode& node, const RectF& rect, const BorderClassRegistry& registry,
                  double unitsPerMm);

// Calls onChild and onGap in painting order: child 0, gap 0, child 1, ... When the gaps are wider
// than the node every child gets zero length and the gaps still advance at full width.
void divide(const LinearNode& node, const RectF& rect, const BorderClassRegistry& registry,
            double unitsPerMm, Weights weights,
            const std::function<void(std::size_t index, const RectF& rect)>& onChild,
            const std::function<void(const Gap& gap)>& onGap);

}  // namespace division
}  // namespace tilora
