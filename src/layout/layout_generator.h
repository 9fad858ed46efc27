#pragma once

#include <random>
#include <string>
#include <vector>

#include "models/collage_photo.h"
#include "models/layout_node.h"

namespace tilora {

// Builds a random tree that places every photo in exactly one tile; each tile gets the same share
// of the page's content area.
class LayoutGenerator {
  public:
    using Random = std::mt19937_64;

    // Seeded from the system's entropy: every call gives a different arrangement.
    static LayoutNodePtr generate(const std::vector<PhotoPtr>& photos);
    static LayoutNodePtr generate(const std::vector<PhotoPtr>& photos, Random& random);

    static std::string _newId();
};

}  // namespace tilora
