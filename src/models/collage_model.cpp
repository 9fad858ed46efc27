#include "models/collage_model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "services/layout_generator.h"

namespace tilora {

namespace {

CollageModel::ImporterFactory& defaultFactory() {
    static CollageModel::ImporterFactory factory;
    return factory;
}

// Stands in until the application registers the real import service: imports nothing.
class NoImporter final : public PhotoImporter {
  public:
    void pickFromFiles(PhotosCallback done, ErrorCallback) override { done({}); }
    void fromUrl(const std::string&, PhotoCallback, ErrorCallback failed) override {
        failed("Kein Foto-Import verfügbar");
    }
};

std::int64_t indexOf(const LinearNode& parent, const LayoutNode* child) {
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
        if (parent.children[i].get() == child)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

}  // namespace

CollageModel::CollageModel(PaperFormat format, std::unique_ptr<PhotoImporter> importer)
    : format(std::move(format)),
      layout(std::make_shared<TileNode>(_newId())),
      borderClasses(BorderClassRegistry::withDefault()),
      importer_(std::move(importer)) {
    if (!importer_ && defaultFactory())
        importer_ = defaultFactory()();
    if (!importer_)
        importer_ = std::make_unique<NoImporter>();
}

CollageModel::~CollageModel() {
    *alive_ = false;
}

void CollageModel::setDefaultImporterFactory(ImporterFactory factory) {
    defaultFactory() = std::move(factory);
}

CollageModel::ListenerId CollageModel::addListener(Listener listener) {
    const ListenerId id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void CollageModel::removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

std::string CollageModel::_newId() {
    static std::atomic<std::uint64_t> counter{0};
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return "t" + std::to_string(micros) + "_" + std::to_string(counter++);
}

void CollageModel::_notifyChanged() {
    hasUnsavedChanges = true;
    _notifyListeners();
}

void CollageModel::_notifyListeners() {
    // Listeners may add or remove listeners (a view closing itself); call those registered when
    // the notification started and still registered when their turn comes.
    std::vector<ListenerId> ids;
    ids.reserve(listeners_.size());
    for (const auto& entry : listeners_)
        ids.push_back(entry.first);
    for (ListenerId id : ids) {
        auto it = std::find_if(listeners_.begin(), listeners_.end(),
                               [id](const auto& entry) { return entry.first == id; });
        if (it == listeners_.end())
            continue;
        Listener copy = it->second;
        copy();
    }
}

void CollageModel::markSaved() {
    if (!hasUnsavedChanges)
        return;
    hasUnsavedChanges = false;
    _notifyListeners();
}

void CollageModel::setTargetPrintDpi(double dpi) {
    targetPrintDpi = dpi;
    _notifyChanged();
}

void CollageModel::selectTile(TileNodePtr tile) {
    selectedTile = std::move(tile);
    selectedDivider.reset();
    _notifyListeners();
}

void CollageModel::selectDivider(DividerRef ref) {
    selectedDivider = std::move(ref);
    selectedTile.reset();
    _notifyListeners();
}

void CollageModel::applyProjectData(ProjectData data) {
    format = std::move(data.format);
    layout = std::move(data.layout);
    borderClasses = std::move(data.borderClasses);
    targetPrintDpi = data.targetPrintDpi;
    photos.clear();
    photos.insert(photos.end(), data.photos.begin(), data.photos.end());
    selectedTile.reset();
    selectedDivider.reset();
    hasUnsavedChanges = false;
    _notifyListeners();
}

void CollageModel::addPhotosFromFiles(std::function<void(std::vector<PhotoPtr>)> done,
                                      std::function<void(const std::string&)> failed) {
    std::weak_ptr<bool> alive = alive_;
    importer_->pickFromFiles(
        [this, alive, done = std::move(done)](std::vector<PhotoPtr> added) {
            if (alive.expired())
                return;
            if (!added.empty()) {
                photos.insert(photos.end(), added.begin(), added.end());
                _notifyListeners();
            }
            if (done)
                done(std::move(added));
        },
        [alive, failed = std::move(failed)](const std::string& message) {
            if (!alive.expired() && failed)
                failed(message);
        });
}

void CollageModel::addPhotoFromUrl(const std::string& url, std::function<void(PhotoPtr)> done,
                                   std::function<void(const std::string&)> failed) {
    std::weak_ptr<bool> alive = alive_;
    importer_->fromUrl(
        url,
        [this, alive, done = std::move(done)](PhotoPtr photo) {
            if (alive.expired())
                return;
            if (photo) {
                photos.push_back(photo);
                _notifyListeners();
            }
            if (done)
                done(std::move(photo));
        },
        [alive, failed = std::move(failed)](const std::string& message) {
            if (!alive.expired() && failed)
                failed(message);
        });
}

// --- tree helpers ---

LinearNodePtr CollageModel::_findParent(const LayoutNodePtr& node, const LayoutNode* tile) const {
    if (!node || node->isTile())
        return nullptr;
    auto linear = std::static_pointer_cast<LinearNode>(node);
    for (const auto& child : linear->children) {
        if (child.get() == tile)
            return linear;
    }
    for (const auto& child : linear->children) {
        if (auto found = _findParent(child, tile))
            return found;
    }
    return nullptr;
}

void CollageModel::_replaceNode(const LayoutNodePtr& oldNode, LayoutNodePtr newNode) {
    if (layout.get() == oldNode.get()) {
        layout = std::move(newNode);
    } else {
        _replaceInSubtree(layout, oldNode.get(), newNode);
    }
}

bool CollageModel::_replaceInSubtree(const LayoutNodePtr& node, const LayoutNode* oldNode,
                                     const LayoutNodePtr& newNode) {
    if (!node || node->isTile())
        return false;
    auto& linear = static_cast<LinearNode&>(*node);
    for (auto& slot : linear.children) {
        if (slot.get() == oldNode) {
            slot = newNode;
            return true;
        }
        if (_replaceInSubtree(slot, oldNode, newNode))
            return true;
    }
    return false;
}

void CollageModel::_forEachLinear(const LayoutNodePtr& node,
                                  const std::function<void(LinearNode&)>& visit) {
    if (!node || node->isTile())
        return;
    auto& linear = static_cast<LinearNode&>(*node);
    visit(linear);
    // Copy: a visitor never restructures, but the walk must not depend on that.
    const auto children = linear.children;
    for (const auto& child : children)
        _forEachLinear(child, visit);
}

bool CollageModel::contains(const LayoutNode* node) const {
    if (!node)
        return false;
    return layout.get() == node || _findParent(layout, node) != nullptr;
}

bool CollageModel::_isValidGap(const LinearNodePtr& node, std::int64_t index) const {
    if (!node || !contains(node.get()) || index < 0)
        return false;
    const auto i = static_cast<std::size_t>(index);
    return i < node->dividerClassIds.size() && i + 1 < node->flexes.size();
}

// --- layout editing ---

void CollageModel::insertTile(const TileNodePtr& tile, TileEdge edge) {
    if (!tile || !contains(tile.get()))
        return;
    const Axis axis =
        (edge == TileEdge::left || edge == TileEdge::right) ? Axis::horizontal : Axis::vertical;
    const bool before = edge == TileEdge::left || edge == TileEdge::top;
    auto fresh = std::make_shared<TileNode>(_newId());
    auto parent = _findParent(layout, tile.get());
    if (!parent || parent->axis != axis) {
        std::vector<LayoutNodePtr> children = before ? std::vector<LayoutNodePtr>{fresh, tile}
                                                     : std::vector<LayoutNodePtr>{tile, fresh};
        auto linear =
            std::make_shared<LinearNode>(axis, std::move(children), std::vector<double>{1.0, 1.0},
                                         std::vector<std::string>{"default"});
        _replaceNode(tile, linear);
    } else {
        const auto i = static_cast<std::size_t>(indexOf(*parent, tile.get()));
        const double flex = parent->flexes[i];
        const std::size_t at = before ? i : i + 1;
        parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), fresh);
        parent->flexes.insert(parent->flexes.begin() + static_cast<std::ptrdiff_t>(at), flex);
        parent->dividerClassIds.insert(
            parent->dividerClassIds.begin() + static_cast<std::ptrdiff_t>(i), "default");
    }
    selectedTile = fresh;
    selectedDivider.reset();
    _notifyChanged();
}

void CollageModel::removeTile(const TileNodePtr& tile) {
    if (!tile || !contains(tile.get()))
        return;
    auto parent = _findParent(layout, tile.get());
    if (!parent) {
        layout = std::make_shared<TileNode>(_newId());
    } else {
        const auto i = static_cast<std::size_t>(indexOf(*parent, tile.get()));
        const std::size_t gaps = parent->dividerClassIds.size();
        parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(i));
        parent->flexes.erase(parent->flexes.begin() + static_cast<std::ptrdiff_t>(i));
        if (gaps > 0) {
            const std::size_t gap = i < gaps ? i : i - 1;
            parent->dividerClassIds.erase(parent->dividerClassIds.begin() +
                                          static_cast<std::ptrdiff_t>(gap));
        }
        if (parent->children.size() == 1) {
            LayoutNodePtr only = parent->children.front();
            _replaceNode(parent, std::move(only));
        }
    }
    if (selectedTile.get() == tile.get())
        selectedTile.reset();
    selectedDivider.reset();
    _notifyChanged();
}

