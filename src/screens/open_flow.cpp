#include "screens/open_flow.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <variant>

#include "models/collage_model.h"
#include "platform/background_pool.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"
#include "widgets/controls/busy_work.h"

namespace tilora {

namespace {

// The parsed project, or the message why there is none.
using Parsed = std::variant<ProjectData, QString>;

Parsed parse(const Bytes& bytes) {
    try {
        return ProjectFileService().deserialize(bytes);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// The document is read now; the photos stay in the file, which is kept open, and are read when
// they are drawn or saved (their CRC checked each time), so opening a project of many large
// photos holds only its document and the pictures on screen in memory.
Parsed readAndParse(const QString& path) {
    try {
        return ProjectFileService().deserialize(ReadOnlyFile::open(path.toStdString()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Runs read on the pool, then makes the model on the UI thread.
void openWith(std::function<Parsed()> read, std::optional<QString> path, QObject* context,
              BusyWork* busy, OpenFlow::Done done, OpenFlow::Failed failed) {
    std::shared_ptr<BusyWork::Ticket> ticket;
    if (busy) {
        ticket = busy->begin(BusyWork::Operation::open);
        if (!ticket)
            return;
    }
    QtConcurrent::run(&backgroundPool(), std::move(read))
        .then(context, [path, ticket, done = std::move(done),
                        failed = std::move(failed)](Parsed parsed) mutable {
            // The screen takes input again before it reports or moves on.
            if (ticket)
                ticket->end();
            if (auto* message = std::get_if<QString>(&parsed)) {
                if (failed)
                    failed(*message);
                return;
            }
            std::shared_ptr<CollageModel> model;
            try {
                ProjectData data = std::get<ProjectData>(std::move(parsed));
                const std::optional<FileIdentity> identity = data.fileIdentity;
                model = std::make_shared<CollageModel>(data.format);
                model->applyProjectData(std::move(data));
                if (path)
                    model->markSaved(model->revision(), path->toStdString(), identity);
            } catch (const std::exception& e) {
                if (failed)
                    failed(QString::fromUtf8(e.what()));
                return;
            }
            if (done)
                done(std::move(model));
        });
}

}  // namespace

void OpenFlow::openPath(const QString& path, QObject* context, BusyWork* busy, Done done,
                        Failed failed) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    openWith([absolute] { return readAndParse(absolute); }, absolute, context, busy,
             std::move(done), std::move(failed));
}

void OpenFlow::openRead(OpenResult opened, QObject* context, BusyWork* busy, Done done,
                        Failed failed) {
    if (opened.unread && opened.path) {
        openPath(*opened.path, context, busy, std::move(done), std::move(failed));
        return;
    }
    // Shared, so that handing the task over never copies the archive.
    auto bytes = std::make_shared<const Bytes>(std::move(opened.bytes));
    openWith([bytes] { return parse(*bytes); }, opened.path, context, busy, std::move(done),
             std::move(failed));
}

}  // namespace tilora
