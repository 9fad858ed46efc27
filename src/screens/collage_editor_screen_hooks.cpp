// The editor's links to the rest of the application, apart from the screen so that tests which
// pass their own hooks do not link the services and screens behind them.
#include "screens/about_screen.h"
#include "screens/collage_editor_screen.h"
#include "screens/photo_import_screen.h"
#include "services/project_file_service.h"
#include "widgets/export_dialog.h"
#include "widgets/print_dialog.h"

namespace tilora {

CollageEditorScreen::Hooks CollageEditorScreen::Hooks::real() {
    Hooks hooks;
    hooks.serialize = [](const CollageModel& model) {
        return ProjectFileService().serialize(model);
    };
    hooks.saveBytes = [](const Bytes& bytes, const QStringList& extensions, const QString& name,
                         const std::optional<QString>& existing, FileIoService::SaveCallback done,
                         FileIoService::ErrorCallback failed) {
        FileIoService().saveBytes(bytes, extensions, name, existing, std::move(done),
                                  std::move(failed));
    };
    hooks.openLibrary = [](QWidget* context, std::shared_ptr<CollageModel> model) {
        PhotoImportScreen::openLibrary(context, std::move(model));
    };
    hooks.pickPhoto = [](QWidget* context, std::shared_ptr<CollageModel> model,
                         std::function<void(PhotoPtr)> done) {
        PhotoImportScreen::pickPhoto(context, std::move(model), std::move(done));
    };
    hooks.openAbout = [](QWidget* context) { AboutScreen::open(context); };
    hooks.openExport = [](QWidget* context, std::shared_ptr<CollageModel> model) {
        ExportDialog::show(context, std::move(model));
    };
    hooks.openPrint = [](QWidget* context, std::shared_ptr<CollageModel> model) {
        PrintDialog::start(context, std::move(model));
    };
    return hooks;
}

CollageEditorScreen::CollageEditorScreen(std::shared_ptr<CollageModel> model, QWidget* parent)
    : CollageEditorScreen(std::move(model), Hooks::real(), parent) {}

}  // namespace tilora
