/*
 * Holds one open collage document in memory and carries out the edits on it. An editing operation
 * checks its arguments, opens a step with _begin, lets the step record what it is about to touch,
 * changes the tree, photos or classes in place, and ends with _commit, which files the step in the
 * history and notifies the listeners. Undo and redo let a stored step rewrite the same state, then
 * drop a selection that no longer fits the tree. Selecting, adding photos to the library and
 * loading a project bypass the history and notify directly. Import results arrive through
 * callbacks that check whether the model still exists.
 */
#include "models/collage_model.h"
#include "models/document_id.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace tilora {

namespace {

CollageModel::ImporterFactory& defaultFactory() {
    // A local static is built on the first call, so registering a factory works even during the
    // static initialisation of another source file.
    static CollageModel::ImporterFactory factory;
    return factory;
}

// Stands in until the application registers the real import service: imports nothing.
class NoImporter final : public PhotoImporter {
  public:
    // Answers before returning, so a caller's done can run inside addPhotosFromFiles itself.
    void pickFromFiles(PhotosCallback done, ErrorCallback) override { done({}); }
    void fromUrl(const std::string&, PhotoCallback, ErrorCallback failed) override {
        failed("Kein Foto-Import verfügbar");
    }
};

// Compares addresses, not contents. Callers that cast the result to an unsigned index must already
// know that child stands in parent, since -1 would become a huge index.
std::int64_t indexOf(const LinearNode& parent, const LayoutNode* child) {
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
        if (parent.children[i].get() == child)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

// Visits every linear node below root; an explicit stack, so no tree depth can exhaust the call
// stack.
template <typename Visit>
void forEachLinear(const LayoutNodePtr& root, Visit&& visit) {
    // Holds raw pointers into the tree, so visit must not detach nodes: one that is still waiting
    // here could be destroyed before its turn.
    std::vector<LinearNode*> pending;
    if (root && !root->isTile())
        pending.push_back(static_cast<LinearNode*>(root.get()));
    while (!pending.empty()) {
        LinearNode* node = pending.back();
        pending.pop_back();
        // A visitor returns true to end the walk early, as parentOf does once it has its answer,
        // and false to go on.
        if (visit(*node))
            return;
        for (const auto& child : node->children) {
            if (child && !child->isTile())
                pending.push_back(static_cast<LinearNode*>(child.get()));
        }
    }
}

// Names an object by its address, for example "divider:4096:2" for gap 2 of a node at address
// 4096. Two keys match only for the same kind, object and index, which is what lets consecutive
// edits of one thing share a step.
std::string pointerKey(const char* kind, const void* object, std::int64_t index = 0) {
    return std::string(kind) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(object)) +
           ":" + std::to_string(index);
}

}  // namespace

// Members are initialised in the order the class declares them, so history_ exists by the time
// savedRevision_ reads it. Swapping those two declarations would read an unconstructed history.
CollageModel::CollageModel(PaperFormat format, std::unique_ptr<PhotoImporter> importer)
    : format_(std::move(format)),
      layout_(std::make_shared<TileNode>(_newId())),
      borderClasses_(BorderClassRegistry::withDefault()),
      savedRevision_(history_.revision()),
      importer_(std::move(importer)) {
    // The importer is chosen in order: the argument, the registered factory, then NoImporter. The
    // second null test also covers a factory that returns null, so importer_ can be dereferenced
    // without a check elsewhere.
    if (!importer_ && defaultFactory())
        importer_ = defaultFactory()();
    if (!importer_)
        importer_ = std::make_unique<NoImporter>();
}

CollageModel::~CollageModel() {
    *alive_ = false;
}

void CollageModel::setDefaultImporterFactory(ImporterFactory factory) {
    // Affects only models constructed afterwards; a model keeps the importer it was built with.
    defaultFactory() = std::move(factory);
}

