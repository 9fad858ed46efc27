#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/border_class.h"
#include "models/change.h"
#include "models/collage_photo.h"
#include "models/edit_history.h"
#include "models/edit_step.h"
#include "models/file_identity.h"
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
    // The file the project was read from as it was then; none for bytes read from elsewhere.
    std::optional<FileIdentity> fileIdentity = std::nullopt;
};

// The document of one open project. Its state is read through the accessors and changed only
// through the operations below. Every change the user makes is one step of the history (undo and
// redo); each operation notifies the listeners once, synchronously, after its whole change, with
// the kinds of change it made.
class CollageModel {
  public:
    using Listener = std::function<void(Changes)>;
    using ListenerId = std::uint64_t;
    using ImporterFactory = std::function<std::unique_ptr<PhotoImporter>()>;
    using Revision = EditHistory::Revision;

    // importer null: the process-wide factory's importer (set by the application), else one that
    // imports nothing.
    explicit CollageModel(PaperFormat format, std::unique_ptr<PhotoImporter> importer = nullptr);
    ~CollageModel();
    CollageModel(const CollageModel&) = delete;
    CollageModel& operator=(const CollageModel&) = delete;

    static void setDefaultImporterFactory(ImporterFactory factory);

    // --- state ---
    // Nodes and photos are handles with identity: views keep them to name what they show and pass
    // them back to the operations, never to change them.
    const PaperFormat& format() const { return format_; }
    const LayoutNodePtr& layout() const { return layout_; }
    const std::vector<PhotoPtr>& photos() const { return photos_; }
    const BorderClassRegistry& borderClasses() const { return borderClasses_; }
    const TileNodePtr& selectedTile() const { return selectedTile_; }
    const std::optional<DividerRef>& selectedDivider() const { return selectedDivider_; }
    double targetPrintDpi() const { return targetPrintDpi_; }
    const std::optional<std::string>& filePath() const { return filePath_; }
    // The file at filePath as this document last read or wrote it; none when that is not known.
    // A save in place compares it with what is there now, to notice another program's change.
    const std::optional<FileIdentity>& fileIdentity() const { return fileIdentity_; }
    // The document differs from the state last opened or saved.
    bool hasUnsavedChanges() const { return history_.revision() != savedRevision_; }
    // Names the document's current state; a save records which state it wrote.
    Revision revision() const { return history_.revision(); }
    const EditHistory& history() const { return history_; }

    PhotoImporter& importService() { return *importer_; }

    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

    static std::string _newId();

    // The state of revision was written to path (null: the path stays), which then was the file
    // identity says. Edits made since that state was taken stay unsaved.
    void markSaved(Revision revision, std::optional<std::string> path = std::nullopt,
                   std::optional<FileIdentity> identity = std::nullopt);
    // Empties every tile that shows one of photos, as one step (the photos stay in the library).
    void emptyTilesOf(const std::vector<PhotoPtr>& photos);
    void setTargetPrintDpi(double dpi);
    void selectTile(TileNodePtr tile);
    void selectDivider(DividerRef ref);
    // A new document state, as read from a file or set up by a caller: no history, nothing
    // unsaved.
    void applyProjectData(ProjectData data);

    // Asynchronous; done runs on the UI thread, not at all once the model is gone. Adding to the
    // library is not a step of the history and leaves the saved state alone.
    void addPhotosFromFiles(std::function<void(std::vector<PhotoPtr>)> done,
                            std::function<void(const std::string&)> failed = {});
    void addPhotoFromUrl(const std::string& url, std::function<void(PhotoPtr)> done,
                         std::function<void(const std::string&)> failed);
    // The files at these paths, imported as addPhotosFromFiles imports picked files.
    void addPhotosFromPaths(const std::vector<std::string>& paths,
                            std::function<void(std::vector<PhotoPtr>)> done,
                            std::function<void(const std::string&)> failed = {});
    // Image data (pasted), imported as a picked file of that extension.
    void addPhotoFromBytes(Bytes bytes, const std::string& extension,
                           std::function<void(PhotoPtr)> done,
                           std::function<void(const std::string&)> failed = {});
    // Adds photos that are already imported (a drop, a command line).
    void addPhotos(const std::vector<PhotoPtr>& added);

