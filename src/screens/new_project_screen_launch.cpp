// What the start screen does for requests from outside the window: a project or photos named on
// the command line, a recent project, a project file dropped on it.

#include <QDateTime>
#include <QPointer>
#include <algorithm>

#include "l10n/app_localizations.h"
#include "models/collage_model.h"
#include "platform/recent_projects.h"
#include "screens/drop_import.h"
#include "screens/new_project_screen.h"
#include "screens/open_flow.h"
#include "screens/recent_projects_list.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/snack_bar.h"

namespace tilora {

// Called while the constructor lays out the page. A project chosen in the list goes through
// openProjectFile(), as a dropped one does.
QWidget* NewProjectScreen::_makeRecentProjects() {
    auto* list = new RecentProjectsList(RecentProjects::instance(), this);
    list->setFixedWidth(320);
    list->setContentsMargins(0, 24, 24, 24);
    connect(list, &RecentProjectsList::openRequested, this,
            [this](const QString& path) { openProjectFile(path); });
    recentProjects_ = list;
    return list;
}

// Drags without a project file are refused, so front() has an element to return. Of several
// project files only the first is opened.
void NewProjectScreen::_acceptProjectDrops() {
    DropTarget::install(
        this, [](const DroppedItems& items) { return !items.projectFiles.isEmpty(); },
        [this](const DroppedItems& items, QPoint) { openProjectFile(items.projectFiles.front()); });
}

// A new project has no path, so the first call records nothing and its first save does. A project
// just opened from a file has its path already and is noted at once.
void NewProjectScreen::_noteRecentProject(const std::shared_ptr<CollageModel>& model) {
    const auto note = [](const CollageModel& m) {
        if (m.filePath() && !m.hasUnsavedChanges())
            RecentProjects::instance().note(QString::fromStdString(*m.filePath()),
                                            QDateTime::currentDateTime());
    };
    note(*model);
    // A save marks the model saved (at a new path, maybe): that is a use of the file too.
    std::weak_ptr<CollageModel> weak = model;
    // The model holds this listener, so a shared pointer in it would keep the model alive for
    // good. The screen is not captured either, and saves are noted without it.
    model->addListener([weak, note](Changes changes) {
        if (!changes.has(Change::savedState))
            return;
        if (auto m = weak.lock())
            note(*m);
    });
}

void NewProjectScreen::openProjectFile(const QString& path) {
    // If busy_ already has an operation running, OpenFlow calls neither callback and the request
    // is dropped.
    QPointer<NewProjectScreen> self(this);
    OpenFlow::openPath(
        path, this, busy_,
        [self](std::shared_ptr<CollageModel> model) {
            // The editor is pushed only while this screen is still on top; otherwise the model is
            // let go.
            auto* navigator = Navigator::of(self);
            if (navigator && navigator->top() == self)
                self->_pushEditor(std::move(model));
        },
        [self](const QString& message) {
            // self needs no check: OpenFlow gets this screen as its context and does not call back
            // once it is gone.
            SnackBar::show(self, AppLocalizations::of(self).openingFailed(message));
        });
}

void NewProjectScreen::startProjectWithPhotos(const QStringList& paths) {
    const auto& formats = PaperFormatRegistry::predefined();
    // Without an "A4" the first predefined format is used, so the list must not be empty. The page
    // is portrait whatever orientation_ says.
    const auto a4 = std::find_if(formats.begin(), formats.end(),
                                 [](const PaperFormat& f) { return f.name == "A4"; });
    auto model = std::make_shared<CollageModel>(
        (a4 != formats.end() ? *a4 : formats.front()).withOrientation(PageOrientation::portrait));
    // The editor is shown before the import starts. model is copied here, not moved, because the
    // import below still needs it.
    _pushEditor(model);
    auto* navigator = Navigator::of(this);
    // Messages belong on the editor now on top, not on this covered screen. It may be closed
    // before the import ends, hence the guarded pointer.
    QPointer<QWidget> editor = navigator ? navigator->top() : nullptr;
    std::vector<std::string> files;
    for (const QString& path : paths)
        files.push_back(path.toStdString());
    model->addPhotosFromPaths(
        files,
        [editor](std::vector<PhotoPtr> added) {
            if (!editor)
                return;
            // An empty result is reported as images that could not be decoded. Otherwise the count
            // is that of the photos added, not of the paths given.
            const AppLocalizations& texts = AppLocalizations::of(editor);
            SnackBar::show(editor, added.empty() ? texts.imageNotDecoded()
                                                 : texts.photosAdded(int(added.size())));
        },
        [editor](const std::string& message) {
            if (editor)
                SnackBar::show(editor, AppLocalizations::of(editor).importFailed(
                                           QString::fromStdString(message)));
        });
}

}  // namespace tilora
