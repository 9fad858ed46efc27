// What the start screen does for requests from outside the window: a project or photos named on
// the command line, a recent project, a project file dropped on it.

#include <QPointer>
#include <algorithm>

#include "l10n/app_localizations.h"
#include "models/collage_model.h"
#include "screens/new_project_screen.h"
#include "screens/project_opener.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

namespace tilora {

void NewProjectScreen::openProjectFile(const QString& path) {
    QPointer<NewProjectScreen> self(this);
    ProjectOpener::open(
        path, this,
        [self](std::shared_ptr<CollageModel> model) {
            auto* navigator = Navigator::of(self);
            if (navigator && navigator->top() == self)
                self->_pushEditor(std::move(model));
        },
        [self](const QString& message) {
            SnackBar::show(self, AppLocalizations::of(self).openingFailed(message));
        });
}

void NewProjectScreen::startProjectWithPhotos(const QStringList& paths) {
    const auto& formats = PaperFormatRegistry::predefined();
    const auto a4 = std::find_if(formats.begin(), formats.end(),
                                 [](const PaperFormat& f) { return f.name == "A4"; });
    auto model = std::make_shared<CollageModel>(
        (a4 != formats.end() ? *a4 : formats.front()).withOrientation(PageOrientation::portrait));
    _pushEditor(model);
    auto* navigator = Navigator::of(this);
    QPointer<QWidget> editor = navigator ? navigator->top() : nullptr;
    std::vector<std::string> files;
    for (const QString& path : paths)
        files.push_back(path.toStdString());
    model->addPhotosFromPaths(
        files,
        [editor](std::vector<PhotoPtr> added) {
            if (!editor)
                return;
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
