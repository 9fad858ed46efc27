#include <stdexcept>

#include "platform/file_io_service.h"

namespace tilora {

namespace {

// Stands in while no native provider is registered (a failed registration at start): every use
// fails with a message the calling screen shows.
class UnavailableFileDialogs final : public FileDialogs {
  public:
    void getSavePath(const QStringList&, const QString&,
                     std::function<void(std::optional<QString>)>) override {
        throw std::runtime_error("Kein Dateidialog verfügbar");
    }
    void openFiles(const QStringList&, bool,
                   std::function<void(std::vector<PickedFile>)>) override {
        throw std::runtime_error("Kein Dateidialog verfügbar");
    }
};

FileDialogs*& registered() {
    static FileDialogs* dialogs = nullptr;
    return dialogs;
}

}  // namespace

FileDialogs& FileDialogs::instance() {
    static UnavailableFileDialogs unavailable;
    return registered() ? *registered() : unavailable;
}

void FileDialogs::setInstance(FileDialogs* dialogs) {
    registered() = dialogs;
}

}  // namespace tilora