CollageModel::ListenerId CollageModel::addListener(Listener listener) {
    const ListenerId id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void CollageModel::removeListener(ListenerId id) {
    // An id that is unknown or already removed matches nothing, so removing twice does no harm.
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

std::string CollageModel::_newId() {
    return newDocumentId('t');
}

void CollageModel::_notify(Changes changes) {
    if (changes.empty())
        return;
    // Listeners may add or remove listeners (a view closing itself); call those registered when
    // the notification started and still registered when their turn comes.
    std::vector<ListenerId> ids;
    ids.reserve(listeners_.size());
    for (const auto& entry : listeners_)
        ids.push_back(entry.first);
    for (ListenerId id : ids) {
        // Looks the id up anew for each call, because an earlier listener may have changed the
        // vector and invalidated its iterators.
        auto it = std::find_if(listeners_.begin(), listeners_.end(),
                               [id](const auto& entry) { return entry.first == id; });
        if (it == listeners_.end())
            continue;
        // Runs a copy because the listener may remove itself or add another: the first would
        // destroy the function while it executes, the second could move it to new storage.
        Listener copy = it->second;
        copy(changes);
    }
}

EditStep::Document CollageModel::_document() {
    // The step works on the document through this value. undo and redo copy nothing back from it,
    // so what a step restores has to reach the model's members through it.
    return EditStep::Document{layout_, photos_, borderClasses_, targetPrintDpi_};
}

// Returns either the newest step, when the history accepts mergeKey, or a fresh pending one.
// Callers check their arguments first and never return between this and _commit, as an open step
// would otherwise linger. They touch an object before altering it, so that the step sees the old
// state; _commit captures the new one.
EditStep& CollageModel::_begin(StepKind kind, std::string mergeKey) {
    merging_ = history_.mergeTarget(mergeKey);
    if (merging_)
        return *merging_;
    // A change of another kind ends the merging of the step before it.
    history_.seal();
    pending_.emplace(kind, std::move(mergeKey));
    return *pending_;
}

void CollageModel::_commit(Changes changes) {
    // These three are read before the history moves, so that the code below can tell whether the
    // step altered them.
    const bool wasUnsaved = hasUnsavedChanges();
    const bool couldUndo = history_.canUndo();
    const bool couldRedo = history_.canRedo();
    bool changed = false;
    if (merging_) {
        // A merged step is already in the history, so it only takes in the new end state; nothing
        // is pushed.
        merging_->addChanges(changes);
        merging_->capture(_document());
        history_.merged();
        merging_ = nullptr;
        changed = true;
    } else if (pending_) {
        pending_->addChanges(changes);
        // A step that captured no difference is dropped. Setting the resolution to the value it
        // already has thus adds no undo entry and notifies nobody.
        if (pending_->capture(_document())) {
            history_.push(std::move(*pending_));
            changed = true;
        }
        pending_.reset();
    }
    Changes notified = changes;
    if (!changed) {
        // Nothing in the document moved; only a selection the operation set is news.
        notified = changes.has(Change::selection) ? Changes(Change::selection) : Changes();
    }
    // Reported only when the state flips: the first edit after a save adds savedState, the second
    // does not.
    if (hasUnsavedChanges() != wasUnsaved)
        notified |= Change::savedState;
    if (history_.canUndo() != couldUndo || history_.canRedo() != couldRedo || changed)
        notified |= Change::history;
    _notify(notified);
}

void CollageModel::markSaved(Revision revision, std::optional<std::string> path,
                             std::optional<FileIdentity> identity) {
    // A save may finish after further edits. If it wrote revision A and the document has since
    // moved to B, savedRevision_ becomes A, the two differ, and the document still counts as
    // unsaved.
    const bool wasUnsaved = hasUnsavedChanges();
    savedRevision_ = revision;
    bool pathChanged = false;
    if (path && path != filePath_) {
        filePath_ = std::move(path);
        pathChanged = true;
    }
    // A file whose identity went unread is not known any more, whichever path it has.
    bool fileChanged = false;
    // path may have been moved from above, but a moved-from optional still reports that it holds a
    // value, so this test still tells whether a path was given. With neither path nor identity,
    // the known identity stays.
    if ((path || identity) && fileIdentity_ != identity) {
        fileIdentity_ = identity;
        fileChanged = true;
    }
    if (wasUnsaved != hasUnsavedChanges() || pathChanged || fileChanged)
        _notify(Change::savedState);
}

void CollageModel::setTargetPrintDpi(double dpi) {
    // Refused before a step is opened, so a bad value neither ends a running merge nor notifies.
    if (!std::isfinite(dpi) || dpi <= 0)
        return;
    EditStep& step = _begin(StepKind::targetDpi);
    step.touchDpi(_document());
    targetPrintDpi_ = dpi;
    _commit(Change::format);
}

void CollageModel::selectTile(TileNodePtr tile) {
    // A tile and a gap are never selected together, so setting one clears the other. A null tile
    // clears both. Selection is not recorded as a step.
    selectedTile_ = std::move(tile);
    selectedDivider_.reset();
    _notify(Change::selection);
}

void CollageModel::selectDivider(DividerRef ref) {
    // The gap is stored as given; whether it exists is tested only by _pruneSelection after an
    // undo or redo.
    selectedDivider_ = std::move(ref);
    selectedTile_.reset();
    _notify(Change::selection);
}

void CollageModel::applyProjectData(ProjectData data) {
    // filePath_ and fileIdentity_ are left as they are; markSaved is what sets them.
    format_ = std::move(data.format);
    // layout_ must never be null, since emptyTilesOf dereferences it unchecked; a project without
    // a tree gets a single empty tile.
    layout_ = data.layout ? std::move(data.layout) : std::make_shared<TileNode>(_newId());
    borderClasses_ = std::move(data.borderClasses);
    targetPrintDpi_ = data.targetPrintDpi;
    photos_ = std::move(data.photos);
    selectedTile_.reset();
    selectedDivider_.reset();
    // The old steps refer to the replaced document and must go. The saved revision is read after
    // clearing, so the new state counts as saved whatever clear does to the revision.
    history_.clear();
    savedRevision_ = history_.revision();
    _notify(Changes::all());
}

void CollageModel::addPhotos(const std::vector<PhotoPtr>& added) {
    bool any = false;
    for (const auto& photo : added) {
        // Duplicates are recognised by object, not by id as in fillTile. The search covers photos
        // appended earlier in this loop, so a photo listed twice is added once.
        if (photo && std::find(photos_.begin(), photos_.end(), photo) == photos_.end()) {
            photos_.push_back(photo);
            any = true;
        }
    }
    if (any)
        _notify(Change::photos);
}

// The importer's answers reach the library, and then the caller, only while the model lives.
PhotoImporter::PhotosCallback CollageModel::_intoLibrary(
    std::function<void(std::vector<PhotoPtr>)> done) {
    return [this, alive = std::weak_ptr<bool>(alive_),
            done = std::move(done)](std::vector<PhotoPtr> added) {
        // alive_ is the sole owner of the flag, so the weak pointer expires with the model, and
        // this must be tested before anything reaches through this. No lock is held, so the
        // callback has to run on the thread that destroys the model.
        if (alive.expired())
            return;
        // The library comes first, so done already finds the photos in it and the listeners have
        // been told.
        addPhotos(added);
        if (done)
            done(std::move(added));
    };
}

PhotoImporter::PhotoCallback CollageModel::_intoLibrary(std::function<void(PhotoPtr)> done) {
    return [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](PhotoPtr photo) {
        if (alive.expired())
            return;
        // A null photo skips the library but is still passed on, so the caller hears that the
        // import ended.
        if (photo)
            addPhotos({photo});
        if (done)
            done(std::move(photo));
    };
}

PhotoImporter::ErrorCallback CollageModel::_whileAlive(
    std::function<void(const std::string&)> failed) const {
    // Captures no model pointer, only the flag and the caller's handler, which may be empty.
    return [alive = std::weak_ptr<bool>(alive_),
            failed = std::move(failed)](const std::string& message) {
        if (!alive.expired() && failed)
            failed(message);
    };
}

void CollageModel::addPhotosFromFiles(std::function<void(std::vector<PhotoPtr>)> done,
                                      std::function<void(const std::string&)> failed) {
    importer_->pickFromFiles(_intoLibrary(std::move(done)), _whileAlive(std::move(failed)));
}

void CollageModel::addPhotosFromPaths(const std::vector<std::string>& paths,
                                      std::function<void(std::vector<PhotoPtr>)> done,
                                      std::function<void(const std::string&)> failed) {
    importer_->fromPaths(paths, _intoLibrary(std::move(done)), _whileAlive(std::move(failed)));
}

void CollageModel::addPhotoFromBytes(Bytes bytes, const std::string& extension,
                                     std::function<void(PhotoPtr)> done,
                                     std::function<void(const std::string&)> failed) {
    importer_->fromBytes(std::move(bytes), extension, _intoLibrary(std::move(done)),
                         _whileAlive(std::move(failed)));
}

void CollageModel::addPhotoFromUrl(const std::string& url, std::function<void(PhotoPtr)> done,
                                   std::function<void(const std::string&)> failed) {
    importer_->fromUrl(url, _intoLibrary(std::move(done)), _whileAlive(std::move(failed)));
}

void CollageModel::undo() {
    // Moves the position in the history and yields the step to reverse, or null when there is
    // none. This path avoids _begin and _commit, which would record the undo as a new edit.
    const EditStep* step = history_.undo();
    if (!step)
        return;
    auto doc = _document();
    step->undo(doc);
    // The saved state may lie on either side; say so whenever it could have changed.
    _notify(step->changes() | Change::history | Change::savedState | _pruneSelection());
}

void CollageModel::redo() {
    const EditStep* step = history_.redo();
    if (!step)
        return;
    // Mirrors undo: the same step is applied forwards, and the selection is pruned before the
    // listeners hear of it.
    auto doc = _document();
    step->redo(doc);
    _notify(step->changes() | Change::history | Change::savedState | _pruneSelection());
}

Changes CollageModel::_pruneSelection() {
    Changes changes;
    if (selectedTile_ && !contains(selectedTile_.get())) {
        selectedTile_.reset();
        changes |= Change::selection;
    }
    // The node may still be in the tree while the gap is gone. With gap 1 of three tiles selected,
    // undoing the insertion of the third leaves one gap, and index 1 no longer passes.
    if (selectedDivider_ && !_isValidGap(selectedDivider_->node, selectedDivider_->index)) {
        selectedDivider_.reset();
        changes |= Change::selection;
    }
    return changes;
}

// --- tree helpers ---

LinearNodePtr CollageModel::parentOf(const LayoutNode* node) const {
    LinearNodePtr found;
    if (!node)
        return found;
    forEachLinear(layout_, [&](LinearNode& linear) {
        if (indexOf(linear, node) < 0)
            return false;
        // The walk hands out plain references, so shared ownership is recovered from the node
        // itself; this requires linear nodes to be held by shared pointers.
        found = std::static_pointer_cast<LinearNode>(linear.shared_from_this());
        return true;
    });
    return found;
}

void CollageModel::_replaceNode(EditStep& step, const LayoutNodePtr& oldNode,
                                LayoutNodePtr newNode) {
    // The root has no parent slot, so the step records the whole layout; elsewhere recording the
    // parent is enough.
    if (layout_.get() == oldNode.get()) {
        step.touchLayout(_document());
        layout_ = std::move(newNode);
        return;
    }
    if (auto parent = parentOf(oldNode.get())) {
        step.touchNode(parent);
        // Only the child pointer changes. The flex and the neighbouring gap classes stay in the
        // parent, so the new node takes over the old one's share of the page.
        parent->children[static_cast<std::size_t>(indexOf(*parent, oldNode.get()))] =
            std::move(newNode);
    }
}

bool CollageModel::contains(const LayoutNode* node) const {
    if (!node)
        return false;
    // Searches the whole tree, so a node that was once removed, or that belongs to another model,
    // is rejected.
    return layout_.get() == node || parentOf(node) != nullptr;
}

bool CollageModel::_isValidGap(const LinearNodePtr& node, std::int64_t index) const {
    if (!node || !contains(node.get()) || index < 0)
        return false;
    const auto i = static_cast<std::size_t>(index);
    // A gap needs its own class entry and a flex on both sides. Three flexes and two class ids
    // allow indices 0 and 1; index 2 fails. moveDivider relies on this when it reads flexes[i +
    // 1].
    return i < node->dividerClassIds.size() && i + 1 < node->flexes.size();
}

// --- layout editing ---

void CollageModel::insertTile(const TileNodePtr& tile, TileEdge edge) {
    if (!tile || !contains(tile.get()))
        return;
    EditStep& step = _begin(StepKind::insertTile);
    const Axis axis =
        (edge == TileEdge::left || edge == TileEdge::right) ? Axis::horizontal : Axis::vertical;
    const bool before = edge == TileEdge::left || edge == TileEdge::top;
    auto fresh = std::make_shared<TileNode>(_newId());
    auto parent = parentOf(tile.get());
    // When the parent runs the other way, or the tile is the root, the tile and the new one are
    // wrapped in a node of their own and split the old area evenly.
    if (!parent || parent->axis != axis) {
        std::vector<LayoutNodePtr> children = before ? std::vector<LayoutNodePtr>{fresh, tile}
                                                     : std::vector<LayoutNodePtr>{tile, fresh};
        auto linear =
            std::make_shared<LinearNode>(axis, std::move(children), std::vector<double>{1.0, 1.0},
                                         std::vector<std::string>{"default"});
        _replaceNode(step, tile, linear);
    } else {
        step.touchNode(parent);
        const auto i = static_cast<std::size_t>(indexOf(*parent, tile.get()));
        const double flex = parent->flexes[i];
        // The new tile copies its neighbour's flex, so all siblings shrink in proportion.
        // Inserting right of the second tile in {1, 2} gives {1, 2, 2}, and that tile goes from
        // 2/3 to 2/5 of the row.
        const std::size_t at = before ? i : i + 1;
        parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), fresh);
        parent->flexes.insert(parent->flexes.begin() + static_cast<std::ptrdiff_t>(at), flex);
        // The new gap lies at index i for either side, since tile and fresh occupy positions i and
        // i + 1 in one order or the other. Gaps further along shift by one and keep their classes.
        parent->dividerClassIds.insert(
            parent->dividerClassIds.begin() + static_cast<std::ptrdiff_t>(i), "default");
    }
    selectedTile_ = fresh;
    // Gap indices may have shifted, so a remembered divider could now name a different gap.
    selectedDivider_.reset();
    _commit(Change::layoutStructure | Change::selection);
}

