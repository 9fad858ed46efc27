#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "models/collage_model.h"
#include "platform/file_io_service.h"

class QObject;
class QWidget;

namespace tilora {

class BusyWork;

// Saving a document: what the file needs is taken from the model on the UI thread, packed and
// written off it, and the model is marked saved at the state that was written, so edits made
// meanwhile stay unsaved. The window's snack bar says how it ended.
class SaveFlow {
  public:
    struct Deps {
        // Takes what the file needs from the model and returns the work that makes its bytes.
        std::function<std::function<Bytes()>(const CollageModel&)> serialize;
        // Runs that work off the UI thread; left empty, it runs in place.
        std::function<void(QObject* context, std::function<Bytes()> work,
                           std::function<void(Bytes)> done,
                           std::function<void(const QString&)> failed)>
            runInBackground;
        std::function<void(Bytes, const QStringList& extensions, const QString& suggestedName,
                           const std::optional<QString>& existing, FileIoService::SaveCallback done,
                           FileIoService::ErrorCallback failed)>
            saveBytes;
    };

    // done(true) when a file was written; done(false) when the save was cancelled, failed, or
    // could not start because another operation of the screen runs.
    static void run(QWidget* screen, BusyWork& busy, const std::shared_ptr<CollageModel>& model,
                    const Deps& deps, bool saveAs, std::function<void(bool)> done);
};

}  // namespace tilora
