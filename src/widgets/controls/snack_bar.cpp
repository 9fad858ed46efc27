#include "widgets/controls/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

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
    layout->addWidget(label_);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        label_->clear();
        hide();
    });
    window->installEventFilter(this);
    hide();
}

void SnackBar::show(const QWidget* anyWidget, const QString& text) {
    QWidget* window = hostWindow(anyWidget);
    if (!window)
        return;
    SnackBar* bar = barOf(window);
    if (!bar)
        bar = new SnackBar(window);
    bar->showText(text);
}

QString SnackBar::currentText(const QWidget* anyWidget) {
    SnackBar* bar = barOf(hostWindow(anyWidget));
    return bar ? bar->label_->text() : QString();
}

void SnackBar::showText(const QString& text) {
    label_->setText(text);
    place();
    QWidget::show();
    raise();
    timer_->start(4000);
}

void SnackBar::place() {
    QWidget* window = parentWidget();
    const int width = std::min(window->width() - 32, 640);
    setFixedWidth(std::max(width, 120));
    adjustSize();
    move((window->width() - this->width()) / 2, window->height() - height() - 16);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tilora
