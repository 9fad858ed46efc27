#pragma once

#include <functional>
#include <optional>

#include "screens/question_dialog.h"

namespace tilora {

enum class UnsavedChoice { save, discard, cancel };

// "Unsaved changes": Cancel, Discard or Save. Dismissing it without a button yields no choice.
class UnsavedChangesDialog : public QuestionDialog {
    Q_OBJECT
  public:
    static UnsavedChangesDialog* ask(QWidget* context,
                                     std::function<void(std::optional<UnsavedChoice>)> done);

  private:
    UnsavedChangesDialog(QWidget* context, std::function<void(std::optional<UnsavedChoice>)> done);
};

}  // namespace tilora
