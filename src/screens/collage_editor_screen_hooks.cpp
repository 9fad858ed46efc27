// The editor's links to the rest of the application, apart from the screen so that tests which
// pass their own hooks do not link the services and screens behind them.
#include <QtConcurrent>
#include <variant>
#include "screens/about_screen.h"
#include "screens/collage_editor_screen.h"
#include "screens/photo_import_screen.h"

#include "platform/background_pool.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"
#include "widgets/editor/export_dialog.h"
#include "widgets/editor/print_dialog.h"

namespace tilora {

// Assembles the set that the running application uses. Lambdas that start background work capture
// no editor state; they get what they need as arguments, so one Hooks value can be copied and
// called repeatedly.
CollageEditorScreen::Hooks CollageEditorScreen::Hooks::real() {
    Hooks hooks;
    hooks.serialize = [](const CollageModel& model) -> SaveFlow::Job {
        // The model is read here, during the call itself, and the job below captures only the
        // prepared data. Packing can therefore run on another thread while the user goes on
        // editing the model.
        auto prepared =
            std::make_shared<ProjectFileService::Prepared>(ProjectFileService().prepare(model));
        auto written = std::make_shared<std::uint64_t>(0);
        // The count starts again at zero on each run, so a job that runs twice does not add up
        // both files. Chunks of 10 and 5 bytes leave 15.
        SaveFlow::Job job([prepared, written](const FileIoService::Sink& out) {
            *written = 0;
            ProjectFileService().pack(*prepared, [&](const std::uint8_t* data, std::size_t size) {
                out(data, size);
                *written += size;
            });
        });
        // Depends on a finished run of the job: the byte count it passes on is zero until packing
        // has gone through. Both lambdas share the count and the prepared data through shared
        // pointers, which also keep them alive in copies of the job.
        job.reopen = [prepared, written](const QString& path) -> std::optional<FileIdentity> {
            return ProjectFileService().readPhotosFrom(
                *prepared, ReadOnlyFile::open(path.toStdString()), *written);
        };
        return job;
    };
    // The work runs on a pool thread; naming the context makes the continuation run in that
    // object's thread, and drops it if the object is destroyed first. Then neither callback is
    // called.
    hooks.runInBackground = [](QObject* context, std::function<void()> work,
                               std::function<void()> done,
                               std::function<void(const QString&)> failed) {
        // The error's text comes back as a value: an exception other than QException would
        // reach the continuation without its message.
        QtConcurrent::run(&backgroundPool(), [work = std::move(work)]() -> QString {
            try {
                work();
                // An empty string stands for success.
                return {};
            } catch (const std::exception& e) {
                const QString message = QString::fromUtf8(e.what());
                return message.isEmpty() ? QStringLiteral("?") : message;
            }
        }).then(context, [done, failed](const QString& error) {
            // Exactly one of the two callbacks is called, hence the return after the failure.
            if (!error.isEmpty()) {
                failed(error);
                return;
            }
            done();
        });
    };
    // Same course as above, but the result itself says whether it is a tree or an error. An error
    // with empty text is thus still reported as a failure.
    hooks.arrangeInBackground = [](QObject* context, std::function<LayoutNodePtr()> work,
                                   std::function<void(LayoutNodePtr)> done,
                                   std::function<void(const QString&)> failed) {
        using Packed = std::variant<LayoutNodePtr, QString>;
        QtConcurrent::run(&backgroundPool(), [work = std::move(work)]() -> Packed {
            try {
                return work();
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        }).then(context, [done, failed](QFuture<Packed> finished) {
            // Taking the future instead of its value lets the result be moved out; it can be taken
            // only once.
            Packed packed = finished.takeResult();
            if (auto* error = std::get_if<QString>(&packed)) {
                failed(*error);
                return;
            }
            done(std::move(std::get<LayoutNodePtr>(packed)));
        });
    };
    hooks.choosePath = [](const QStringList& extensions, const QString& name,
                          const std::optional<QString>& existing,
                          std::function<void(std::optional<QString>)> chosen,
                          FileIoService::ErrorCallback failed) {
        FileIoService().chooseSavePath(extensions, name, existing, std::move(chosen),
                                       std::move(failed));
    };
    hooks.writeFile = &FileIoService::writeStreamed;
    hooks.identityOf = [](const QString& path) {
        // toStdString gives UTF-8 whatever the system's locale.
        return ReadOnlyFile::identityOf(path.toStdString());
    };
    hooks.openLibrary = [](QWidget* context, std::shared_ptr<CollageModel> model) {
        PhotoImportScreen::openLibrary(context, std::move(model));
    };
    hooks.pickPhoto = [](QWidget* context, std::shared_ptr<CollageModel> model,
                         std::function<void(PhotoPtr)> done) {
        PhotoImportScreen::pickPhoto(context, std::move(model), std::move(done));
    };
    hooks.openAbout = [](QWidget* context) { AboutScreen::open(context); };
    hooks.openExport = [](QWidget* context, std::shared_ptr<CollageModel> model) {
        ExportDialog::show(context, std::move(model));
    };
    hooks.openPrint = [](QWidget* context, std::shared_ptr<CollageModel> model) {
        PrintDialog::start(context, std::move(model));
    };
    return hooks;
}

// Stands here because it names the real hooks: moved next to the other constructor, it would tie
// that source to all the includes above.
CollageEditorScreen::CollageEditorScreen(std::shared_ptr<CollageModel> model, QWidget* parent)
    : CollageEditorScreen(std::move(model), Hooks::real(), parent) {}

}  // namespace tilora
