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
        if (!deps.serialize || !deps.choosePath || !deps.writeFile)
            throw std::runtime_error("saving is not available");
        // The state written; edits made while the file is being written stay unsaved.
        const CollageModel::Revision revision = model->revision();
        FileIoService::Writer writer = deps.serialize(*model);
        std::optional<QString> existing;
        if (!saveAs && model->filePath())
            existing = QString::fromStdString(*model->filePath());
        auto write = [deps, writer = std::move(writer), screen = QPointer<QWidget>(screen),
                      weakModel, window, revision, savedText, finish,
                      fail](std::optional<QString> path) {
            if (!path) {
                finish(false);
                return;
            }
            auto written = [weakModel, window, revision, savedText, finish, fail, path] {
                try {
                    if (auto model = weakModel.lock())
                        model->markSaved(revision, path->toStdString());
                    if (window)
                        SnackBar::show(window, savedText);
                } catch (const std::exception& e) {
                    fail(QString::fromUtf8(e.what()));
                    return;
                }
                finish(true);
            };
            // Packing the photos and writing the file run on the pool.
            auto work = [writeFile = deps.writeFile, writer, path] { writeFile(*path, writer); };
            if (deps.runInBackground && screen) {
                deps.runInBackground(screen, std::move(work), std::move(written), fail);
                return;
            }
            try {
                work();
            } catch (const std::exception& e) {
                fail(QString::fromUtf8(e.what()));
                return;
            }
            written();
        };
        deps.choosePath(QStringList{"tilora"}, "collage.tilora", existing, std::move(write), fail);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

}  // namespace tilora
