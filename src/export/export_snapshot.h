#pragma once

#include <string>
#include <unordered_map>

#include "models/border_class.h"
#include "models/collage_model.h"
#include "models/crop_geometry.h"
#include "models/layout_node.h"

namespace tilora {

// What an export reads from the model, taken on the UI thread so the work can run elsewhere
// while the user goes on editing: own copies of the tree and the border classes, the photos
// shared (their bytes never change) and their crops copied (those do).
struct ExportSnapshot {
    double widthMm = 0;
    double heightMm = 0;
    LayoutNodePtr layout;
    BorderClassRegistry borderClasses;
    std::unordered_map<std::string, Framing> framings;

    static ExportSnapshot of(const CollageModel& model);

    // The crop the photo had when the snapshot was taken.
    Framing framingOf(const CollagePhoto& photo) const;
};

}  // namespace tilora
