#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "models/collage_model.h"
#include "widgets/controls/overlay_dialog.h"

class QVBoxLayout;

namespace tilora {

// "Border classes": add, rename, resize, recolour and delete the document's border classes. Every
// edit goes straight into the model; the rows follow the model's notifications in place, so the
// field being typed in keeps its focus and cursor.
class BorderClassEditorDialog : public OverlayDialog {
    Q_OBJECT
  public:
    static constexpr int kContentWidth = 460;

    static BorderClassEditorDialog* show(QWidget* context, std::shared_ptr<CollageModel> model);
    ~BorderClassEditorDialog() override;

    class ClassRow;
    // The rows in the order shown.
    const std::vector<ClassRow*>& rows() const { return rows_; }

  private:
    BorderClassEditorDialog(QWidget* context, std::shared_ptr<CollageModel> model);
    void _rebuild();

    std::shared_ptr<CollageModel> model_;
    CollageModel::ListenerId listener_ = 0;
    QWidget* content_;
    QVBoxLayout* rowsLayout_;
    std::vector<ClassRow*> rows_;
    std::vector<QWidget*> separators_;
};

}  // namespace tilora
