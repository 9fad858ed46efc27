#include "print/print_plan.h"

#include <algorithm>
#include <cmath>

namespace tilora {

namespace {

// Paper sizes are given in whole or hundredths of millimetres; a page of a standard format
// matches its paper within this.
constexpr double kSizeToleranceMm = 1.0;

double widestMargin(const PrinterPaper& paper) {
    return std::max({paper.leftMm, paper.rightMm, paper.topMm, paper.bottomMm});
}

}  // namespace

bool sameSize(double w, double h, double otherW, double otherH) {
    const auto near = [](double a, double b) { return std::abs(a - b) <= kSizeToleranceMm; };
    return (near(w, otherW) && near(h, otherH)) || (near(w, otherH) && near(h, otherW));
}

std::optional<PrinterPaper> paperOfSize(double widthMm, double heightMm,
                                        const std::vector<PrinterPaper>& papers) {
    std::optional<PrinterPaper> found;
    // A printer may list one paper twice (with and without borders): the one that prints the
    // most of the page wins.
    for (const PrinterPaper& paper : papers) {
        if (!sameSize(widthMm, heightMm, paper.widthMm, paper.heightMm))
            continue;
        if (!found || widestMargin(paper) < widestMargin(*found))
            found = paper;
    }
    return found;
}

PrintPlan planPrint(double pageWidthMm, double pageHeightMm, double frameMm,
                    const std::vector<PrinterPaper>& papers) {
    PrintPlan plan;
    plan.paper = paperOfSize(pageWidthMm, pageHeightMm, papers);
    if (plan.paper)
        plan.marginsCutIn = widestMargin(*plan.paper) > frameMm + 0.05;
    return plan;
}

}  // namespace tilora
