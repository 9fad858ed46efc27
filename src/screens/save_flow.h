#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "models/collage_model.h"
#include "models/file_identity.h"
#include "platform/file_io_service.h"

class QObject;
class QWidget;

namespace tilora {

class BusyWork;

// Saving a document: what the file needs is taken from the model on the UI thread, the path is
// asked for where there is none yet, and the file is written off the UI thread as it is packed,
// so no copy of the whole archive is held. The model is marked saved at the state that was
// written, so edits made meanwhile stay unsaved. The window's snack bar says how it ended.
//
// The opened file is not the editor's alone. Before a save replaces it, what is there is compared
// with what this window opened or last wrote; another program's version is replaced only when
// the user says so ("Overwrite"), or kept by saving elsewhere ("Save as…"). Photos that can no
// longer be read from the file they came from stop the save before anything is replaced; they are
// named, and left out (their tiles emptied, as one step) only when the user agrees.
class SaveFlow {
  public:
    // What a save writes, made from the model on the UI thread.
    struct Job {
        Job() = default;
        // NOLINTNEXTLINE(google-explicit-constructor): a bare writer is a job that reopens nothing
        Job(FileIoService::Writer write) : write(std::move(write)) {}
        FileIoService::Writer write;
        // Runs after the file at path is complete, off the UI thread: the document reads its
        // photos from it from then on. Returns the file's identity as written.
        std::function<std::optional<FileIdentity>(const QString& path)> reopen;
    };

    struct Deps {
        // Takes what the file needs from the model and returns the work that makes its bytes.
        std::function<Job(const CollageModel&)> serialize;
        // Runs work off the UI thread and calls back on it when it ended, or with the error's
        // text; left empty, it runs in place.
        std::function<void(QObject* context, std::function<void()> work, std::function<void()> done,
                           std::function<void(const QString&)> failed)>
            runInBackground;
        // Where to write: existing as it is, else what the user picks (nullopt: cancelled).
        std::function<void(const QStringList& extensions, const QString& suggestedName,
                           const std::optional<QString>& existing,
                           std::function<void(std::optional<QString>)> chosen,
                           FileIoService::ErrorCallback failed)>
            choosePath;
        // Writes the file at path from what the writer makes; throws with a message. Runs as the
        // work given to runInBackground.
        std::function<void(const QString& path, const FileIoService::Writer& write)> writeFile;
        // What is at path now (nullopt: nothing there); left empty, nothing is compared.
        std::function<std::optional<FileIdentity>(const QString& path)> identityOf;
    };

    // done(true) when a file was written; done(false) when the save was cancelled, failed, or
    // could not start because another operation of the screen runs.
    static void run(QWidget* screen, BusyWork& busy, const std::shared_ptr<CollageModel>& model,
                    const Deps& deps, bool saveAs, std::function<void(bool)> done);
};

}  // namespace tilora
