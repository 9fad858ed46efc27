#include "host/native_file_dialogs.h"
#include "host/dialog_folders.h"
#include "host/save_file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

namespace tilora {

namespace {

// "tilora (*.png)", or empty for no group.
QString filterOf(const QStringList& extensions) {
    if (extensions.isEmpty())
        return {};
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << "*." + extension;
    return "tilora (" + patterns.join(' ') + ")";
}

// The user's settings file of the application (~/.config/tilora/tilora.conf).
DialogFolders& folders() {
    static QSettings settings(QStringLiteral("tilora"), QStringLiteral("tilora"));
    static DialogFolders folders(settings, DialogFolders::systemPlaces());
    return folders;
}

QWidget* dialogParent() {
    return QApplication::activeWindow();
}

// Not every window manager gives the focus back to the window a dialog came from once the dialog
// has closed (openbox leaves none): asked for it, the keys go to the window again at once.
void reactivate(const QPointer<QWidget>& window) {
    if (window && window->isVisible())
        window->activateWindow();
}

}  // namespace

void NativeFileDialogs::getSavePath(const QStringList& extensions, const QString& suggestedName,
                                    std::function<void(std::optional<QString>)> done) {
    const QPointer<QWidget> parent = dialogParent();
    auto* dialog = new SaveFileDialog(parent, extensions);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const DialogFolders::Kind kind = DialogFolders::kindOf(extensions, true);
    dialog->setDirectory(folders().startFolder(kind));
    dialog->selectFile(suggestedName);
    if (const QString filter = filterOf(extensions); !filter.isEmpty())
        dialog->setNameFilter(filter);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, done, kind, parent](int result) {
                         reactivate(parent);
                         const QStringList chosen = dialog->selectedFiles();
                         if (result != QDialog::Accepted || chosen.isEmpty()) {
                             done(std::nullopt);
                             return;
                         }
                         folders().remember(kind, chosen.front());
                         done(chosen.front());
                     });
    dialog->open();
}

void NativeFileDialogs::openFiles(const QStringList& extensions, bool multiple,
                                  std::function<void(std::vector<PickedFile>)> done) {
    const QPointer<QWidget> parent = dialogParent();
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const DialogFolders::Kind kind = DialogFolders::kindOf(extensions, false);
    dialog->setDirectory(folders().startFolder(kind));
    if (const QString filter = filterOf(extensions); !filter.isEmpty())
        dialog->setNameFilter(filter);
    QObject::connect(
        dialog, &QFileDialog::finished, dialog, [dialog, done, kind, parent](int result) {
            reactivate(parent);
            const QStringList paths =
                result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
            if (paths.isEmpty()) {
                done({});
                return;
            }
            folders().remember(kind, paths.front());
            // The paths only: the photo import reads one file at a time, each
            // checked before its bytes are read, and opening a project reads its
            // file off the UI thread.
            std::vector<PickedFile> picked;
            for (const QString& path : paths)
                picked.push_back(PickedFile{QFileInfo(path).fileName(), path, std::nullopt});
            done(std::move(picked));
        });
    dialog->open();
}

}  // namespace tilora
