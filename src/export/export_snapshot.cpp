/*
 * Copies what an export needs from the model and answers later questions about crops from that
 * copy.
 */
#include "export/export_snapshot.h"

namespace tilora {

ExportSnapshot ExportSnapshot::of(const CollageModel& model) {
    ExportSnapshot snapshot;
    snapshot.widthMm = model.format().widthMm();
    snapshot.heightMm = model.format().heightMm();
    snapshot.borderClasses = model.borderClasses().clone();
    if (model.layout()) {
        snapshot.layout = model.layout()->deepCopy();
        for (const auto& tile : snapshot.layout->tiles()) {
            // Crops are keyed by photo id; if tiles share an id, emplace keeps the first one's
            // crop.
            if (tile->photo)
                snapshot.framings.emplace(tile->photo->id, Framing::of(*tile->photo));
        }
    }
    return snapshot;
}

// A photo the snapshot does not know gets its current crop.
Framing ExportSnapshot::framingOf(const CollagePhoto& photo) const {
    const auto it = framings.find(photo.id);
    return it == framings.end() ? Framing::of(photo) : it->second;
}

}  // namespace tilora
