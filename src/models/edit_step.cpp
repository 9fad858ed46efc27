/*
 * Records the parts of a document that one step changes, and puts either side of the change back.
 * The touch methods must run before the change, as they copy the current state into a slot's
 * before; capture runs after it and fills in after. Undo and redo then write one of the two into
 * the same objects, which the slots keep hold of by pointer. Layout, class list and dpi belong to
 * the document itself, so they are read and written through the Document passed in.
 */
#include "models/edit_step.h"

#include <algorithm>

namespace tilora {

namespace {

template <typename Slots, typename Ptr>
bool recorded(const Slots& slots, const Ptr& object) {
    // Compares identity, not content: two objects with equal values still get a slot each.
    return std::any_of(slots.begin(), slots.end(),
                       [&](const auto& slot) { return slot.object.get() == object.get(); });
}

// Only the fields compared here count as a change of a class in capture, so a field added to
// BorderClass needs adding here as well.
bool sameValues(const BorderClass& a, const BorderClass& b) {
    return a.id == b.id && a.name == b.name && a.width == b.width && a.color == b.color &&
           a.deletable == b.deletable;
}

}  // namespace

EditStep::LinearState EditStep::LinearState::of(const LinearNode& node) {
    return LinearState{node.axis, node.children, node.flexes, node.dividerClassIds};
}

void EditStep::LinearState::applyTo(LinearNode& node) const {
    node.axis = axis;
    node.children = children;
    node.flexes = flexes;
    node.dividerClassIds = dividerClassIds;
}

EditStep::CropState EditStep::CropState::of(const CollagePhoto& photo) {
    return CropState{photo.alignment, photo.zoom, photo.croppedByHand};
}

void EditStep::CropState::applyTo(CollagePhoto& photo) const {
    photo.alignment = alignment;
    photo.zoom = zoom;
    photo.croppedByHand = croppedByHand;
}

void EditStep::touchNode(const LinearNodePtr& node) {
    // Copies this node's own lists only. A child that changes too has to be touched itself.
    if (node && !recorded(nodes_, node))
        nodes_.push_back({node, LinearState::of(*node), {}});
}

void EditStep::touchTile(const TileNodePtr& tile) {
    if (tile && !recorded(tiles_, tile))
        tiles_.push_back({tile, tile->photo, nullptr});
}

void EditStep::touchCrop(const PhotoPtr& photo) {
    if (photo && !recorded(crops_, photo))
        crops_.push_back({photo, CropState::of(*photo), {}});
}

void EditStep::touchClass(const BorderClassPtr& cls) {
    if (cls && !recorded(classes_, cls))
        classes_.push_back({cls, *cls, {}});
}

void EditStep::touchLayout(const Document& doc) {
    // The bool only fills the slot's object place: the document is passed to each call, so the
    // step keeps no reference to it.
    if (!layout_)
        layout_ = Slot<bool, LayoutNodePtr>{true, doc.layout, nullptr};
}

void EditStep::touchClassList(const Document& doc) {
    if (!classList_)
        classList_ = Slot<bool, std::vector<BorderClassPtr>>{true, doc.borderClasses.classes, {}};
}

void EditStep::touchDpi(const Document& doc) {
    if (!dpi_)
        dpi_ = Slot<bool, double>{true, doc.targetPrintDpi, 0};
}

void EditStep::addedPhoto(const PhotoPtr& photo) {
    if (photo && std::find(addedPhotos_.begin(), addedPhotos_.end(), photo) == addedPhotos_.end())
        addedPhotos_.push_back(photo);
}

// Can run again after a merged change, since it overwrites after and leaves before alone: an
// alignment dragged from 0.5 to 0.6 and then 0.7 ends as one step from 0.5 to 0.7. An added photo
// counts as a difference by itself.
bool EditStep::capture(const Document& doc) {
    bool differs = !addedPhotos_.empty();
    for (auto& slot : nodes_) {
        // Stored ahead of the test, because differs || stops evaluating after the first difference
        // and the later slots would miss their new state.
        slot.after = LinearState::of(*slot.object);
        differs = differs || !(slot.after == slot.before);
    }
    for (auto& slot : tiles_) {
        slot.after = slot.object->photo;
        // Compares which photo the tile holds; a change to that photo's crop shows up through
        // crops_ instead.
        differs = differs || slot.after != slot.before;
    }
    for (auto& slot : crops_) {
        slot.after = CropState::of(*slot.object);
        differs = differs || !(slot.after == slot.before);
    }
    for (auto& slot : classes_) {
        slot.after = *slot.object;
        differs = differs || !sameValues(slot.after, slot.before);
    }
    if (layout_) {
        layout_->after = doc.layout;
        differs = differs || layout_->after != layout_->before;
    }
    if (classList_) {
        classList_->after = doc.borderClasses.classes;
        differs = differs || classList_->after != classList_->before;
    }
    if (dpi_) {
        dpi_->after = doc.targetPrintDpi;
        differs = differs || dpi_->after != dpi_->before;
    }
    return differs;
}

void EditStep::undo(Document& doc) const {
    // Every slot holds an object's whole state before the step, so the order does not matter.
    for (const auto& slot : nodes_)
        slot.before.applyTo(*slot.object);
    for (const auto& slot : tiles_)
        slot.object->photo = slot.before;
    for (const auto& slot : crops_)
        slot.before.applyTo(*slot.object);
    // Assigns into the existing object, so everything that points to this class sees the old
    // values.
    for (const auto& slot : classes_)
        *slot.object = slot.before;
    if (layout_)
        doc.layout = layout_->before;
    if (classList_)
        doc.borderClasses.classes = classList_->before;
    if (dpi_)
        doc.targetPrintDpi = dpi_->before;
    // The step still holds the pointer, so the photo outlives its removal from the library and
    // redo can put the same object back.
    for (const auto& photo : addedPhotos_)
        std::erase(doc.photos, photo);
}

// Relies on capture having run: until then after holds defaults, such as a node without children.
void EditStep::redo(Document& doc) const {
    for (const auto& slot : nodes_)
        slot.after.applyTo(*slot.object);
    for (const auto& slot : tiles_)
        slot.object->photo = slot.after;
    for (const auto& slot : crops_)
        slot.after.applyTo(*slot.object);
    for (const auto& slot : classes_)
        *slot.object = slot.after;
    if (layout_)
        doc.layout = layout_->after;
    if (classList_)
        doc.borderClasses.classes = classList_->after;
    if (dpi_)
        doc.targetPrintDpi = dpi_->after;
    for (const auto& photo : addedPhotos_) {
        // Photos return at the end of the library in the order they were added, and one already
        // there is not added twice.
        if (std::find(doc.photos.begin(), doc.photos.end(), photo) == doc.photos.end())
            doc.photos.push_back(photo);
    }
}

}  // namespace tilora