void CollageModel::removeTile(const TileNodePtr& tile) {
    if (!tile || !contains(tile.get()))
        return;
    EditStep& step = _begin(StepKind::removeTile);
    auto parent = parentOf(tile.get());
    if (!parent) {
        step.touchLayout(_document());
        // Removing the last tile leaves a fresh empty one, so the page always has something to
        // fill.
        layout_ = std::make_shared<TileNode>(_newId());
    } else {
        step.touchNode(parent);
        const auto i = static_cast<std::size_t>(indexOf(*parent, tile.get()));
        const std::size_t gaps = parent->dividerClassIds.size();
        parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(i));
        parent->flexes.erase(parent->flexes.begin() + static_cast<std::ptrdiff_t>(i));
        if (gaps > 0) {
            // Drops the gap after the tile, or the one before it for the last tile. With three
            // tiles and two gaps, removing tile 0, 1 or 2 drops gap 0, 1 or 1.
            const std::size_t gap = i < gaps ? i : i - 1;
            parent->dividerClassIds.erase(parent->dividerClassIds.begin() +
                                          static_cast<std::ptrdiff_t>(gap));
        }
        // A linear node with one child has nothing to divide, so the child takes its place and its
        // share. The local parent pointer keeps the detached node alive meanwhile.
        if (parent->children.size() == 1) {
            LayoutNodePtr only = parent->children.front();
            _replaceNode(step, parent, std::move(only));
        }
    }
    // Another tile's selection survives, because tiles are selected by object and not by position.
    if (selectedTile_.get() == tile.get())
        selectedTile_.reset();
    selectedDivider_.reset();
    _commit(Change::layoutStructure | Change::selection);
}

