#pragma once

#include <QObject>

namespace tilora {

// Return and Enter press the focused button, wherever it is: the in-window dialogs, the app bar,
// the cards of the start screen. Qt gives that to push buttons inside its own dialog windows
// only; everywhere else only Space did it. Check boxes and radio buttons keep their keys, and
// Qt's own dialog windows keep their default-button rule.
class ButtonKeys : public QObject {
    Q_OBJECT
  public:
    // Watches every key press of the application from now on; once per application.
    static void install();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace tilora
