#pragma once

#include <QWidget>
#include <memory>

class QComboBox;

namespace tilora {

class CollageModel;

// "Target DPI" and the drop-down of 150, 300 and 600, which sets the document's target.
class DpiSelector : public QWidget {
  public:
    DpiSelector(std::shared_ptr<CollageModel> model, QWidget* parent);

    // Shows the document's target; 300 for values the drop-down does not offer.
    void sync();

  private:
    std::shared_ptr<CollageModel> model_;
    QComboBox* box_;
};

}  // namespace tilora
