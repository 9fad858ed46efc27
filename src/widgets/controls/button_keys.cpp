/*
 * Makes Return and Enter click the focused button through a filter on the whole application;
 * returning true consumes the key, false leaves it to its usual handling.
 */
#include "widgets/controls/button_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace tilora {

void ButtonKeys::install() {
    QCoreApplication* app = QCoreApplication::instance();
    // The filter is a child of the application, so finding one there means a repeated call must
    // not add a second.
    if (!app || app->findChild<ButtonKeys*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ButtonKeys(app));
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Enter on the keypad carries KeypadModifier, so that one is let through.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || button != QApplication::focusWidget() || !button->isEnabled())
        return false;
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
        return false;
    // In dialogs these keys are left to the default button.
    if (qobject_cast<QDialog*>(button->window()))
        return false;
    // A button that opens a menu opens it, as Space would.
    if (auto* tool = qobject_cast<QToolButton*>(button);
        tool && tool->menu() && tool->popupMode() != QToolButton::DelayedPopup) {
        tool->showMenu();
        return true;
    }
    // Repeats of a held key are swallowed, so it clicks once.
    if (!key->isAutoRepeat())
        button->animateClick();
    return true;
}

}  // namespace tilora