void CollageModel::moveDivider(const LinearNodePtr& node, std::int64_t index, double delta) {
    if (!_isValidGap(node, index) || !std::isfinite(delta))
        return;
    // The key holds node and index, so the many small moves of a drag merge into one step while a
    // different gap starts its own.
    EditStep& step = _begin(StepKind::moveDivider, pointerKey("divider", node.get(), index));
    step.touchNode(node);
    const auto i = static_cast<std::size_t>(index);
    const double a = node->flexes[i];
    const double b = node->flexes[i + 1];
    const double s = a + b;
    const double total = node->totalFlex();
    const double m = 0.05 * s;
    // delta is a fraction of the node's total flex, counted from the current position, so
    // successive calls add up. Each side keeps at least 5% of the pair. For flexes 1 and 1 in a
    // total of 4, delta 0.1 gives 1.4 and 0.6, while 0.5 stops at 1.9 and 0.1. The sum s is
    // unchanged, so the other children stay put.
    const double moved = std::clamp(a + delta * total, m, s - m);
    node->flexes[i] = moved;
    node->flexes[i + 1] = s - moved;
    _commit(Change::weights);
}

void CollageModel::swapPhotos(const TileNodePtr& a, const TileNodePtr& b) {
    if (!a || !b || !contains(a.get()) || !contains(b.get()))
        return;
    EditStep& step = _begin(StepKind::swapPhotos);
    step.touchTile(a);
    step.touchTile(b);
    // Crop and zoom belong to the photo, so they travel with it. Either tile may be empty; the
    // swap then simply moves the photo.
    std::swap(a->photo, b->photo);
    _commit(Change::placement);
}

