/*
 * Paints the picture of a running photo drag as an overlay on its parent widget. begin() grabs the
 * parent's look into backdrop_; showCrop() and showSwap() call it themselves when no drag is
 * active, then store the new state and request a repaint of the old and new areas together.
 * paintEvent() lays the backdrop down first and draws the current mode over it. A non-null
 * backdrop_ is what marks a drag as active, and end() clears it.
 */
#include "widgets/editor/tile_drag_feedback.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "widgets/controls/theme.h"

namespace tilora {

TileDragFeedback* TileDragFeedback::over(QWidget* area) {
    // Only direct children count, so an overlay that belongs to a nested area is not taken for
    // this one.
    if (auto* existing = area->findChild<TileDragFeedback*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new TileDragFeedback(area);
}

TileDragFeedback::TileDragFeedback(QWidget* area) : QWidget(area) {
    setObjectName("tileDragFeedback");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel comes from the backdrop or what is drawn over it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(area->rect());
    // Qt does not resize a child along with its parent by itself, so the overlay watches the
    // parent for resize events.
    area->installEventFilter(this);
    hide();
}

bool TileDragFeedback::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The base class returns false here, so the area still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QRect TileDragFeedback::_ghostRect() const {
    if (image_.isNull())
        return {};
    // The longer side becomes kGhostSide: a 4000 x 3000 photo gives 96 x 72, centred on the
    // pointer. Rounding outwards to whole pixels keeps every edge inside the rectangle.
    const QSizeF size = QSizeF(image_.size()).scaled(kGhostSide, kGhostSide, Qt::KeepAspectRatio);
    return QRectF(pointer_ - QPointF(size.width() / 2, size.height() / 2), size).toAlignedRect();
}

// What the feedback covers now, with room for outlines and shadows.
QRect TileDragFeedback::_dirty() const {
    // The margins must cover everything paintEvent() draws in that mode, or remains of the last
    // frame stay on screen. The swap margin is larger to the right and below because the shadow is
    // shifted by (2, 3).
    switch (mode_) {
        case Mode::crop:
            return photo_.toAlignedRect().united(tile_).adjusted(-2, -2, 2, 2);
        case Mode::swap:
            return target_.united(_ghostRect()).adjusted(-4, -4, 6, 6);
        case Mode::none:
            break;
    }
    return {};
}

void TileDragFeedback::begin() {
    QWidget* area = parentWidget();
    setGeometry(area->rect());
    // Hidden before the grab, since grab() renders visible children too and the overlay would end
    // up in its own backdrop.
    hide();
    backdrop_ = area->grab();
    mode_ = Mode::none;
    raise();
    show();
}

void TileDragFeedback::showCrop(const QRect& tile, const QRectF& photo, const QImage& image) {
    // Begun first: beginning forgets the mode, so the first frame of a drag would show nothing.
    if (!isActive())
        begin();
    // Taken before the fields change: the old area has to be repainted to wipe the last frame,
    // also when the mode switches from swap to crop.
    const QRect before = _dirty();
    mode_ = Mode::crop;
    tile_ = tile;
    photo_ = photo;
    image_ = image;
    target_ = QRect();
    update(before.united(_dirty()));
}

void TileDragFeedback::showSwap(const QRect& target, QPointF pointer, const QImage& image) {
    if (!isActive())
        begin();
    const QRect before = _dirty();
    mode_ = Mode::swap;
    target_ = target;
    pointer_ = pointer;
    image_ = image;
    update(before.united(_dirty()));
}

void TileDragFeedback::end() {
    mode_ = Mode::none;
    image_ = QImage();
    // Makes isActive() false, so the next drag grabs a fresh picture instead of showing this one.
    backdrop_ = QPixmap();
    hide();
}

void TileDragFeedback::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // Needed on every paint, because an opaque widget gets no background from Qt before this call.
    painter.drawPixmap(0, 0, backdrop_);
    if (mode_ == Mode::crop && !image_.isNull()) {
        // The whole photo where it lies, the part outside the tile dimmed: what the crop hides.
        painter.drawImage(photo_, image_);
        QPainterPath outside;
        outside.addRect(photo_);
        QPainterPath inside;
        inside.addRect(QRectF(tile_));
        painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 150));
        painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards centres the 1 px pen on the tile's outermost pixels.
        painter.drawRect(QRectF(tile_).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    if (mode_ != Mode::swap)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    if (!target_.isEmpty()) {
        // The tile the photo lands on.
        QColor wash = theme::primary;
        wash.setAlpha(70);
        painter.fillRect(target_, wash);
        painter.setPen(QPen(theme::primaryContainer, 3));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen's width, so the 3 px frame lies wholly within the target.
        painter.drawRect(QRectF(target_).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    // Empty while there is no image; then only the target is highlighted.
    const QRect ghost = _ghostRect();
    if (!ghost.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.drawRoundedRect(QRectF(ghost).translated(2, 3), 4, 4);
        painter.setOpacity(0.9);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(ghost), 4, 4);
        painter.setClipPath(rounded);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(ghost), image_);
        // Clip and opacity are reset so that the white border is drawn whole and at full strength.
        painter.setClipping(false);
        painter.setOpacity(1);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(ghost).adjusted(1, 1, -1, -1), 4, 4);
    }
}

}  // namespace tilora
