#pragma once

#include <QWidget>

namespace tilora {

// A full page on the navigator's stack. Each screen builds its own content, usually an AppBar on
// top and a body below.
class Screen : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

    // Asked when the user goes back (the app bar's back control, Alt+Left, or Escape where the
    // screen lets it go back). Return true to leave at once; return false to hold the request back
    // (the screen then pops itself later through Navigator::pop when its own flow decides to
    // leave).
    virtual bool onBackRequested() { return true; }
    // Escape with no dialog open: true when the screen used it for something of its own (the
    // editor clears its selection); otherwise Escape goes back like the back control.
    virtual bool handleEscape() { return false; }

  signals:
    // Emitted just before the screen is removed from the stack.
    void closing();
};

}  // namespace tilora
