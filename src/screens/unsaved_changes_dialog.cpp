#include "screens/unsaved_changes_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"

namespace tilora {

UnsavedChangesDialog* UnsavedChangesDialog::ask(
    QWidget* context, std::function<void(std::optional<UnsavedChoice>)> done) {
    auto* dialog = new UnsavedChangesDialog(context, std::move(done));
    dialog->open();
    return dialog;
}

UnsavedChangesDialog::UnsavedChangesDialog(QWidget* context,
                                           std::function<void(std::optional<UnsavedChoice>)> done)
    : OverlayDialog(context), done_(std::move(done)) {
    setObjectName("unsavedChangesDialog");
    const auto& texts = AppLocalizations::of(this);
    setTitle(texts.unsavedChangesTitle());
    auto* text = new QLabel(texts.unsavedChangesText(), this);
    text->setWordWrap(true);
    text->setMaximumWidth(400);
    body()->addWidget(text);
    addAction(texts.cancel(), false, [this] {
        _answer(UnsavedChoice::cancel);
    })->setObjectName("cancelButton");
    addAction(texts.discard(), false, [this] {
        _answer(UnsavedChoice::discard);
    })->setObjectName("discardButton");
    addAction(texts.save(), true, [this] {
        _answer(UnsavedChoice::save);
    })->setObjectName("saveButton");
    connect(this, &OverlayDialog::dismissed, this, [this] {
        auto done = std::move(done_);
        done_ = nullptr;
        if (done)
            done(std::nullopt);
    });
}

void UnsavedChangesDialog::_answer(std::optional<UnsavedChoice> choice) {
    auto done = std::move(done_);
    done_ = nullptr;
    closeDialog();
    if (done)
        done(choice);
}

}  // namespace tilora
