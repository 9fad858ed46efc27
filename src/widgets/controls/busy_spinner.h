#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace tilora {

// A small circular progress indicator (18 x 18, line width 2) that turns while it is shown.
class BusySpinner : public QWidget {
  public:
    explicit BusySpinner(const QColor& color, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QColor color_;
    QTimer* timer_;
    int angle_ = 0;
};

}  // namespace tilora