void CollageModel::fillTile(const TileNodePtr& tile, const PhotoPtr& photo) {
    if (!tile || !photo || !contains(tile.get()))
        return;
    EditStep& step = _begin(StepKind::placePhoto);
    Changes changes = Change::placement;
    const bool known = std::any_of(photos_.begin(), photos_.end(),
                                   [&](const PhotoPtr& p) { return p->id == photo->id; });
    if (!known) {
        photos_.push_back(photo);
        // The library addition is recorded on the same step as the placement, so both form one
        // entry in the history.
        step.addedPhoto(photo);
        changes |= Change::photos;
    }
    step.touchTile(tile);
    tile->photo = photo;
    _commit(changes);
}

void CollageModel::emptyTilesOf(const std::vector<PhotoPtr>& photos) {
    std::vector<TileNodePtr> showing;
    for (const auto& tile : layout_->tiles()) {
        if (tile->photo && std::find(photos.begin(), photos.end(), tile->photo) != photos.end())
            showing.push_back(tile);
    }
    // Leaving before _begin matters: opening a step would seal the newest one even though nothing
    // is to change.
    if (showing.empty())
        return;
    EditStep& step = _begin(StepKind::leaveOutPhotos);
    for (const auto& tile : showing) {
        step.touchTile(tile);
        tile->photo = nullptr;
    }
    _commit(Change::placement);
}

