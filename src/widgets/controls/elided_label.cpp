/*
 * Keeps the whole text apart from the shown one, so each resize cuts afresh from the original.
 */
#include "widgets/controls/elided_label.h"

namespace tilora {

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    _elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Zero width lets a layout make the label narrower than its text.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    _elide();
}

void ElidedLabel::_elide() {
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
}

}  // namespace tilora