void CollageModel::moveDivider(const LinearNodePtr& node, std::int64_t index, double delta) {
    if (!_isValidGap(node, index) || !std::isfinite(delta))
        return;
    const auto i = static_cast<std::size_t>(index);
    const double a = node->flexes[i];
    const double b = node->flexes[i + 1];
    const double s = a + b;
    const double total = node->totalFlex();
    const double m = 0.05 * s;
    const double moved = std::clamp(a + delta * total, m, s - m);
    node->flexes[i] = moved;
    node->flexes[i + 1] = s - moved;
    _notifyChanged();
}

void CollageModel::swapPhotos(const TileNodePtr& a, const TileNodePtr& b) {
    if (!a || !b || !contains(a.get()) || !contains(b.get()))
        return;
    std::swap(a->photo, b->photo);
    _notifyChanged();
}

void CollageModel::fillTile(const TileNodePtr& tile, const PhotoPtr& photo) {
    if (!tile || !photo || !contains(tile.get()))
        return;
    const bool known = std::any_of(photos.begin(), photos.end(),
                                   [&](const PhotoPtr& p) { return p->id == photo->id; });
    if (!known)
        photos.push_back(photo);
    tile->photo = photo;
    _notifyChanged();
}

void CollageModel::setPhotoAlignment(const TileNodePtr& tile, Alignment alignment) {
    if (!tile || !tile->photo || !contains(tile.get()))
        return;
    // std::clamp keeps NaN; treat it as the centre so nothing non-finite reaches the document.
    auto clamp01 = [](double v) { return std::isnan(v) ? 0.5 : std::clamp(v, 0.0, 1.0); };
    tile->photo->alignment = Alignment{clamp01(alignment.x), clamp01(alignment.y)};
    _notifyChanged();
}

