#include "host/save_file_dialog.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "l10n/app_localizations.h"
#include "platform/save_name.h"

namespace tilora {

namespace {

// The application sets the default locale to the language of its texts.
std::unique_ptr<AppLocalizations> texts() {
    const QLocale chosen;
    return lookupAppLocalizations(isSupported(chosen) ? chosen : QLocale(QLocale::English));
}

}  // namespace

SaveFileDialog::SaveFileDialog(QWidget* parent, const QStringList& extensions)
    : QFileDialog(parent), extensions_(extensions), ask_(&SaveFileDialog::askWithMessageBox) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    if (!extensions_.isEmpty())
        setDefaultSuffix(extensions_.front());
}

SaveFileDialog::NameChoice SaveFileDialog::askWithMessageBox(QWidget* parent, const QString& name,
                                                             const QString& typeExtension) {
    const auto t = texts();
    QMessageBox box(QMessageBox::Question, t->keepNameTitle(), t->keepNameText(name, typeExtension),
                    QMessageBox::NoButton, parent);
    QPushButton* add = box.addButton(t->addExtension(typeExtension), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(t->keepName(), QMessageBox::DestructiveRole);
    QPushButton* back = box.addButton(t->cancel(), QMessageBox::RejectRole);
    box.setDefaultButton(add);
    box.setEscapeButton(back);
    box.exec();
    if (box.clickedButton() == add)
        return NameChoice::addExtension;
    if (box.clickedButton() == keep)
        return NameChoice::keepName;
    return NameChoice::retype;
}

void SaveFileDialog::accept() {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && !QFileInfo(files.front()).isDir()) {
        if (!SaveName::otherExtension(files.front(), extensions_).isEmpty()) {
            const QString name = QFileInfo(files.front()).fileName();
            switch (ask_(this, name, extensions_.front())) {
                case NameChoice::retype:
                    // Our own dialog stays open to type the name again; a native one has
                    // closed already, so the save ends as if it had been cancelled.
                    if (testAttribute(Qt::WA_DontShowOnScreen))
                        reject();
                    return;
                case NameChoice::addExtension:
                    // Through the field, so the usual check for a file to replace sees the name.
                    selectFile(SaveName::withAddedExtension(files.front(), extensions_));
                    break;
                case NameChoice::keepName:
                    break;
            }
        }
    }
    QFileDialog::accept();
}

}  // namespace tilora
