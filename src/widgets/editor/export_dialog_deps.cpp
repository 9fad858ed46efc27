// The real export and save behind the export dialog, apart from the dialog so that tests which
// inject their own never link the export service.
#include "widgets/editor/export_dialog.h"

#include "platform/file_manager.h"

namespace tilora {

ExportDialog::Deps ExportDialog::Deps::real() {
    Deps deps;
    deps.run = [](const CollageModel& model, ExportFormat format, double dpi,
                  const ColorTarget& color) {
        return ExportService().exportAsync(model, format, dpi, color);
    };
    deps.save = [](Bytes bytes, const QStringList& extensions, const QString& name,
                   const std::optional<QString>& existing, FileIoService::SaveCallback done,
                   FileIoService::ErrorCallback failed) {
        FileIoService().saveBytes(std::move(bytes), extensions, name, existing, std::move(done),
                                  std::move(failed));
    };
    deps.showInFolder = &FileManager::showFile;
    return deps;
}

ExportDialog* ExportDialog::show(QWidget* context, std::shared_ptr<CollageModel> model) {
    return show(context, std::move(model), Deps::real());
}

}  // namespace tilora
