#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/border_class.h"
#include "models/collage_photo.h"
#include "models/layout_node.h"
#include "models/paper_format.h"
#include "models/photo_importer.h"

namespace tilora {

// Names one gap: the gap between child index and index + 1 of node. Equal when the node is the
// same object and the index matches.
struct DividerRef {
    LinearNodePtr node;
    std::int64_t index = 0;
    bool operator==(const DividerRef& other) const {
        return node.get() == other.node.get() && index == other.index;
    }
};

enum class TileEdge { left, right, top, bottom };

// What reading a project file yields.
struct ProjectData {
    PaperFormat format;
    LayoutNodePtr layout;
    std::vector<PhotoPtr> photos;
    BorderClassRegistry borderClasses;
    double targetPrintDpi = 300;
};

// The document of one open project. Every operation changes the model in place and notifies the
// listeners once, synchronously, after its whole change.
class CollageModel {
  public:
    using Listener = std::function<void()>;
    using ListenerId = std::uint64_t;
    using ImporterFactory = std::function<std::unique_ptr<PhotoImporter>()>;

    // importer null: the process-wide factory's importer (set by the application), else one that
    // imports nothing.
    explicit CollageModel(PaperFormat format, std::unique_ptr<PhotoImporter> importer = nullptr);
    ~CollageModel();
    CollageModel(const CollageModel&) = delete;
    CollageModel& operator=(const CollageModel&) = delete;

    static void setDefaultImporterFactory(ImporterFactory factory);

    // --- state (read directly by views; written only through the operations below) ---
    PaperFormat format;
    LayoutNodePtr layout;
    std::vector<PhotoPtr> photos;
    BorderClassRegistry borderClasses;
    TileNodePtr selectedTile;
    std::optional<DividerRef> selectedDivider;
    double targetPrintDpi = 300;
    std::optional<std::string> filePath;
    bool hasUnsavedChanges = false;

    PhotoImporter& importService() { return *importer_; }

    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

    static std::string _newId();

    void markSaved();
    void setTargetPrintDpi(double dpi);
    void selectTile(TileNodePtr tile);
    void selectDivider(DividerRef ref);
    void applyProjectData(ProjectData data);

    // Asynchronous; done runs on the UI thread, not at all once the model is gone.
    void addPhotosFromFiles(std::function<void(std::vector<PhotoPtr>)> done,
                            std::function<void(const std::string&)> failed = {});
    void addPhotoFromUrl(const std::string& url, std::function<void(PhotoPtr)> done,
                         std::function<void(const std::string&)> failed);

    // --- layout editing ---
    void insertTile(const TileNodePtr& tile, TileEdge edge);
    void removeTile(const TileNodePtr& tile);
    void moveDivider(const LinearNodePtr& node, std::int64_t index, double delta);
    void swapPhotos(const TileNodePtr& a, const TileNodePtr& b);
    void fillTile(const TileNodePtr& tile, const PhotoPtr& photo);
    void setPhotoAlignment(const TileNodePtr& tile, Alignment alignment);
    void setDividerBorderClass(const LinearNodePtr& node, std::int64_t index,
                               const std::string& id);
    void addBorderClass(const std::string& name);
    void updateBorderClass(const std::string& id, std::optional<std::string> name = {},
                           std::optional<double> width = {}, std::optional<Argb> color = {});
    void removeBorderClass(const std::string& id);
    void regenerateLayout();

    // --- tree helpers (no notification) ---
    LinearNodePtr _findParent(const LayoutNodePtr& node, const LayoutNode* tile) const;
    void _replaceNode(const LayoutNodePtr& oldNode, LayoutNodePtr newNode);
    static bool _replaceInSubtree(const LayoutNodePtr& node, const LayoutNode* oldNode,
                                  const LayoutNodePtr& newNode);
    static void _forEachLinear(const LayoutNodePtr& node,
                               const std::function<void(LinearNode&)>& visit);

    // Whether the node object stands in the current tree.
    bool contains(const LayoutNode* node) const;

  private:
    void _notifyChanged();
    void _notifyListeners();
    bool _isValidGap(const LinearNodePtr& node, std::int64_t index) const;

    std::unique_ptr<PhotoImporter> importer_;
    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId nextListenerId_ = 1;
    // Lets asynchronous callbacks notice that the model has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tilora

template <>
struct std::hash<tilora::DividerRef> {
    std::size_t operator()(const tilora::DividerRef& r) const noexcept {
        return std::hash<const void*>{}(r.node.get()) ^ (std::hash<std::int64_t>{}(r.index) << 1);
    }
};
