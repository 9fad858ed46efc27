#pragma once

#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace tilora {

class CollageModel;

// Opens a project file named by its path (command line, recent projects, a drop): reading and
// parsing run off the UI thread; the model is made on the UI thread, saved at that path.
class ProjectOpener {
  public:
    using Done = std::function<void(std::shared_ptr<CollageModel>)>;
    using Failed = std::function<void(const QString& message)>;

    // Exactly one of done and failed runs, on the UI thread, unless context is gone by then.
    static void open(const QString& path, QObject* context, Done done, Failed failed);
};

}  // namespace tilora
