#include "screens/opened_file_watch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QWidget>

#include "l10n/app_localizations.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/snack_bar.h"

namespace tilora {

OpenedFileWatch::OpenedFileWatch(QWidget* screen, BusyWork& busy,
                                 std::shared_ptr<CollageModel> model, IdentityOf identityOf)
    : QObject(screen),
      screen_(screen),
      busy_(&busy),
      model_(std::move(model)),
      identityOf_(std::move(identityOf)),
      watcher_(new QFileSystemWatcher(this)) {
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { _changed(); });
    rearm();
}

OpenedFileWatch::~OpenedFileWatch() = default;

void OpenedFileWatch::rearm() {
    // The watch follows the file, not the name: one renamed over the path is a new file, and a
    // watch on the old one would never hear of it.
    if (!watched_.isEmpty())
        watcher_->removePath(watched_);
    watched_.clear();
    if (!model_->filePath() || !identityOf_)
        return;
    const QString path = QString::fromStdString(*model_->filePath());
    if (QFileInfo::exists(path) && watcher_->addPath(path))
        watched_ = path;
}

void OpenedFileWatch::_changed() {
    rearm();
    // A save of ours renames its file over the path while it runs; what it wrote is known only
    // once it has ended.
    if (busy_ && busy_->running() == BusyWork::Operation::save) {
        QPointer<OpenedFileWatch> self(this);
        busy_->whenIdle([self] {
            if (self)
                self->check();
        });
        return;
    }
    check();
}

void OpenedFileWatch::check() {
    if (!identityOf_ || !model_->filePath() || !model_->fileIdentity() || !screen_)
        return;
    const QString path = QString::fromStdString(*model_->filePath());
    const std::optional<FileIdentity> now = identityOf_(path);
    if (!now || now->looksUnchanged(*model_->fileIdentity()))
        return;
    if (told_ && now->looksUnchanged(*told_))
        return;
    told_ = now;
    SnackBar::show(screen_,
                   AppLocalizations::of(screen_).fileChangedNotice(QFileInfo(path).fileName()));
}

}  // namespace tilora
