#include "screens/save_flow.h"

#include <QPointer>
#include <QWidget>
#include <exception>
#include <stdexcept>
#include <utility>

#include "l10n/app_localizations.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/snack_bar.h"

namespace tilora {

void SaveFlow::run(QWidget* screen, BusyWork& busy, const std::shared_ptr<CollageModel>& model,
                   const Deps& deps, bool saveAs, std::function<void(bool)> done) {
    // Texts and the message area are taken before anything is awaited.
    const AppLocalizations& texts = AppLocalizations::of(screen);
    const QString savedText = texts.projectSaved();
    const QString failedPrefix = texts.savingFailed(QString());
    QPointer<QWidget> window = screen->window();
    std::weak_ptr<CollageModel> weakModel = model;
    std::shared_ptr<BusyWork::Ticket> ticket = busy.begin(BusyWork::Operation::save);
    if (!ticket) {
        if (done)
            done(false);
        return;
    }
    // The editor takes input again before the outcome is reported; what waited for the save is
    // asked once the outcome is known.
    auto finish = [done, ticket](bool saved) {
        if (done)
            done(saved);
        ticket->end();
    };
    auto fail = [window, failedPrefix, finish](const QString& message) {
        if (window)
            SnackBar::show(window, failedPrefix + message);
        finish(false);
    };
    try {
        if (!deps.serialize || !deps.saveBytes)
            throw std::runtime_error("saving is not available");
        // The state written; edits made while the file is being written stay unsaved.
        const CollageModel::Revision revision = model->revision();
        std::function<Bytes()> pack = deps.serialize(*model);
        std::optional<QString> existing;
        if (!saveAs && model->filePath())
            existing = QString::fromStdString(*model->filePath());
        auto write = [saveBytes = deps.saveBytes, existing, weakModel, window, revision, savedText,
                      finish, fail](Bytes bytes) {
            try {
                saveBytes(
                    std::move(bytes), QStringList{"tilora"}, "collage.tilora", existing,
                    [weakModel, window, revision, savedText, finish, fail](SaveResult result) {
                        if (!result.saved) {
                            finish(false);
                            return;
                        }
                        try {
                            if (auto model = weakModel.lock()) {
                                std::optional<std::string> path;
                                if (result.path)
                                    path = result.path->toStdString();
                                model->markSaved(revision, std::move(path));
                            }
                            if (window)
                                SnackBar::show(window, savedText);
                        } catch (const std::exception& e) {
                            fail(QString::fromUtf8(e.what()));
                            return;
                        }
                        finish(true);
                    },
                    fail);
            } catch (const std::exception& e) {
                fail(QString::fromUtf8(e.what()));
            }
        };
        if (deps.runInBackground) {
            // Deflating the photos and writing the file run on the pool; the file dialog (when
            // asked) comes once the bytes are ready.
            deps.runInBackground(screen, std::move(pack), std::move(write), fail);
        } else {
            write(pack());
        }
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

}  // namespace tilora