    // --- layout editing: each call is one step ---
    void insertTile(const TileNodePtr& tile, TileEdge edge);
    void removeTile(const TileNodePtr& tile);
    // Calls for the same gap merge into one step until sealStep(): a whole drag is one step.
    void moveDivider(const LinearNodePtr& node, std::int64_t index, double delta);
    void swapPhotos(const TileNodePtr& a, const TileNodePtr& b);
    void fillTile(const TileNodePtr& tile, const PhotoPtr& photo);
    // Places the photo of tile by hand: from now on its alignment decides, not its focus.
    void setPhotoAlignment(const TileNodePtr& tile, Alignment alignment);
    // Enlarges the photo of tile beyond covering it (kept inside 1..kMaxZoom; the editor stops at
    // the resolution limit itself). With an alignment the crop is set by hand, as a zoom around the
    // pointer does; without, the photo keeps its placement (its focus, or its alignment). Calls
    // with merge for the same photo merge into one step until sealStep(): a wheel gesture is one.
    void zoomPhoto(const TileNodePtr& tile, double zoom,
                   std::optional<Alignment> alignment = std::nullopt, bool merge = false);
    // The crop of a newly imported photo: zoom 1, following its focus again (centred without one).
    void resetPhotoCrop(const TileNodePtr& tile);
    void setDividerBorderClass(const LinearNodePtr& node, std::int64_t index,
                               const std::string& id);
    // A new class of 2 mm in color (blue unless the caller picks another).
    void addBorderClass(const std::string& name, Argb color = 0xFF1565C0);
    // Changes of one field of one class merge until sealStep(): typing is one step.
    void updateBorderClass(const std::string& id, std::optional<std::string> name = {},
                           std::optional<double> width = {}, std::optional<Argb> color = {});
    void removeBorderClass(const std::string& id);
    // Replaces the whole tree with one made elsewhere (the random or the arranged layout).
    void replaceLayout(LayoutNodePtr tree, StepKind kind = StepKind::randomLayout);

    // Ends the merging of the newest step: the next change starts a step of its own.
    void sealStep() { history_.seal(); }
    void undo();
    void redo();

    // Whether the node object stands in the current tree.
    bool contains(const LayoutNode* node) const;
    // The node holding node as a child, or null (the root, or not in the tree).
    LinearNodePtr parentOf(const LayoutNode* node) const;

  private:
    PhotoImporter::PhotosCallback _intoLibrary(std::function<void(std::vector<PhotoPtr>)> done);
    PhotoImporter::PhotoCallback _intoLibrary(std::function<void(PhotoPtr)> done);
    PhotoImporter::ErrorCallback _whileAlive(std::function<void(const std::string&)> failed) const;
    EditStep::Document _document();
    // Opens a step (or reopens the newest one for merging), records through it, and closes it.
    EditStep& _begin(StepKind kind, std::string mergeKey = {});
    void _commit(Changes changes);
    void _notify(Changes changes);
    void _replaceNode(EditStep& step, const LayoutNodePtr& oldNode, LayoutNodePtr newNode);
    bool _isValidGap(const LinearNodePtr& node, std::int64_t index) const;
    // Drops a selection that names a node no longer in the tree.
    Changes _pruneSelection();

    PaperFormat format_;
    LayoutNodePtr layout_;
    std::vector<PhotoPtr> photos_;
    BorderClassRegistry borderClasses_;
    TileNodePtr selectedTile_;
    std::optional<DividerRef> selectedDivider_;
    double targetPrintDpi_ = 300;
    std::optional<std::string> filePath_;
    std::optional<FileIdentity> fileIdentity_;

    EditHistory history_;
    Revision savedRevision_;
    // The step being recorded, and whether it merges into the newest one.
    std::optional<EditStep> pending_;
    EditStep* merging_ = nullptr;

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
