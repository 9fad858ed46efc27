#pragma once

#include "platform/file_io_service.h"

namespace tilora {

// The desktop's own file dialogs (through QFileDialog), handed to the application at start. Chosen
// files are read whole right here so the application receives their content.
class NativeFileDialogs final : public FileDialogs {
  public:
    void getSavePath(const QStringList& extensions, const QString& suggestedName,
                     std::function<void(std::optional<QString>)> done) override;
    void openFiles(const QStringList& extensions, bool multiple,
                   std::function<void(std::vector<PickedFile>)> done) override;
};

}  // namespace tilora
