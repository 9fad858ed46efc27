#include <atomic>

#include "services/file_io_service.h"

namespace tilora {

namespace {

// Stands in until the application registers the native dialogs (and in headless tools, which
// never register any): every dialog reads as cancelled, so nothing is written or imported.
class CancellingDialogs final : public FileDialogs {
  public:
    void getSavePath(const QStringList&, const QString&,
                     std::function<void(std::optional<QString>)> done) override {
        done(std::nullopt);
    }
    void openFiles(const QStringList&, bool,
                   std::function<void(std::vector<PickedFile>)> done) override {
        done({});
    }
};

std::atomic<FileDialogs*>& current() {
    static std::atomic<FileDialogs*> dialogs{nullptr};
    return dialogs;
}

}  // namespace

FileDialogs& FileDialogs::instance() {
    if (FileDialogs* dialogs = current().load())
        return *dialogs;
    static CancellingDialogs fallback;
    return fallback;
}

void FileDialogs::setInstance(FileDialogs* dialogs) {
    current().store(dialogs);
}

}  // namespace tilora
