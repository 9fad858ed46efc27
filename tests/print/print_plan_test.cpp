#include "print/print_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tilora {
namespace {

PrinterPaper paper(const char* media, double w, double h, double margin) {
    return PrinterPaper{media, w, h, margin, margin, margin, margin};
}

TEST(PrintPlan, PicksThePaperOfThePageAndWarnsAboutMarginsWiderThanTheFrame) {
    const std::vector<PrinterPaper> office = {
        paper("na_letter_8.5x11in", 215.9, 279.4, 4.23),
        paper("iso_a4_210x297mm", 210, 297, 4.23),
        paper("iso_a4_210x297mm.Borderless", 210, 297, 0),
        paper("iso_a3_297x420mm", 297, 420, 4.23),
    };
    struct Case {
        double w, h, frame;
        const char* media;  // nullptr: no paper of the page's size
        bool cutIn;
    };
    for (const Case& c : {
             // The borderless variant prints the most of the page.
             Case{210, 297, 3, "iso_a4_210x297mm.Borderless", false},
             // Landscape pages match the paper turned round.
             Case{420, 297, 3, "iso_a3_297x420mm", true},
             Case{420, 297, 5, "iso_a3_297x420mm", false},
             // Within a millimetre is the same paper (sizes come rounded).
             Case{297.4, 419.6, 0, "iso_a3_297x420mm", true},
             Case{150, 100, 3, nullptr, false},
             Case{210, 298.5, 3, nullptr, false},
         }) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const PrintPlan plan = planPrint(c.w, c.h, c.frame, office);
        if (!c.media) {
            EXPECT_FALSE(plan.paper);
            EXPECT_FALSE(plan.marginsCutIn);
            continue;
        }
        ASSERT_TRUE(plan.paper);
        EXPECT_EQ(plan.paper->media, c.media);
        EXPECT_EQ(plan.marginsCutIn, c.cutIn);
    }
    EXPECT_FALSE(planPrint(210, 297, 3, {}).paper) << "a printer that names no papers";
}

}  // namespace
}  // namespace tilora
