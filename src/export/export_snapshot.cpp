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
            if (tile->photo)
                snapshot.alignments.emplace(tile->photo->id, tile->photo->alignment);
        }
    }
    return snapshot;
}

Alignment ExportSnapshot::alignmentOf(const CollagePhoto& photo) const {
    const auto it = alignments.find(photo.id);
    return it == alignments.end() ? photo.alignment : it->second;
}

}  // namespace tilora
