/*
 * Draws equal segments in one rounded frame and turns clicks and the Left and Right keys into a
 * selection. Painting and hit testing both take their geometry from segmentRect(), so what is
 * drawn is what is hit. User input calls setSelected() first and then emits picked(), so a slot
 * already reads the new index from selected().
 */
#include "widgets/controls/segmented_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "widgets/controls/theme.h"

namespace tilora {

namespace {

constexpr int kHeight = 40;
constexpr int kMinSegment = 96;

}  // namespace

SegmentedButton::SegmentedButton(const QStringList& labels, QWidget* parent)
    : QWidget(parent), labels_(labels) {
    setObjectName("segmentedButton");
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(labels.join('/'));
}

QSize SegmentedButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = kMinSegment;
    // The widest label sets the width for all: a 60-pixel text needs 108, so three such segments
    // ask for 324.
    for (const QString& label : labels_)
        widest = std::max(widest, metrics.horizontalAdvance(label) + 48);
    return QSize(widest * int(labels_.size()), kHeight);
}

// Ignores an index out of range and does not emit picked(), so code can set the selection without
// triggering the user's path.
void SegmentedButton::setSelected(int index) {
    if (index < 0 || index >= labels_.size() || index == selected_)
        return;
    selected_ = index;
    update();
}

QRect SegmentedButton::segmentRect(int index) const {
    const int n = std::max<int>(1, int(labels_.size()));
    // Each right edge is computed like the next left edge, so rounding leaves no gaps: a width of
    // 100 with three segments gives edges 0, 33, 66 and 100.
    const int left = width() * index / n;
    const int right = width() * (index + 1) / n;
    return QRect(left, 0, right - left, height());
}

void SegmentedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = outer.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outer, radius, radius);
    // Clipping rounds the outer corners of the rectangular fills. It is lifted again before the
    // frame is drawn, or the outer half of that line would be cut off.
    painter.setClipPath(shape);
    for (int i = 0; i < labels_.size(); ++i) {
        const QRect r = segmentRect(i);
        if (i == selected_)
            painter.fillRect(r, isEnabled() ? theme::secondaryContainer : theme::surfaceVariant);
        painter.setPen(isEnabled()
                           ? (i == selected_ ? theme::onSecondaryContainer : theme::onSurface)
                           : theme::outline);
        QString label = labels_[i];
        if (i == selected_)
            label = QString::fromUtf8("✓ ") + label;
        painter.drawText(r, Qt::AlignCenter, label);
        if (i > 0) {
            painter.setPen(QPen(theme::outline, 1));
            painter.drawLine(QPointF(r.left() + 0.5, 0), QPointF(r.left() + 0.5, height()));
        }
    }
    painter.setClipping(false);
    painter.setPen(QPen(hasFocus() ? theme::primary : theme::outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void SegmentedButton::mousePressEvent(QMouseEvent* event) {
    // QWidget ignores presses by default; accepting this one makes sure the release arrives here.
    event->accept();
}

void SegmentedButton::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < labels_.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            setSelected(i);
            emit picked(i);
            return;
        }
    }
}

void SegmentedButton::keyPressEvent(QKeyEvent* event) {
    // At either end the index stays put, but picked() is still emitted.
    int next = selected_;
    if (event->key() == Qt::Key_Left)
        next = std::max(0, selected_ - 1);
    else if (event->key() == Qt::Key_Right)
        next = std::min(int(labels_.size()) - 1, selected_ + 1);
    else
        return QWidget::keyPressEvent(event);
    setSelected(next);
    emit picked(next);
}

}  // namespace tilora
