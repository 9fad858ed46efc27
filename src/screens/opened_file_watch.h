#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "models/collage_model.h"
#include "models/file_identity.h"

class QFileSystemWatcher;
class QWidget;

namespace tilora {

class BusyWork;

// Watches the file the document was opened from or last saved to, and says in the window, once
// for each version, when another program has written, replaced or touched it: the user then knows
// before saving that the save will ask first. The editor's own saves are not news: what they
// write becomes the document's file identity before it is compared.
class OpenedFileWatch : public QObject {
    Q_OBJECT
  public:
    using IdentityOf = std::function<std::optional<FileIdentity>(const QString& path)>;

    OpenedFileWatch(QWidget* screen, BusyWork& busy, std::shared_ptr<CollageModel> model,
                    IdentityOf identityOf);
    ~OpenedFileWatch() override;

    // Follows the document's path (after "Save as…", or the first save) and the file now at it.
    void rearm();
    // Compares what is at the path with what the document knows, and tells the window once.
    void check();

  private:
    void _changed();

    QPointer<QWidget> screen_;
    QPointer<BusyWork> busy_;
    std::shared_ptr<CollageModel> model_;
    IdentityOf identityOf_;
    QFileSystemWatcher* watcher_;
    QString watched_;
    std::optional<FileIdentity> told_;
};

}  // namespace tilora
