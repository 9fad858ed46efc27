#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace tilora {

// Short messages at the bottom of the main window: one at a time, a newer one replaces the shown
// one, each disappears after a few seconds.
class SnackBar : public QWidget {
    Q_OBJECT
  public:
    // Shows text in the top-level window of anyWidget.
    static void show(const QWidget* anyWidget, const QString& text);
    // The same with a text button after the text that runs action and closes the message; such a
    // message stays a little longer, to be read and acted on.
    static void show(const QWidget* anyWidget, const QString& text, const QString& actionText,
                     std::function<void()> action);
    // The message shown now in that window, empty when none (for tests and accessibility).
    static QString currentText(const QWidget* anyWidget);
    // Its action button while the message shows one, else null.
    static QPushButton* currentAction(const QWidget* anyWidget);

  private:
    explicit SnackBar(QWidget* window);
    void showText(const QString& text, const QString& actionText, std::function<void()> action);
    void place();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLabel* label_;
    QPushButton* action_;
    std::function<void()> onAction_;
    QTimer* timer_;
};

}  // namespace tilora