void CollageModel::setDividerBorderClass(const LinearNodePtr& node, std::int64_t index,
                                         const std::string& id) {
    if (!_isValidGap(node, index))
        return;
    node->dividerClassIds[static_cast<std::size_t>(index)] = id;
    _notifyChanged();
}

void CollageModel::addBorderClass(const std::string& name) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // Class ids carry no counter, so two classes added within one microsecond (a script, never a
    // person) would share an id and be edited and deleted together; step to the next free value.
    while (borderClasses.find("c" + std::to_string(micros)))
        ++micros;
    borderClasses.classes.push_back(std::make_shared<BorderClass>(
        BorderClass{"c" + std::to_string(micros), name, 2.0, 0xFF1565C0, true}));
    _notifyChanged();
}

void CollageModel::updateBorderClass(const std::string& id, std::optional<std::string> name,
                                     std::optional<double> width, std::optional<Argb> color) {
    auto cls = borderClasses.find(id);
    if (!cls)
        return;
    if (name)
        cls->name = std::move(*name);
    if (width)
        cls->width = *width;
    if (color)
        cls->color = *color;
    _notifyChanged();
}

void CollageModel::removeBorderClass(const std::string& classId) {
    // Callers typically pass the class's own id field; it dies with the class below.
    const std::string id = classId;
    if (id == BorderClass::defaultId)
        return;
    std::erase_if(borderClasses.classes, [&](const BorderClassPtr& c) { return c->id == id; });
    _forEachLinear(layout, [&](LinearNode& node) {
        for (auto& gap : node.dividerClassIds) {
            if (gap == id)
                gap = BorderClass::defaultId;
        }
    });
    _notifyChanged();
}

void CollageModel::regenerateLayout() {
    layout = LayoutGenerator::generate(photos);
    selectedTile.reset();
    selectedDivider.reset();
    _notifyChanged();
}

}  // namespace tilora
