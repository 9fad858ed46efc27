#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "models/collage_model.h"

class QObject;
class QWidget;

namespace tilora {

class BusyWork;

// "Arrange": a layout that fits the library's photos, worked out off the UI thread while the
// editor waits, and applied as one step only to the document it was made for.
class ArrangeFlow {
  public:
    // Works out the layout off the UI thread and calls back on it with the tree or the error's
    // text; left empty, the work runs in place.
    using InBackground = std::function<void(QObject* context, std::function<LayoutNodePtr()> work,
                                            std::function<void(LayoutNodePtr)> done,
                                            std::function<void(const QString&)> failed)>;

    static void run(QWidget* screen, BusyWork& busy, const std::shared_ptr<CollageModel>& model,
                    const InBackground& inBackground);
};

}  // namespace tilora
