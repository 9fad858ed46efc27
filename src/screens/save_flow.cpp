#include "screens/save_flow.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "l10n/app_localizations.h"
#include "project/unreadable_photos_error.h"
#include "screens/question_dialog.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/snack_bar.h"

namespace tilora {

namespace {

using LostPhotos = std::vector<UnreadablePhotosError::Photo>;

// At most this many lost photos are listed by name; the count says how many there are.
constexpr std::size_t kListedPhotos = 8;

// One save from the first question to the outcome. Holds the screen's busy ticket throughout, so
// a request to close the window waits for the answer to every question asked on the way.
class SaveSession : public std::enable_shared_from_this<SaveSession> {
  public:
    SaveSession(QWidget* screen, const std::shared_ptr<CollageModel>& model, SaveFlow::Deps deps,
                std::shared_ptr<BusyWork::Ticket> ticket, std::function<void(bool)> done)
        : screen_(screen),
          window_(screen->window()),
          model_(model),
          deps_(std::move(deps)),
          savedText_(AppLocalizations::of(screen).projectSaved()),
          failedPrefix_(AppLocalizations::of(screen).savingFailed(QString())),
          ticket_(std::move(ticket)),
          done_(std::move(done)) {}

    void start(bool saveAs) {
        auto model = model_.lock();
        if (!model) {
            _finish(false);
            return;
        }
        try {
            if (!deps_.serialize || !deps_.choosePath || !deps_.writeFile)
                throw std::runtime_error("saving is not available");
            _prepare(*model);
            std::optional<QString> existing;
            if (!saveAs && model->filePath())
                existing = QString::fromStdString(*model->filePath());
            _choose(existing);
        } catch (const std::exception& e) {
            _fail(QString::fromUtf8(e.what()));
        }
    }

  private:
    void _prepare(const CollageModel& model) {
        // The state written; edits made while the file is being written stay unsaved.
        revision_ = model.revision();
        job_ = deps_.serialize(model);
    }

    void _choose(const std::optional<QString>& existing) {
        auto self = shared_from_this();
        deps_.choosePath(
            QStringList{"tilora"}, "collage.tilora", existing,
            [self](std::optional<QString> path) {
                if (!path) {
                    self->_finish(false);
                    return;
                }
                self->_checkAndWrite(*path);
            },
            [self](const QString& message) { self->_fail(message); });
    }

    // Whether path is the file this window opened or last saved, and another program has
    // changed or replaced it since.
    bool _changedElsewhere(const QString& path) const {
        auto model = model_.lock();
        if (confirmed_ || !model || !deps_.identityOf || !model->filePath() ||
            !model->fileIdentity() || QString::fromStdString(*model->filePath()) != path) {
            return false;
        }
        // A file that is gone has no version of its own to lose.
        const std::optional<FileIdentity> now = deps_.identityOf(path);
        return now && !now->looksUnchanged(*model->fileIdentity());
    }

    void _checkAndWrite(const QString& path) {
        if (!_changedElsewhere(path)) {
            _write(path);
            return;
        }
        if (!window_) {
            _finish(false);
            return;
        }
        const AppLocalizations& texts = AppLocalizations::of(window_);
        auto self = shared_from_this();
        QuestionDialog::ask(window_, "fileChangedDialog", texts.fileChangedTitle(),
                            texts.fileChangedText(QFileInfo(path).fileName()),
                            {{texts.cancel(), "cancelButton"},
                             {texts.overwrite(), "overwriteButton"},
                             {texts.saveAs(), "saveAsButton"}},
                            [self, path](std::optional<int> answer) {
                                if (answer == 1) {
                                    self->confirmed_ = true;
                                    self->_write(path);
                                } else if (answer == 2) {
                                    self->_choose(std::nullopt);
                                } else {
                                    self->_finish(false);
                                }
                            });
    }

    void _write(const QString& path) {
        auto self = shared_from_this();
        auto lost = std::make_shared<LostPhotos>();
        auto identity = std::make_shared<std::optional<FileIdentity>>();
        auto work = [writeFile = deps_.writeFile, identityOf = deps_.identityOf, job = job_, path,
                     lost, identity] {
            try {
                writeFile(path, job.write);
            } catch (const UnreadablePhotosError& e) {
                *lost = e.photos();
                throw;
            }
            // The file is saved from here on, whatever comes next: a file that cannot be read
            // back only leaves the photos where they were read from before.
            try {
                if (job.reopen)
                    *identity = job.reopen(path);
            } catch (const std::exception&) {
            }
            if (!*identity && identityOf)
                *identity = identityOf(path);
        };
        auto written = [self, path, identity] { self->_written(path, *identity); };
        auto failed = [self, path, lost](const QString& message) {
            if (!lost->empty())
                self->_askLeaveOut(path, *lost);
            else
                self->_fail(message);
        };
        if (deps_.runInBackground && screen_) {
            deps_.runInBackground(screen_, std::move(work), std::move(written), std::move(failed));
            return;
        }
        try {
            work();
        } catch (const std::exception& e) {
            failed(QString::fromUtf8(e.what()));
            return;
        }
        written();
    }

