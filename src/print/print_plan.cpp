#include "print/print_plan.h"

#include <algorithm>
#include <cmath>

namespace tilora {

namespace {

// Paper sizes are given in whole or hundredths of millimetres; a page of a standard format
// matches its paper within this.
constexpr double kSizeToleranceMm = 1.0;

bool sameSize(double w, double h, const PrinterPaper& paper) {
    const auto near = [](double a, double b) { return std::abs(a - b) <= kSizeToleranceMm; };
    return (near(w, paper.widthMm) && near(h, paper.heightMm)) ||
           (near(w, paper.heightMm) && near(h, paper.widthMm));
}

double widestMargin(const PrinterPaper& paper) {
    return std::max({paper.leftMm, paper.rightMm, paper.topMm, paper.bottomMm});
}

}  // namespace

PrintPlan planPrint(double pageWidthMm, double pageHeightMm, double frameMm,
                    const std::vector<PrinterPaper>& papers) {
    PrintPlan plan;
    // A printer may list one paper twice (with and without borders): the one that prints the
    // most of the page wins.
    for (const PrinterPaper& paper : papers) {
        if (!sameSize(pageWidthMm, pageHeightMm, paper))
            continue;
        if (!plan.paper || widestMargin(paper) < widestMargin(*plan.paper))
            plan.paper = paper;
    }
    if (plan.paper)
        plan.marginsCutIn = widestMargin(*plan.paper) > frameMm + 0.05;
    return plan;
}

}  // namespace tilora
