/*
 * Turns a project file into a ready model in two steps: a worker thread reads and parses it, then
 * a continuation in the context's thread builds the model. Errors of either step end up as a
 * message for failed.
 */
#include "screens/project_opener.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <variant>

#include "models/collage_model.h"
#include "services/background_pool.h"
#include "services/project_file_service.h"

namespace tilora {

namespace {

// The parsed project, or the message why there is none.
using Parsed = std::variant<ProjectData, QString>;

// Runs on a pool thread, so it works only with its argument and locals.
Parsed readAndParse(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray data = file.readAll();
    // readAll returns what it got even when reading broke off, so only this check tells a partial
    // file from a whole one.
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    try {
        return ProjectFileService().deserialize(Bytes(data.begin(), data.end()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

}  // namespace

void ProjectOpener::open(const QString& path, QObject* context, Done done, Failed failed) {
    // Resolved before the worker starts, so a later change of the current directory cannot matter,
    // and the path read is also the path stored in the model.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QtConcurrent::run(&backgroundPool(), [absolute] { return readAndParse(absolute); })
        .then(context, [absolute, done = std::move(done),
                        failed = std::move(failed)](Parsed parsed) mutable {
            if (auto* message = std::get_if<QString>(&parsed)) {
                if (failed)
                    failed(*message);
                return;
            }
            std::shared_ptr<CollageModel> model;
            try {
                ProjectData data = std::get<ProjectData>(std::move(parsed));
                model = std::make_shared<CollageModel>(data.format);
                model->applyProjectData(std::move(data));
                // Marked after the data is applied, so the recorded revision includes the load and
                // the new model counts as saved.
                model->markSaved(model->revision(), absolute.toStdString());
            } catch (const std::exception& e) {
                if (failed)
                    failed(QString::fromUtf8(e.what()));
                return;
            }
            // Outside the try block: an exception from done must not lead to a call of failed as
            // well.
            if (done)
                done(std::move(model));
        });
}

}  // namespace tilora
