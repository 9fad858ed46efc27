/*
 * Keeps one message bar per window, made on first use and reused by later messages. The static
 * functions find the window and its bar from any widget; showText() fills the bar, places it and
 * starts the timer. A timeout or a click on the action clears the text, which is why currentText()
 * is empty when nothing is shown.
 */
#include "widgets/controls/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <utility>

namespace tilora {

namespace {

QWidget* hostWindow(const QWidget* anyWidget) {
    if (!anyWidget)
        return nullptr;
    QWidget* window = const_cast<QWidget*>(anyWidget)->window();
    // Messages started from a dialog belong to the window under it.
    while (window && window->isWindow() && window->parentWidget() &&
           (window->windowFlags() & Qt::Dialog) == Qt::Dialog) {
        window = window->parentWidget()->window();
    }
    return window;
}

SnackBar* barOf(QWidget* window) {
    // Relies on the object name set in the constructor.
    return window ? window->findChild<SnackBar*>("snackBar", Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

SnackBar::SnackBar(QWidget* window) : QWidget(window) {
    setObjectName("snackBar");
    setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    label_ = new QLabel(this);
    label_->setObjectName("snackBarText");
    label_->setWordWrap(true);
    layout->addWidget(label_, 1);
    action_ = new QPushButton(this);
    action_->setObjectName("snackBarAction");
    action_->setCursor(Qt::PointingHandCursor);
    action_->hide();
    connect(action_, &QPushButton::clicked, this, [this] {
        // The callback is taken out and the bar hidden before it runs, so a message shown by the
        // callback itself is not wiped by this handler.
        auto action = std::exchange(onAction_, nullptr);
        timer_->stop();
        label_->clear();
        hide();
        if (action)
            action();
    });
    layout->addWidget(action_);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        label_->clear();
        onAction_ = nullptr;
        hide();
    });
    // Lets the bar follow the window's size, see eventFilter().
    window->installEventFilter(this);
    hide();
}

void SnackBar::show(const QWidget* anyWidget, const QString& text) {
    show(anyWidget, text, QString(), nullptr);
}

void SnackBar::show(const QWidget* anyWidget, const QString& text, const QString& actionText,
                    std::function<void()> action) {
    QWidget* window = hostWindow(anyWidget);
    if (!window)
        return;
    SnackBar* bar = barOf(window);
    if (!bar)
        bar = new SnackBar(window);
    bar->showText(text, actionText, std::move(action));
}

QPushButton* SnackBar::currentAction(const QWidget* anyWidget) {
    SnackBar* bar = barOf(hostWindow(anyWidget));
    return bar && bar->isVisible() && bar->action_->isVisibleTo(bar) ? bar->action_ : nullptr;
}

QString SnackBar::currentText(const QWidget* anyWidget) {
    SnackBar* bar = barOf(hostWindow(anyWidget));
    return bar ? bar->label_->text() : QString();
}

void SnackBar::showText(const QString& text, const QString& actionText,
                        std::function<void()> action) {
    label_->setText(text);
    // The button needs both a text and a callback; with one missing, the message is shown as a
    // plain one.
    const bool withAction = !actionText.isEmpty() && action;
    onAction_ = withAction ? std::move(action) : nullptr;
    action_->setText(actionText);
    action_->setVisible(withAction);
    place();
    // Qualified, because the static show() overloads hide the inherited one.
    QWidget::show();
    raise();
    // Starting a running timer restarts it, so a replacing message gets its full time.
    timer_->start(withAction ? 8000 : 4000);
}

void SnackBar::place() {
    QWidget* window = parentWidget();
    // Leaves 16 pixels at each side, up to 640: a window 1000 wide gives 640 at x = 180, one 400
    // wide gives 368. The width is fixed before adjustSize() because the height of the wrapped
    // text depends on it.
    const int width = std::min(window->width() - 32, 640);
    setFixedWidth(std::max(width, 120));
    adjustSize();
    move((window->width() - this->width()) / 2, window->height() - height() - 16);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    // A hidden bar can wait, as showText() places it anyway.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tilora
