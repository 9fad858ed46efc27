#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tilora {

enum class PageOrientation { portrait, landscape };

const char* toString(PageOrientation orientation);

// The size of the printed page. Base sizes are the portrait sizes as given; turning the page only
// changes the derived widthMm/heightMm.
struct PaperFormat {
    std::string name;
    double baseWidthMm = 0;
    double baseHeightMm = 0;
    PageOrientation orientation = PageOrientation::portrait;

    double widthMm() const;
    double heightMm() const;
    double aspectRatio() const { return widthMm() / heightMm(); }

    PaperFormat withOrientation(PageOrientation o) const;

    // Exact comparison of all four fields, base sizes by ==.
    bool operator==(const PaperFormat& other) const = default;
};

class PaperFormatRegistry {
  public:
    // The eleven predefined formats, ISO A0..A5 then ANSI ArchA..ArchE, all portrait.
    static const std::vector<PaperFormat>& predefined();
    static PaperFormat custom(double width, double height);
};

}  // namespace tilora

template <>
struct std::hash<tilora::PaperFormat> {
    std::size_t operator()(const tilora::PaperFormat& f) const noexcept;
};
