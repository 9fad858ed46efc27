#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tilora {

// A round colour button with a grey outline (border-class rows, the palette).
class ColorSwatch : public QAbstractButton {
  public:
    ColorSwatch(const QColor& color, int diameter, QWidget* parent);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return size(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

}  // namespace tilora
