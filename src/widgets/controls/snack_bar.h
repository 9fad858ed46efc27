#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace tilora {

// Short messages at the bottom of the main window: one at a time, a newer one replaces the shown
// one, each disappears after a few seconds.
class SnackBar : public QWidget {
    Q_OBJECT
  public:
    // Shows text in the top-level window of anyWidget.
    static void show(const QWidget* anyWidget, const QString& text);
    // The message shown now in that window, empty when none (for tests and accessibility).
    static QString currentText(const QWidget* anyWidget);

  private:
    explicit SnackBar(QWidget* window);
    void showText(const QString& text);
    void place();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QLabel* label_;
    QTimer* timer_;
};

}  // namespace tilora
