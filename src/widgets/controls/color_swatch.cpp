/*
 * Paints a filled disc in the current colour inside a one-pixel grey ring that darkens on hover or
 * focus, and leaves clicks to QAbstractButton.
 */
#include "widgets/controls/color_swatch.h"

#include <QPainter>

namespace tilora {

ColorSwatch::ColorSwatch(const QColor& color, int diameter, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void ColorSwatch::setColor(const QColor& color) {
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor outline = underMouse() || hasFocus() ? QColor(0xFF616161) : QColor(0xFF9E9E9E);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(color_);
    // The half-pixel inset keeps the one-pixel ring within the widget's edges.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace tilora
