#include "screens/page_preview.h"

#include <QPainter>

#include "widgets/controls/theme.h"

namespace tilora {

PagePreview::PagePreview(QWidget* parent) : QWidget(parent) {
    setObjectName("pagePreview");
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PagePreview::setAspectRatio(double widthByHeight) {
    // Zero, negative and NaN ratios are ignored, so the division in pageRect always has a positive
    // divisor.
    if (widthByHeight > 0 && widthByHeight != aspectRatio_) {
        aspectRatio_ = widthByHeight;
        update();
    }
}

QRectF PagePreview::pageRect() const {
    const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (area.width() <= 0 || area.height() <= 0)
        return {};
    double w = area.width();
    double h = w / aspectRatio_;
    // Full width is tried first. In a 100 by 100 area, ratio 2 gives 100 by 50 and fits; ratio 0.5
    // gives a height of 200, so it becomes 50 by 100.
    if (h > area.height()) {
        h = area.height();
        w = h * aspectRatio_;
    }
    return {area.center().x() - w / 2, area.center().y() - h / 2, w, h};
}

void PagePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards keeps the one pixel outline, which is centred on the edge, inside
    // pageRect.
    const QRectF page = pageRect().adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow lifts the sheet off the card.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 22));
    painter.drawRoundedRect(page.translated(0, 1.5), 2, 2);
    painter.setBrush(QColor(0xEE, 0xF1, 0xF0));
    painter.setPen(QPen(QColor(0x9A, 0xA3, 0xA1), 1));
    painter.drawRoundedRect(page, 2, 2);
}

}  // namespace tilora