    void _written(const QString& path, const std::optional<FileIdentity>& identity) {
        try {
            if (auto model = model_.lock())
                model->markSaved(revision_, path.toStdString(), identity);
            if (window_)
                SnackBar::show(window_, savedText_);
        } catch (const std::exception& e) {
            _fail(QString::fromUtf8(e.what()));
            return;
        }
        _finish(true);
    }

    void _askLeaveOut(const QString& path, const LostPhotos& lost) {
        if (!window_) {
            _finish(false);
            return;
        }
        const AppLocalizations& texts = AppLocalizations::of(window_);
        QStringList names;
        for (std::size_t i = 0; i < lost.size() && i < kListedPhotos; ++i)
            names << QString::fromStdString(lost[i].file);
        if (lost.size() > kListedPhotos)
            names << QString::fromUtf8("…");
        std::unordered_set<std::string> ids;
        for (const auto& photo : lost)
            ids.insert(photo.id);
        const QString source = QFileInfo(path).fileName();
        auto model = model_.lock();
        // The first of the tiles concerned is selected, so the user sees which one is meant
        // beside the name the file gave it.
        if (model) {
            for (const auto& tile : model->layout()->tiles()) {
                if (tile->photo && ids.count(tile->photo->id)) {
                    model->selectTile(tile);
                    break;
                }
            }
        }
        const QString from = model && model->filePath()
                                 ? QFileInfo(QString::fromStdString(*model->filePath())).fileName()
                                 : source;
        auto self = shared_from_this();
        QuestionDialog::ask(
            window_, "unreadablePhotosDialog", texts.unreadablePhotosTitle(),
            texts.unreadablePhotosText(static_cast<int>(lost.size()), from, names.join('\n')),
            {{texts.saveWithoutThem(), "saveWithoutButton"}, {texts.cancel(), "cancelButton"}},
            [self, path, ids](std::optional<int> answer) {
                if (answer != 0) {
                    self->_finish(false);
                    return;
                }
                self->_leaveOutAndWrite(path, ids);
            });
    }

    void _leaveOutAndWrite(const QString& path, const std::unordered_set<std::string>& ids) {
        auto model = model_.lock();
        if (!model) {
            _finish(false);
            return;
        }
        std::vector<PhotoPtr> photos;
        for (const auto& tile : model->layout()->tiles()) {
            if (tile->photo && ids.count(tile->photo->id))
                photos.push_back(tile->photo);
        }
        model->emptyTilesOf(photos);
        try {
            _prepare(*model);
        } catch (const std::exception& e) {
            _fail(QString::fromUtf8(e.what()));
            return;
        }
        // The user has just been told what the file at path holds.
        confirmed_ = true;
        _write(path);
    }

    void _fail(const QString& message) {
        if (window_)
            SnackBar::show(window_, failedPrefix_ + message);
        _finish(false);
    }

    // The editor takes input again before the outcome is reported; what waited for the save is
    // asked once the outcome is known.
    void _finish(bool saved) {
        if (finished_)
            return;
        finished_ = true;
        if (done_)
            done_(saved);
        ticket_->end();
    }

    QPointer<QWidget> screen_;
    QPointer<QWidget> window_;
    std::weak_ptr<CollageModel> model_;
    SaveFlow::Deps deps_;
    QString savedText_;
    QString failedPrefix_;
    std::shared_ptr<BusyWork::Ticket> ticket_;
    std::function<void(bool)> done_;
    CollageModel::Revision revision_{};
    SaveFlow::Job job_;
    // The user chose to replace the file at the path as it is now.
    bool confirmed_ = false;
    bool finished_ = false;
};

}  // namespace

void SaveFlow::run(QWidget* screen, BusyWork& busy, const std::shared_ptr<CollageModel>& model,
                   const Deps& deps, bool saveAs, std::function<void(bool)> done) {
    std::shared_ptr<BusyWork::Ticket> ticket = busy.begin(BusyWork::Operation::save);
    if (!ticket) {
        if (done)
            done(false);
        return;
    }
    std::make_shared<SaveSession>(screen, model, deps, std::move(ticket), std::move(done))
        ->start(saveAs);
}

}  // namespace tilora
