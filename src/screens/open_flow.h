#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/file_io_service.h"

class QObject;

namespace tilora {

class BusyWork;
class CollageModel;

// Opening a project file: reading and parsing run off the UI thread while the screen waits as its
// busy work; the model is made on the UI thread, saved at the file's path.
class OpenFlow {
  public:
    using Done = std::function<void(std::shared_ptr<CollageModel>)>;
    using Failed = std::function<void(const QString& message)>;

    // A project named by its path (command line, recent projects, a drop). Exactly one of done
    // and failed runs, on the UI thread, unless context is gone by then; neither runs when busy
    // has another operation running.
    static void openPath(const QString& path, QObject* context, BusyWork* busy, Done done,
                         Failed failed);
    // A project from the open dialog: its bytes, or its path when the dialog left it unread.
    static void openRead(OpenResult opened, QObject* context, BusyWork* busy, Done done,
                         Failed failed);
};

}  // namespace tilora
