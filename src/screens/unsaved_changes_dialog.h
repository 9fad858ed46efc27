#pragma once

#include <functional>
#include <optional>

#include "widgets/controls/overlay_dialog.h"

namespace tilora {

enum class UnsavedChoice { save, discard, cancel };

// "Unsaved changes": Cancel, Discard or Save. Dismissing it without a button yields no choice.
class UnsavedChangesDialog : public OverlayDialog {
    Q_OBJECT
  public:
    static UnsavedChangesDialog* ask(QWidget* context,
                                     std::function<void(std::optional<UnsavedChoice>)> done);

  private:
    UnsavedChangesDialog(QWidget* context, std::function<void(std::optional<UnsavedChoice>)> done);
    void _answer(std::optional<UnsavedChoice> choice);

    std::function<void(std::optional<UnsavedChoice>)> done_;
};

}  // namespace tilora
