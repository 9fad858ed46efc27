#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/collage_model.h"
#include "platform/file_io_service.h"
#include "screens/save_flow.h"
#include "widgets/controls/app_lifecycle.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/screen.h"
#include "widgets/editor/guides_overlay.h"
#include "widgets/editor/tile_hit_registry.h"

class QToolButton;
class QVBoxLayout;

namespace tilora {

class AppBar;
class AppLocalizations;
class CollageCanvas;
class DividerContextToolbar;
class DpiSelector;
class EditorBody;
class EditorTitle;
class OpenedFileWatch;
class GuidesButton;
enum class UnsavedChoice;

// The screen in which one collage is edited: the page with its tiles and gaps, the document-wide
// commands in the app bar, the divider toolbar at the bottom while a gap is selected, and the
// guard that offers to save unsaved changes before the editor or the application is left. Holds
// the one model of the open project and hands that same object to everything it opens. Saving,
// Arrange, export and print run as its busy work, one at a time.
class CollageEditorScreen : public Screen {
    Q_OBJECT
  public:
    // What the editor reaches in other parts of the application; tests pass their own.
    struct Hooks {
        // Takes what the file needs from the model, on the UI thread, and returns the work that
        // makes the file's bytes piece by piece (and lets the document read the file it made).
        std::function<SaveFlow::Job(const CollageModel&)> serialize;
        // Runs work off the UI thread and calls back on it when it ended, or with the error's
        // text; left empty, the work runs in place.
        std::function<void(QObject* context, std::function<void()> work, std::function<void()> done,
                           std::function<void(const QString&)> failed)>
            runInBackground;
        // Where to save: the known path, else the save dialog's answer (nullopt: cancelled).
        std::function<void(const QStringList& extensions, const QString& suggestedName,
                           const std::optional<QString>& existing,
                           std::function<void(std::optional<QString>)> chosen,
                           FileIoService::ErrorCallback failed)>
            choosePath;
        // Writes the file at path as the writer makes it (run as background work); throws.
        std::function<void(const QString& path, const FileIoService::Writer& write)> writeFile;
        // What is at a path now, to notice files changed by other programs; left empty, nothing
        // is compared.
        std::function<std::optional<FileIdentity>(const QString& path)> identityOf;
        std::function<void(QWidget* context, std::shared_ptr<CollageModel>)> openLibrary;
        std::function<void(QWidget* context, std::shared_ptr<CollageModel>,
                           std::function<void(PhotoPtr)> done)>
            pickPhoto;
        std::function<void(QWidget* context)> openAbout;
        std::function<void(QWidget* context, std::shared_ptr<CollageModel>)> openExport;
        std::function<void(QWidget* context, std::shared_ptr<CollageModel>)> openPrint;
        // Works out an arranged layout off the UI thread and calls back on it with the tree or
        // the error's text; left empty, the work runs in place.
        std::function<void(QObject* context, std::function<LayoutNodePtr()> work,
                           std::function<void(LayoutNodePtr)> done,
                           std::function<void(const QString&)> failed)>
            arrangeInBackground;

        // The project file service, file I/O, photo import, about screen and export dialog.
        static Hooks real();
    };

    explicit CollageEditorScreen(std::shared_ptr<CollageModel> model, QWidget* parent = nullptr);
    CollageEditorScreen(std::shared_ptr<CollageModel> model, Hooks hooks,
                        QWidget* parent = nullptr);
    ~CollageEditorScreen() override;

    const std::shared_ptr<CollageModel>& model() const { return model_; }
    TileHitRegistry& hitRegistry() { return registry_; }

    bool onBackRequested() override;
    bool handleEscape() override;

    // The file name of the title: the last piece of the path, "Untitled" without one.
    QString _fileLabel() const;
    const std::vector<GuideType>& activeGuides() const { return activeGuides_; }
    void setGuide(GuideType type, bool on);

    CollageCanvas* canvas() const { return canvas_; }
    GuidesOverlay* guidesOverlay() const { return overlay_; }
    DividerContextToolbar* dividerToolbar() const { return toolbar_; }
    AppBar* appBar() const { return appBar_; }
    QToolButton* guidesButton() const;

    // The name of a step in the undo and redo tooltips.
    static QString stepText(const AppLocalizations& texts, StepKind kind);
    QToolButton* undoButton() const { return undo_; }
    QToolButton* redoButton() const { return redo_; }

    // Saves the document; done(true) when a file was written.
    void _save(bool saveAs, std::function<void(bool)> done = {});

    // What runs now; a close or back request waits for it.
    BusyWork& busyWork() { return busy_; }
    bool isSaving() const { return busy_.running() == BusyWork::Operation::save; }

  private:
    void _buildFrame();
    void _buildShortcuts();
    void _syncFrame(Changes changes);
    void _syncHistory();
    bool _modalOpen() const;
    void _print();
    void _export();
    void _undo();
    void _redo();
    void _confirmUnsaved(std::function<void(std::optional<UnsavedChoice>)> done);
    void _handleBack();
    void _onExitRequested(AppLifecycle::Answer answer);
    void _openLibrary();
    void _randomLayout();
    void _arrangeLayout();
    void _leave();
    void _releaseLifecycle();

    std::shared_ptr<CollageModel> model_;
    Hooks hooks_;
    BusyWork busy_;
    TileHitRegistry registry_;
    std::vector<GuideType> activeGuides_;
    std::optional<AppLifecycle::HandlerId> lifecycle_;
    CollageModel::ListenerId listener_ = 0;
    OpenedFileWatch* fileWatch_ = nullptr;

    AppBar* appBar_ = nullptr;
    EditorTitle* title_ = nullptr;
    DpiSelector* dpi_ = nullptr;
    GuidesButton* guides_ = nullptr;
    QToolButton* undo_ = nullptr;
    QToolButton* redo_ = nullptr;
    EditorBody* body_ = nullptr;
    CollageCanvas* canvas_ = nullptr;
    GuidesOverlay* overlay_ = nullptr;
    DividerContextToolbar* toolbar_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

}  // namespace tilora
