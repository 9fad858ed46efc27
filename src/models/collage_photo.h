#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tilora {

using Bytes = std::vector<std::uint8_t>;

// Which part of a photo shows when it covers a tile: the fraction of the overflow cut from the
// left (x) and top (y). 0.5 centres.
struct Alignment {
    double x = 0.5;
    double y = 0.5;
    bool operator==(const Alignment&) const = default;
};

// One imported picture. Shared by reference between the library and every tile that shows it;
// only the alignment changes after creation.
struct CollagePhoto {
    std::string id;
    Bytes bytes;
    std::string extension;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    Alignment alignment;

    // The container entry name that holds the bytes in a project file.
    std::string fileName() const { return "photos/" + id + "." + extension; }
};

using PhotoPtr = std::shared_ptr<CollagePhoto>;

}  // namespace tilora
