#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "models/collage_photo.h"

namespace tilora {

// The platform's file dialogs, behind an interface so tests inject a fake and never open a real
// dialog. Calls complete through the callback on the UI thread.
class FileDialogs {
  public:
    struct PickedFile {
        QString name;
        QString path;
        // nullopt: not read (a dialog may hand over the path only, read by whoever takes it)
        std::optional<Bytes> content;
    };
    virtual ~FileDialogs() = default;
    // Returns the chosen path, or nullopt when cancelled. No group when extensions is empty. A
    // dialog that can ask adds the first extension to a name typed without one before it checks
    // for a file to replace, and asks before it keeps a name with another extension.
    virtual void getSavePath(const QStringList& extensions, const QString& suggestedName,
                             std::function<void(std::optional<QString>)> done) = 0;
    // Empty list when cancelled.
    virtual void openFiles(const QStringList& extensions, bool multiple,
                           std::function<void(std::vector<PickedFile>)> done) = 0;

    // The process-wide provider (the native one, registered at start; tests install fakes).
    static FileDialogs& instance();
    static void setInstance(FileDialogs* dialogs);
};

struct SaveResult {
    std::optional<QString> path;
    bool saved = false;
};

struct OpenResult {
    Bytes bytes;
    std::optional<QString> path;
    // The file was not read: whoever opens it reads it from path.
    bool unread = false;
};

class FileIoService {
  public:
    using SaveCallback = std::function<void(SaveResult)>;
    using ErrorCallback = std::function<void(const QString& message)>;

    // Writes through a temporary file and an atomic rename: the file it replaces stays intact on
    // any error. A path from the dialog whose name has no extension gets the first of extensions
    // (SaveName), whatever the dialog did; a known path is used as it is. Takes the bytes over
    // (pass them with std::move: an export can be gigabytes).
    void saveBytes(Bytes bytes, const QStringList& extensions, const QString& suggestedName,
                   const std::optional<QString>& existingPath, SaveCallback done,
                   ErrorCallback failed) const;
    // Passes a file's bytes on in order; throws when they cannot be taken.
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
    // Makes a file's content piece by piece into the sink it is given; throws with a message.
    using Writer = std::function<void(const Sink& out)>;
    // Where to save: existingPath as it is, else the dialog's answer with the extension rule of
    // saveBytes; chosen(nullopt) when the dialog was cancelled.
    void chooseSavePath(const QStringList& extensions, const QString& suggestedName,
                        const std::optional<QString>& existingPath,
                        std::function<void(std::optional<QString>)> chosen,
                        ErrorCallback failed) const;
    // Writes what write makes, as it makes it, into a temporary file beside path that replaces
    // it once complete, as saveBytes does: a failed or interrupted write leaves the former file
    // as it was. Runs on the calling thread; throws std::runtime_error with the reason.
    static void writeStreamed(const QString& path, const Writer& write);
    // A project picked in the open dialog. readPath false: a file the dialog names by its path is
    // handed over unread (OpenResult::unread), for a caller that reads only what it needs.
    void openBytes(std::function<void(std::optional<OpenResult>)> done, ErrorCallback failed,
                   bool readPath = true) const;
};

}  // namespace tilora
