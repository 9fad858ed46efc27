#pragma once

#include <QStackedWidget>

#include "widgets/controls/screen.h"

namespace tilora {

// The stack of screens inside the main window: the bottom screen stays, screens opened from
// another lie on top of it, going back removes the top one. Escape and Alt+Left go back from
// wherever the focus is in the window, as the back control does; with an in-window dialog open,
// Escape closes the dialog instead.
class Navigator : public QStackedWidget {
    Q_OBJECT
  public:
    explicit Navigator(QWidget* parent = nullptr);

    // The navigator that shows this widget (walks up the parents; dialogs use their parent).
    static Navigator* of(const QWidget* widget);

    // Takes ownership and shows the screen on top.
    void push(Screen* screen);
    // Removes the screen (and whatever lies above it) and deletes it later. No-op when the screen
    // is not on the stack or is the bottom screen.
    void pop(Screen* screen);
    // The back control: pops the screen when its onBackRequested() agrees.
    void requestBack(Screen* screen);

    Screen* top() const;
    bool contains(const Screen* screen) const;
    int depth() const { return count(); }

  signals:
    void stackChanged();

  private:
    void _backKey(bool escape);
};

}  // namespace tilora
