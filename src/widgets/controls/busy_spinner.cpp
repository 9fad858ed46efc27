/*
 * Paints an arc that a timer turns, running only between show and hide events so that a hidden
 * spinner causes no repaints.
 */
#include "widgets/controls/busy_spinner.h"

#include <QPainter>
#include <QTimer>

namespace tilora {

BusySpinner::BusySpinner(const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color), timer_(new QTimer(this)) {
    setObjectName("busySpinner");
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        // 45 steps of 8 degrees at 16 ms make a turn in about 0.72 seconds.
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent*) {
    timer_->start();
}

void BusySpinner::hideEvent(QHideEvent*) {
    timer_->stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // QPainter counts sixteenths of a degree counterclockwise, hence the negated start angle.
    painter.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
    // A three-quarter arc turning clockwise.
    painter.drawArc(QRectF(1, 1, 16, 16), -angle_ * 16, 270 * 16);
}

}  // namespace tilora
