#include "platform/file_io_service.h"
#include "platform/atomic_file.h"
#include "platform/background_pool.h"
#include "platform/save_name.h"

#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>
#include <exception>
#include <memory>
#include <stdexcept>
#include <variant>

namespace tilora {

namespace {

// Empty on success, else the error's text. The former file stays exactly as it was on any
// failure (disk full, quota, lost medium).
QString writeWhole(const QString& path, const Bytes& bytes) {
    try {
        AtomicFile::write(path.toStdString(), [&bytes](const AtomicFile::Sink& out) {
            out(bytes.data(), bytes.size());
        });
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Whole content of the file, or the error's text.
std::variant<Bytes, QString> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return Bytes(data.begin(), data.end());
}

// Runs work off the UI thread and hands its result to then() back on the UI thread. Without an
// application object (command-line use) it runs in place.
template <typename Result>
void offThread(std::function<Result()> work, std::function<void(Result)> then) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        then(work());
        return;
    }
    // The result is taken out of the future, never copied: a project read is hundreds of MB.
    QtConcurrent::run(&backgroundPool(), std::move(work))
        .then(app,
              [then = std::move(then)](QFuture<Result> finished) { then(finished.takeResult()); });
}

QStringList withoutDots(const QStringList& extensions) {
    QStringList result;
    for (QString e : extensions) {
        if (e.startsWith('.'))
            e.remove(0, 1);
        result << e;
    }
    return result;
}

QString messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

}  // namespace

void FileIoService::chooseSavePath(const QStringList& extensions, const QString& suggestedName,
                                   const std::optional<QString>& existingPath,
                                   std::function<void(std::optional<QString>)> chosen,
                                   ErrorCallback failed) const {
    if (existingPath) {
        chosen(*existingPath);
        return;
    }
    const QStringList types = withoutDots(extensions);
    try {
        FileDialogs::instance().getSavePath(
            types, suggestedName, [chosen, types](std::optional<QString> path) {
                // A file without its type's extension is lost to every list that filters by it.
                chosen(path ? std::optional<QString>(SaveName::withExtension(*path, types))
                            : std::nullopt);
            });
    } catch (...) {
        if (failed)
            failed(messageOf(std::current_exception()));
    }
}

void FileIoService::writeStreamed(const QString& path, const Writer& write) {
    AtomicFile::write(path.toStdString(), write);
}

void FileIoService::saveBytes(Bytes bytes, const QStringList& extensions,
                              const QString& suggestedName,
                              const std::optional<QString>& existingPath, SaveCallback done,
                              ErrorCallback failed) const {
    auto shared = std::make_shared<const Bytes>(std::move(bytes));
    chooseSavePath(
        extensions, suggestedName, existingPath,
        [shared, done, failed](std::optional<QString> path) {
            if (!path) {
                if (done)
                    done(SaveResult{});
                return;
            }
            offThread<QString>([shared, path = *path] { return writeWhole(path, *shared); },
                               [path = *path, done, failed](QString error) {
                                   if (!error.isEmpty()) {
                                       if (failed)
                                           failed(error);
                                       return;
                                   }
                                   if (done)
                                       done(SaveResult{path, true});
                               });
        },
        failed);
}

void FileIoService::openBytes(std::function<void(std::optional<OpenResult>)> done,
                              ErrorCallback failed, bool readPath) const {
    try {
        FileDialogs::instance().openFiles(
            {QStringLiteral("tilora")}, false,
            [done, failed, readPath](std::vector<FileDialogs::PickedFile> files) {
                if (files.empty()) {
                    done(std::nullopt);
                    return;
                }
                FileDialogs::PickedFile file = std::move(files.front());
                if (file.content) {
                    done(OpenResult{std::move(*file.content), file.path});
                    return;
                }
                if (file.path.isEmpty()) {
                    done(std::nullopt);
                    return;
                }
                if (!readPath) {
                    done(OpenResult{{}, file.path, true});
                    return;
                }
                // The dialog handed over the path only: read it here, off the UI thread, so a
                // failure's reason reaches the user instead of a silent nothing.
                const QString path = file.path;
                offThread<std::variant<Bytes, QString>>(
                    [path] { return readWhole(path); },
                    [path, done, failed](std::variant<Bytes, QString> result) {
                        if (auto* error = std::get_if<QString>(&result)) {
                            if (failed)
                                failed(*error);
                            return;
                        }
                        done(OpenResult{std::move(std::get<Bytes>(result)), path});
                    });
            });
    } catch (...) {
        if (failed)
            failed(messageOf(std::current_exception()));
    }
}

}  // namespace tilora
