#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tilora {

// One paper a printer offers: its name as the printer knows it, its size and the margins it
// cannot print on, in millimetres.
struct PrinterPaper {
    std::string media;
    double widthMm = 0;
    double heightMm = 0;
    double leftMm = 0;
    double rightMm = 0;
    double topMm = 0;
    double bottomMm = 0;
};

// How a page of the given size goes onto a printer's papers.
struct PrintPlan {
    // The printer's paper of the page's size (either way round); none: the printer lacks it, so
    // the page is either fitted to the printer's paper or printed at its actual size.
    std::optional<PrinterPaper> paper;
    // The unprintable margins of that paper are wider than the page's frame: the printer would
    // cut into the collage's photos.
    bool marginsCutIn = false;
};

// frameMm is the width of the border the collage keeps around its tiles.
PrintPlan planPrint(double pageWidthMm, double pageHeightMm, double frameMm,
                    const std::vector<PrinterPaper>& papers);

// Whether a paper of one size is a paper of the other, either way round (within a millimetre).
bool sameSize(double widthMm, double heightMm, double otherWidthMm, double otherHeightMm);
// The printer's paper of that size, either way round; of several, the one with the narrowest
// unprintable margins. None when the printer lacks it.
std::optional<PrinterPaper> paperOfSize(double widthMm, double heightMm,
                                        const std::vector<PrinterPaper>& papers);

}  // namespace tilora
