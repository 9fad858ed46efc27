/*
 * Shows a question with one button per answer and reports the choice once. A button goes through
 * _answer, a dismissal through the handler in the constructor; whichever comes first takes done_
 * and leaves it empty for the other.
 */
#include "screens/question_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tilora {

QuestionDialog* QuestionDialog::ask(QWidget* context, const QString& objectName,
                                    const QString& title, const QString& text,
                                    const std::vector<Answer>& answers,
                                    std::function<void(std::optional<int>)> done) {
    auto* dialog = new QuestionDialog(context, objectName, title, text, answers, std::move(done));
    dialog->open();
    return dialog;
}

QuestionDialog::QuestionDialog(QWidget* context, const QString& objectName, const QString& title,
                               const QString& text, const std::vector<Answer>& answers,
                               std::function<void(std::optional<int>)> done)
    : OverlayDialog(context), done_(std::move(done)) {
    setObjectName(objectName);
    setTitle(title);
    auto* label = new QLabel(text, this);
    label->setObjectName("questionText");
    label->setWordWrap(true);
    label->setMaximumWidth(460);
    body()->addWidget(label);
    // The position in the list is what done receives. Of three answers, index 2 is the emphasised
    // one; an empty list leaves dismissal as the only way out.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const int index = static_cast<int>(i);
        addAction(answers[i].text, i + 1 == answers.size(), [this, index] {
            _answer(index);
        })->setObjectName(answers[i].objectName);
    }
    connect(this, &OverlayDialog::dismissed, this, [this] {
        auto done = std::move(done_);
        done_ = nullptr;
        if (done)
            done(std::nullopt);
    });
}

// done_ is emptied before closeDialog, so a dismissal signalled during closing cannot report
// nullopt first. The callback runs last and from a local, when the dialog has been told to close.
void QuestionDialog::_answer(std::optional<int> index) {
    auto done = std::move(done_);
    done_ = nullptr;
    closeDialog();
    if (done)
        done(index);
}

}  // namespace tilora