namespace {

// std::clamp keeps NaN; treat it as the centre so nothing non-finite reaches the document.
Alignment clampedAlignment(Alignment a) {
    // Infinities need no case of their own; they clamp to 0 or 1.
    auto clamp01 = [](double v) { return std::isnan(v) ? 0.5 : std::clamp(v, 0.0, 1.0); };
    return Alignment{clamp01(a.x), clamp01(a.y)};
}

}  // namespace

void CollageModel::setPhotoAlignment(const TileNodePtr& tile, Alignment alignment) {
    if (!tile || !tile->photo || !contains(tile.get()))
        return;
    EditStep& step = _begin(StepKind::cropPhoto);
    // The crop is recorded for the photo, not the tile, so two tiles showing the same photo object
    // change together.
    step.touchCrop(tile->photo);
    tile->photo->alignment = clampedAlignment(alignment);
    tile->photo->croppedByHand = true;
    _commit(Change::placement);
}

void CollageModel::zoomPhoto(const TileNodePtr& tile, double zoom,
                             std::optional<Alignment> alignment, bool merge) {
    if (!tile || !tile->photo || !contains(tile.get()) || std::isnan(zoom))
        return;
    const PhotoPtr photo = tile->photo;
    // Keyed by photo, since that is where the zoom is stored. Without merge the key is empty, and
    // the call is meant as a step of its own.
    EditStep& step =
        _begin(StepKind::zoomPhoto, merge ? pointerKey("zoom", photo.get()) : std::string());
    step.touchCrop(photo);
    // A zoom of 0.4 becomes 1 and infinity becomes kMaxZoom. NaN was refused above because
    // std::clamp would let it through.
    photo->zoom = std::clamp(zoom, 1.0, CollagePhoto::kMaxZoom);
    if (alignment) {
        photo->alignment = clampedAlignment(*alignment);
        photo->croppedByHand = true;
    }
    _commit(Change::placement);
}

void CollageModel::resetPhotoCrop(const TileNodePtr& tile) {
    if (!tile || !tile->photo || !contains(tile.get()))
        return;
    const PhotoPtr photo = tile->photo;
    EditStep& step = _begin(StepKind::resetCrop);
    step.touchCrop(photo);
    photo->alignment = Alignment{};
    photo->zoom = 1.0;
    // Clearing the flag matters as much as the values: while it is set, the alignment decides the
    // placement instead of the focus.
    photo->croppedByHand = false;
    _commit(Change::placement);
}

