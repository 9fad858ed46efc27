/*
 * Page sizes that are stored once and turned on reading: the orientation decides which base size
 * counts as width, and withOrientation changes only that flag, so turning a page back and forth
 * loses nothing.
 */
#include "models/paper_format.h"

#include <functional>

namespace tilora {

const char* toString(PageOrientation orientation) {
    return orientation == PageOrientation::landscape ? "landscape" : "portrait";
}

double PaperFormat::widthMm() const {
    return orientation == PageOrientation::portrait ? baseWidthMm : baseHeightMm;
}

double PaperFormat::heightMm() const {
    return orientation == PageOrientation::portrait ? baseHeightMm : baseWidthMm;
}

PaperFormat PaperFormat::withOrientation(PageOrientation o) const {
    return PaperFormat{name, baseWidthMm, baseHeightMm, o};
}

const std::vector<PaperFormat>& PaperFormatRegistry::predefined() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<PaperFormat> formats = {
        {"A0", 841, 1189, PageOrientation::portrait},
        {"A1", 594, 841, PageOrientation::portrait},
        {"A2", 420, 594, PageOrientation::portrait},
        {"A3", 297, 420, PageOrientation::portrait},
        {"A4", 210, 297, PageOrientation::portrait},
        {"A5", 148, 210, PageOrientation::portrait},
        {"ArchA", 229, 305, PageOrientation::portrait},
        {"ArchB", 305, 457, PageOrientation::portrait},
        {"ArchC", 457, 610, PageOrientation::portrait},
        {"ArchD", 610, 914, PageOrientation::portrait},
        {"ArchE", 914, 1219, PageOrientation::portrait},
    };
    return formats;
}

// The sizes count as portrait even when width is larger: custom(300, 200) is 300 wide, and 200
// wide once turned to landscape.
PaperFormat PaperFormatRegistry::custom(double width, double height) {
    return PaperFormat{"Custom", width, height, PageOrientation::portrait};
}

}  // namespace tilora

// Covers the same four fields as operator==, so equal formats hash alike; a field added to one
// belongs in both.
std::size_t std::hash<tilora::PaperFormat>::operator()(
    const tilora::PaperFormat& f) const noexcept {
    std::size_t h = std::hash<std::string>{}(f.name);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>{}(f.baseWidthMm));
    mix(std::hash<double>{}(f.baseHeightMm));
    mix(std::hash<int>{}(static_cast<int>(f.orientation)));
    return h;
}
