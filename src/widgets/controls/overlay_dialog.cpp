/*
 * Lays a translucent barrier over the host window and centres a card on it that holds title, body
 * and action buttons. open() fits the barrier to the window, shows it and places the focus; from
 * then on an event filter follows the window's size and _focusChanged() pulls stray focus back.
 * Barrier clicks and Escape go through dismiss(), which ends in closeDialog(), the step that hides
 * the dialog and schedules its deletion. The closed_ flag makes both take effect once.
 */
#include "widgets/controls/overlay_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/controls/theme.h"

namespace tilora {

// The dialog's surface. It swallows clicks on its own background so only the barrier dismisses.
class OverlayDialog::Card : public QWidget {
  public:
    explicit Card(QWidget* parent) : QWidget(parent) {
        setObjectName("dialogCard");
        setAttribute(Qt::WA_NoSystemBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::surface);
        painter.drawRoundedRect(r, 20, 20);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// The parent is the context's window rather than the context itself, so the barrier can cover the
// whole window. With a null context there is no host and open() does nothing.
OverlayDialog::OverlayDialog(QWidget* context)
    : QWidget(context ? context->window() : nullptr), host_(context ? context->window() : nullptr) {
    setObjectName("overlayDialog");
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    card_ = new Card(this);
    outer->addWidget(card_, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    title_ = new QLabel(card_);
    title_->setObjectName("dialogTitle");
    QFont titleFont = title_->font();
    titleFont.setPixelSize(22);
    title_->setFont(titleFont);
    title_->hide();
    column->addWidget(title_);
    body_ = new QVBoxLayout;
    body_->setSpacing(12);
    column->addLayout(body_);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    // The leading stretch takes the spare width and pushes the buttons to the right.
    actions_->addStretch(1);
    column->addLayout(actions_);

    if (host_)
        host_->installEventFilter(this);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget*, QWidget* now) { _focusChanged(now); });
}

// The children go in QWidget's destructor and hand focus on as they go; by then this is no
// OverlayDialog any more, so the watch ends here.
OverlayDialog::~OverlayDialog() {
    disconnect(focusWatch_);
}

void OverlayDialog::setTitle(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
}

// A click only runs onClick, which may be empty; the dialog stays open unless the callback calls
// dismiss() or closeDialog().
QPushButton* OverlayDialog::addAction(const QString& text, bool filled,
                                      std::function<void()> onClick) {
    auto* button = new QPushButton(text, card_);
    button->setObjectName(filled ? "filledButton" : "textButton");
    button->setProperty("variant", filled ? "filled" : "text");
    button->setFlat(!filled);
    button->setDefault(filled);
    button->setAutoDefault(false);
    button->setMinimumHeight(40);
    connect(button, &QPushButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    actions_->addWidget(button);
    return button;
}

void OverlayDialog::open() {
    if (!host_)
        return;
    setGeometry(host_->rect());
    show();
    raise();
    // Focus the first field of the content, else the dialog itself (for Escape).
    const QList<QWidget*> controls = _focusable();
    if (!controls.isEmpty())
        controls.first()->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

// Walks Qt's circular focus chain from the card until it comes round to the card again, keeping
// enabled, visible descendants that accept Tab. The result is built anew on each call, so controls
// that were added, hidden or disabled meanwhile are taken into account.
QList<QWidget*> OverlayDialog::_focusable() const {
    QList<QWidget*> out;
    QWidget* w = card_->nextInFocusChain();
    while (w && w != card_) {
        if (card_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(this) && !out.contains(w))
            out.append(w);
        w = w->nextInFocusChain();
        if (out.size() > 10000)  // a broken chain never hangs the window
            break;
    }
    return out;
}

// Returning true in every case tells Qt that the move is done, so Tab does not go on to widgets of
// the screen underneath.
bool OverlayDialog::focusNextPrevChild(bool next) {
    const QList<QWidget*> controls = _focusable();
    if (controls.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    // The control that holds focus, or the one whose child does (an editable combo box).
    qsizetype at = -1;
    for (QWidget* w = QApplication::focusWidget(); w && at < 0 && w != this; w = w->parentWidget())
        at = controls.indexOf(w);
    const qsizetype n = controls.size();
    // Adding n - 1 steps back without going negative: with three controls, Shift+Tab on the first
    // gives (0 + 2) % 3 = 2, the last. When no listed control has the focus, Tab starts at the
    // first and Shift+Tab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    controls[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Runs on each focus change in the application. Focus inside the dialog is remembered; focus that
// lands behind it is sent back to the remembered control. That setFocus() brings a second call,
// which ends at the inside case.
void OverlayDialog::_focusChanged(QWidget* now) {
    if (closed_ || !isVisible() || !now)
        return;
    if (now == this || isAncestorOf(now)) {
        lastFocus_ = now;
        return;
    }
    // Only the topmost dialog of this window guards it; focus in another window is not ours.
    if (now->window() != window() || topmost(this) != this)
        return;
    // A control that was deleted, hidden or disabled since cannot take the focus back, so the
    // first one in Tab order gets it.
    if (lastFocus_ && lastFocus_->isVisibleTo(this) && lastFocus_->isEnabled())
        lastFocus_->setFocus(Qt::OtherFocusReason);
    else
        focusNextPrevChild(true);
}

void OverlayDialog::dismiss() {
    if (closed_)
        return;
    // dismissed() comes before closed(). A slot that calls closeDialog() itself does no harm, as
    // the call below then returns at once.
    emit dismissed();
    closeDialog();
}

void OverlayDialog::closeDialog() {
    if (closed_)
        return;
    // Set before hide(), so that focus leaving the hidden dialog is not pulled back and topmost()
    // already skips it.
    closed_ = true;
    if (host_)
        host_->removeEventFilter(this);
    hide();
    emit closed();
    // Deferred, because the call often comes from a button or event handler of this dialog that is
    // still running.
    deleteLater();
}

OverlayDialog* OverlayDialog::topmost(const QWidget* anyWidget) {
    if (!anyWidget)
        return nullptr;
    OverlayDialog* top = nullptr;
    // Dialogs are direct children of the window, and raise() in open() moves a dialog to the end
    // of the child list, so the last visible one found lies on top.
    for (auto* dialog :
         anyWidget->window()->findChildren<OverlayDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!dialog->closed_ && dialog->isVisible())
            top = dialog;
    }
    return top;
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!card_->geometry().contains(event->position().toPoint()))
        dismiss();
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only reacts to the host's resize; the event itself still goes on to the window.
    if (watched == host_ && event->type() == QEvent::Resize)
        setGeometry(host_->rect());
    return QWidget::eventFilter(watched, event);
}

}  // namespace tilora