void CollageModel::setDividerBorderClass(const LinearNodePtr& node, std::int64_t index,
                                         const std::string& id) {
    if (!_isValidGap(node, index))
        return;
    EditStep& step = _begin(StepKind::assignBorderClass);
    step.touchNode(node);
    // The id is stored as given, without a lookup in borderClasses_.
    node->dividerClassIds[static_cast<std::size_t>(index)] = id;
    _commit(Change::borderClasses);
}

void CollageModel::addBorderClass(const std::string& name, Argb color) {
    EditStep& step = _begin(StepKind::addBorderClass);
    // Records the list before the new class joins it.
    step.touchClassList(_document());
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // Class ids carry no counter, so two classes added within one microsecond (a script, never a
    // person) would share an id and be edited and deleted together; step to the next free value.
    while (borderClasses_.find("c" + std::to_string(micros)))
        ++micros;
    borderClasses_.classes.push_back(std::make_shared<BorderClass>(
        BorderClass{"c" + std::to_string(micros), name, 2.0, color, true}));
    _commit(Change::borderClasses);
}

void CollageModel::updateBorderClass(const std::string& id, std::optional<std::string> name,
                                     std::optional<double> width, std::optional<Argb> color) {
    auto cls = borderClasses_.find(id);
    if (!cls)
        return;
    // Typing in one field is one step: consecutive changes of the same field of the same class
    // merge until the field is left. A change of several fields at once never merges.
    const int fields = int(name.has_value()) + int(width.has_value()) + int(color.has_value());
    // The kind follows the first field given, in the order name, width, colour: a call with name
    // and width is filed as a rename.
    StepKind kind = StepKind::borderClassColor;
    std::string mergeKey;
    if (name) {
        kind = StepKind::renameBorderClass;
        mergeKey = pointerKey("class-name", cls.get());
    } else if (width) {
        kind = StepKind::borderClassWidth;
        mergeKey = pointerKey("class-width", cls.get());
    }
    // A colour change never merges, even alone, so each picked colour can be undone by itself.
    if (fields != 1 || color)
        mergeKey.clear();
    EditStep& step = _begin(kind, std::move(mergeKey));
    // The class object is edited in place, so its old values must be recorded before the
    // assignments below.
    step.touchClass(cls);
    if (name)
        cls->name = std::move(*name);
    if (width)
        cls->width = *width;
    if (color)
        cls->color = *color;
    _commit(Change::borderClasses);
}

void CollageModel::removeBorderClass(const std::string& classId) {
    // Callers typically pass the class's own id field; it dies with the class below.
    const std::string id = classId;
    // The default class cannot be removed, because the gaps of a removed class fall back to it.
    if (id == BorderClass::defaultId || !borderClasses_.find(id))
        return;
    EditStep& step = _begin(StepKind::removeBorderClass);
    step.touchClassList(_document());
    std::erase_if(borderClasses_.classes, [&](const BorderClassPtr& c) { return c->id == id; });
    forEachLinear(layout_, [&](LinearNode& node) {
        for (auto& gap : node.dividerClassIds) {
            if (gap == id) {
                // A node with two such gaps is touched again after its first gap has changed, so
                // touchNode has to keep the state it recorded first.
                step.touchNode(std::static_pointer_cast<LinearNode>(node.shared_from_this()));
                gap = BorderClass::defaultId;
            }
        }
        // Keeps the walk going, since the class may be used in several nodes.
        return false;
    });
    _commit(Change::borderClasses);
}

void CollageModel::replaceLayout(LayoutNodePtr tree, StepKind kind) {
    // Refusing null keeps layout_ valid for the code that dereferences it.
    if (!tree)
        return;
    EditStep& step = _begin(kind);
    step.touchLayout(_document());
    layout_ = std::move(tree);
    // The old selection names nodes of the replaced tree. Both handles are cleared before _commit,
    // so listeners never see them beside the new layout.
    selectedTile_.reset();
    selectedDivider_.reset();
    _commit(Change::layoutStructure | Change::selection);
}

}  // namespace tilora
