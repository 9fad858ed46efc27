/*
 * Keeps the screens in the order they were opened and shows the last one. The two shortcuts and
 * requestBack() all lead to pop(), once the screen on top agrees; push() and pop() then announce
 * the change through stackChanged().
 */
#include "widgets/controls/navigator.h"

#include <QShortcut>

#include "widgets/controls/overlay_dialog.h"

namespace tilora {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    setObjectName("navigator");
    // Window-wide, so the keys work whatever has the focus (or when nothing has).
    const auto key = [this](const QKeySequence& keys, bool escape) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, escape] { _backKey(escape); });
    };
    key(QKeySequence(Qt::Key_Escape), true);
    key(QKeySequence(Qt::ALT | Qt::Key_Left), false);
}

void Navigator::_backKey(bool escape) {
    // A dialog in the window answers Escape itself, as it would without this shortcut.
    if (OverlayDialog* dialog = OverlayDialog::topmost(this)) {
        // Alt+Left does nothing while a dialog is open, so the screen under it cannot change.
        if (escape)
            dialog->dismiss();
        return;
    }
    Screen* screen = top();
    if (!screen || (escape && screen->handleEscape()))
        return;
    if (indexOf(screen) > 0)
        requestBack(screen);
}

Navigator* Navigator::of(const QWidget* widget) {
    for (const QObject* o = widget; o; o = o->parent()) {
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QObject*>(o)))
            return nav;
    }
    return nullptr;
}

void Navigator::push(Screen* screen) {
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    emit stackChanged();
}

void Navigator::pop(Screen* screen) {
    const int index = indexOf(screen);
    // Covers both the bottom screen (0) and one that is not on the stack (-1).
    if (index <= 0)
        return;
    // Works from the top down: with four screens and index 1, screens 3, 2 and 1 go and screen 0
    // is shown. Deletion is deferred because the call may come from a slot of the very screen
    // being removed.
    while (count() > index) {
        auto* top = static_cast<Screen*>(widget(count() - 1));
        emit top->closing();
        removeWidget(top);
        top->deleteLater();
    }
    setCurrentIndex(count() - 1);
    emit stackChanged();
}

void Navigator::requestBack(Screen* screen) {
    // The membership test comes first, so a null or already removed screen is never asked.
    if (contains(screen) && screen->onBackRequested())
        pop(screen);
}

Screen* Navigator::top() const {
    return count() ? static_cast<Screen*>(widget(count() - 1)) : nullptr;
}

bool Navigator::contains(const Screen* screen) const {
    return screen && indexOf(const_cast<Screen*>(screen)) >= 0;
}

}  // namespace tilora
