#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "widgets/controls/overlay_dialog.h"

namespace tilora {

// A question with a few answers, as buttons left to right; the last one is the emphasised one.
// done gets the index of the answer, or nullopt when the dialog was dismissed without one
// (Escape, a click beside it), which callers take as cancel.
class QuestionDialog : public OverlayDialog {
    Q_OBJECT
  public:
    struct Answer {
        QString text;
        QString objectName;
    };

    static QuestionDialog* ask(QWidget* context, const QString& objectName, const QString& title,
                               const QString& text, const std::vector<Answer>& answers,
                               std::function<void(std::optional<int>)> done);

  protected:
    QuestionDialog(QWidget* context, const QString& objectName, const QString& title,
                   const QString& text, const std::vector<Answer>& answers,
                   std::function<void(std::optional<int>)> done);

  private:
    void _answer(std::optional<int> index);

    std::function<void(std::optional<int>)> done_;
};

}  // namespace tilora
