#include "widgets/controls/busy_work.h"

#include <QApplication>
#include <QWidget>
#include <utility>

#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/theme.h"

namespace tilora {

void BusyWork::Ticket::end() {
    if (auto* owner = owner_.data()) {
        owner_.clear();
        owner->_end();
    }
}

BusyWork::BusyWork(QWidget* screen) : QObject(screen), screen_(screen) {
    setObjectName("busyWork");
}

BusyWork::~BusyWork() {
    if (exitGuard_)
        AppLifecycle::removeExitHandler(*exitGuard_);
    // Nothing is left here to wait for: whoever guards the window now answers.
    for (auto& answer : std::exchange(exitWaiting_, {}))
        AppLifecycle::requestExit(std::move(answer));
}

BusyWork* BusyWork::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* owner = w->findChild<BusyWork*>(QString(), Qt::FindDirectChildrenOnly))
            return owner;
    }
    return nullptr;
}

std::shared_ptr<BusyWork::Ticket> BusyWork::begin(Operation operation) {
    if (running_)
        return nullptr;
    running_ = operation;
    // Asked before the screen's own guard for as long as the operation runs.
    exitGuard_ = AppLifecycle::addExitHandler(
        [self = QPointer<BusyWork>(this)](AppLifecycle::Answer answer) {
            if (self)
                self->_onExitRequested(std::move(answer));
            else
                AppLifecycle::requestExit(std::move(answer));
        });
    // A disabled screen takes neither clicks nor keys, and the shortcuts it owns stay silent.
    // Its focus moves out meanwhile; remembered, it comes back when the operation ends.
    QWidget* focus = QApplication::focusWidget();
    focus_ = focus && (focus == screen_ || screen_->isAncestorOf(focus)) ? focus : nullptr;
    screen_->setEnabled(false);
    if (!overlay_) {
        overlay_ = new QWidget(screen_);
        overlay_->setObjectName("savingOverlay");
        auto* spinner = new BusySpinner(theme::primary, overlay_);
        spinner->move(0, 0);
        overlay_->resize(spinner->size());
    }
    overlay_->move((screen_->width() - overlay_->width()) / 2,
                   (screen_->height() - overlay_->height()) / 2);
    overlay_->raise();
    overlay_->show();
    emit busyChanged(true);
    return std::make_shared<Ticket>(this);
}

void BusyWork::whenIdle(std::function<void()> request) {
    if (!running_) {
        request();
        return;
    }
    waiting_.push_back(std::move(request));
}

void BusyWork::_restoreFocus() {
    QWidget* focus = std::exchange(focus_, nullptr).data();
    QWidget* now = QApplication::focusWidget();
    // Focus the user moved on to since (a dialog that opened, another window) stays where it is.
    if (now && now != screen_->window() && !screen_->isAncestorOf(now) && now != screen_)
        return;
    if (!screen_->isVisible())
        return;
    if (focus && focus->isVisible() && focus->isEnabled() && focus->window() == screen_->window())
        focus->setFocus(Qt::OtherFocusReason);
    else if (!now || now == screen_->window())
        screen_->setFocus(Qt::OtherFocusReason);
}

void BusyWork::_onExitRequested(AppLifecycle::Answer answer) {
    exitWaiting_.push_back(std::move(answer));
}

void BusyWork::_end() {
    if (!running_)
        return;
    running_.reset();
    if (exitGuard_) {
        AppLifecycle::removeExitHandler(*exitGuard_);
        exitGuard_.reset();
    }
    screen_->setEnabled(true);
    if (overlay_)
        overlay_->hide();
    _restoreFocus();
    emit busyChanged(false);
    // Asking again may start another operation, which collects its own waiters.
    auto exits = std::exchange(exitWaiting_, {});
    auto requests = std::exchange(waiting_, {});
    for (auto& answer : exits)
        AppLifecycle::requestExit(std::move(answer));
    for (auto& request : requests)
        request();
}

}  // namespace tilora
