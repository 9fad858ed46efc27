#pragma once

#include <memory>

#include "widgets/screen.h"

namespace tilora {

class CollageModel;

// Placeholder until the editor lands: shows the page of the model.
class CollageEditorScreen : public Screen {
    Q_OBJECT
  public:
    explicit CollageEditorScreen(std::shared_ptr<CollageModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<CollageModel>& model() const { return model_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<CollageModel> model_;
};

}  // namespace tilora
