/*
 * Asks what to do with unsaved changes by giving the general question dialog three buttons and
 * turning the index of the answer into an UnsavedChoice. The choice arrives through done; what ask
 * returns is the dialog itself.
 */
#include "screens/unsaved_changes_dialog.h"

#include "l10n/app_localizations.h"

namespace tilora {

namespace {

const AppLocalizations& textsFor(QWidget* context) {
    return AppLocalizations::of(context);
}

}  // namespace

UnsavedChangesDialog* UnsavedChangesDialog::ask(
    QWidget* context, std::function<void(std::optional<UnsavedChoice>)> done) {
    auto* dialog = new UnsavedChangesDialog(context, std::move(done));
    dialog->open();
    return dialog;
}

UnsavedChangesDialog::UnsavedChangesDialog(QWidget* context,
                                           std::function<void(std::optional<UnsavedChoice>)> done)
    : QuestionDialog(
          context, "unsavedChangesDialog", textsFor(context).unsavedChangesTitle(),
          textsFor(context).unsavedChangesText(),
          {{textsFor(context).cancel(), "cancelButton"},
           {textsFor(context).discard(), "discardButton"},
           {textsFor(context).save(), "saveButton"}},
          [done = std::move(done)](std::optional<int> answer) {
              // Must follow the order of the buttons above, so answer 2 means save. The enum is
              // declared in another order, so casting the index would swap cancel and save.
              static constexpr UnsavedChoice kChoices[] = {
                  UnsavedChoice::cancel, UnsavedChoice::discard, UnsavedChoice::save};
              if (done)
                  done(answer ? std::optional<UnsavedChoice>(kChoices[*answer]) : std::nullopt);
          }) {}

}  // namespace tilora
