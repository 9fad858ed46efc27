#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/border_class.h"
#include "models/change.h"
#include "models/collage_photo.h"
#include "models/layout_node.h"

namespace tilora {

// What a user calls an undoable step; the editor names it in its own language.
enum class StepKind {
    insertTile,
    removeTile,
    moveDivider,
    swapPhotos,
    placePhoto,
    cropPhoto,
    zoomPhoto,
    resetCrop,
    randomLayout,
    arrangeLayout,
    addBorderClass,
    removeBorderClass,
    renameBorderClass,
    borderClassColor,
    borderClassWidth,
    assignBorderClass,
    targetDpi,
    leaveOutPhotos,
};

// The document's state as far as one step touched it: for every object the step changed, its
// value before the step's first change and after its last. Objects keep their identity (undo puts
// the very node back that was removed), nothing untouched is copied, and photos are shared, so a
// step costs a few pointers and numbers however large the document.
class EditStep {
  public:
    // Where the document keeps what a step may replace wholesale.
    struct Document {
        LayoutNodePtr& layout;
        std::vector<PhotoPtr>& photos;
        BorderClassRegistry& borderClasses;
        double& targetPrintDpi;
    };

    EditStep(StepKind kind, std::string mergeKey) : kind_(kind), mergeKey_(std::move(mergeKey)) {}

    StepKind kind() const { return kind_; }
    const std::string& mergeKey() const { return mergeKey_; }
    Changes changes() const { return changes_; }

    // Record an object's state before it changes; later calls for the same object keep the first.
    void touchNode(const LinearNodePtr& node);
    void touchTile(const TileNodePtr& tile);
    // The photo's crop: alignment, zoom, and whether it was set by hand.
    void touchCrop(const PhotoPtr& photo);
    void touchClass(const BorderClassPtr& cls);
    void touchLayout(const Document& doc);
    void touchClassList(const Document& doc);
    void touchDpi(const Document& doc);
    // The step appended this photo to the library (undo takes it out again).
    void addedPhoto(const PhotoPtr& photo);
    void addChanges(Changes changes) { changes_ |= changes; }

    // Takes the state after the change of every object recorded; false when nothing differs from
    // before (a step that changed nothing is not kept).
    bool capture(const Document& doc);

    void undo(Document& doc) const;
    void redo(Document& doc) const;

  private:
    struct LinearState {
        Axis axis = Axis::horizontal;
        std::vector<LayoutNodePtr> children;
        std::vector<double> flexes;
        std::vector<std::string> dividerClassIds;
        bool operator==(const LinearState&) const = default;
        static LinearState of(const LinearNode& node);
        void applyTo(LinearNode& node) const;
    };
    struct CropState {
        Alignment alignment;
        double zoom = 1.0;
        bool croppedByHand = false;
        bool operator==(const CropState&) const = default;
        static CropState of(const CollagePhoto& photo);
        void applyTo(CollagePhoto& photo) const;
    };
    template <typename Ptr, typename State>
    struct Slot {
        Ptr object;
        State before;
        State after;
    };

    StepKind kind_;
    std::string mergeKey_;
    Changes changes_;
    std::vector<Slot<LinearNodePtr, LinearState>> nodes_;
    std::vector<Slot<TileNodePtr, PhotoPtr>> tiles_;
    std::vector<Slot<PhotoPtr, CropState>> crops_;
    std::vector<Slot<BorderClassPtr, BorderClass>> classes_;
    std::optional<Slot<bool, LayoutNodePtr>> layout_;
    std::optional<Slot<bool, std::vector<BorderClassPtr>>> classList_;
    std::optional<Slot<bool, double>> dpi_;
    std::vector<PhotoPtr> addedPhotos_;
};

}  // namespace tilora
