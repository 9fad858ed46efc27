// The editor's links to the rest of the application, apart from the screen so that tests which
// pass their own hooks do not link the services and screens behind them.
#include <QtConcurrent>
#include "screens/about_screen.h"
#include "screens/collage_editor_screen.h"
#include "screens/photo_import_screen.h"

#include "services/background_pool.h"
#include "services/project_file_service.h"
#include "widgets/export_dialog.h"

namespace tilora {

CollageEditorScreen::Hooks CollageEditorScreen::Hooks::real() {
    Hooks hooks;
    hooks.serialize = [](const CollageModel& model) -> std::function<Bytes()> {
        auto prepared =
            std::make_shared<ProjectFileService::Prepared>(ProjectFileService().prepare(model));
        return [prepared] { return ProjectFileService().pack(*prepared); };
    };
    hooks.runInBackground = [](QObject* context, std::function<Bytes()> work,
                               std::function<void(Bytes)> done,
                               std::function<void(const QString&)> failed) {
        QtConcurrent::run(&backgroundPool(), std::move(work))
            .then(context, [done, failed](QFuture<Bytes> finished) {
                Bytes bytes;
                try {
                    bytes = finished.takeResult();
                } catch (const std::exception& e) {
                    failed(QString::fromUtf8(e.what()));
                    return;
                }
                done(std::move(bytes));
            });
    };
    hooks.saveBytes = [](Bytes bytes, const QStringList& extensions, const QString& name,
                         const std::optional<QString>& existing, FileIoService::SaveCallback done,
                         FileIoService::ErrorCallback failed) {
        FileIoService().saveBytes(std::move(bytes), extensions, name, existing, std::move(done),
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
    return hooks;
}

CollageEditorScreen::CollageEditorScreen(std::shared_ptr<CollageModel> model, QWidget* parent)
    : CollageEditorScreen(std::move(model), Hooks::real(), parent) {}

}  // namespace tilora
