#pragma once

// Puts a document into a model the way opening a file does, for tests that start from a given
// layout, library or set of classes.

#include <functional>
#include <utility>

#include "models/collage_model.h"

namespace tilora::testing {

// The model's document as data, changed by edit and applied as the model's new state (no history,
// nothing unsaved; the file path stays).
inline void setDocument(CollageModel& model, const std::function<void(ProjectData&)>& edit) {
    ProjectData data{model.format(), model.layout(), model.photos(), model.borderClasses(),
                     model.targetPrintDpi()};
    edit(data);
    model.applyProjectData(std::move(data));
}

inline void setLayout(CollageModel& model, LayoutNodePtr layout) {
    setDocument(model, [&](ProjectData& d) { d.layout = std::move(layout); });
}

inline void setPhotos(CollageModel& model, std::vector<PhotoPtr> photos) {
    setDocument(model, [&](ProjectData& d) { d.photos = std::move(photos); });
}

// Marks the current state as saved under path, or as not saved at all (the state of a document
// whose edits were never written).
inline void setSaved(CollageModel& model, bool saved,
                     std::optional<std::string> path = std::nullopt) {
    model.markSaved(saved ? model.revision() : CollageModel::Revision(0), std::move(path));
}

}  // namespace tilora::testing
