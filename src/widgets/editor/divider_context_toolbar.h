#pragma once

#include <QWidget>
#include <memory>

#include "models/collage_model.h"

class QComboBox;
class QToolButton;

namespace tilora {

// The editor's bottom bar while a gap is selected: which border class the gap uses, a drop-down
// to assign another one, and the way to the border-class editor. Follows the document.
class DividerContextToolbar : public QWidget {
    Q_OBJECT
  public:
    DividerContextToolbar(std::shared_ptr<CollageModel> model, DividerRef divider,
                          QWidget* parent = nullptr);
    ~DividerContextToolbar() override;

    const DividerRef& divider() const { return divider_; }
    QComboBox* classBox() const { return classes_; }

    // "name (w mm)" with the shortest width text.
    static QString entryText(const BorderClass& cls);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void _rebuild();

    std::shared_ptr<CollageModel> model_;
    DividerRef divider_;
    CollageModel::ListenerId listener_ = 0;
    QComboBox* classes_;
    QToolButton* manage_;
};

}  // namespace tilora
