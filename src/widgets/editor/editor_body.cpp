#include "widgets/editor/editor_body.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cmath>

#include "models/collage_model.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/guides_overlay.h"

namespace tilora {

namespace {

const QColor kSurround(0xFF444444);
// What one wheel notch moves a zoomed page.
constexpr double kWheelScroll = 60.0;

}  // namespace

EditorBody::EditorBody(std::shared_ptr<CollageModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("editorBody");
    setAttribute(Qt::WA_OpaquePaintEvent);
    across_ = new QScrollBar(Qt::Horizontal, this);
    down_ = new QScrollBar(Qt::Vertical, this);
    across_->setObjectName("pageScrollAcross");
    down_->setObjectName("pageScrollDown");
    for (QScrollBar* bar : {across_, down_}) {
        bar->hide();
        bar->setFocusPolicy(Qt::NoFocus);
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            if (syncing_)
                return;
            const QRectF page = viewport_.page();
            viewport_.panBy(QPointF(-across_->value() - page.left(), -down_->value() - page.top()));
            _place();
        });
    }
}

void EditorBody::setPage(CollageCanvas* canvas, GuidesOverlay* overlay) {
    canvas_ = canvas;
    overlay_ = overlay;
    _place();
}

void EditorBody::zoomBy(double factor) {
    zoomAt(viewport_.zoom() * factor, QRectF(rect()).center());
}

void EditorBody::zoomAt(double zoom, QPointF anchor) {
    viewport_.zoomAt(zoom, anchor);
    _place();
}

void EditorBody::fitPage() {
    viewport_.fit();
    _place();
}

void EditorBody::showActualSize() {
    const QScreen* where = screen();
    double pixelsPerMm = 96.0 / 25.4;
    if (where) {
        const QSizeF mm = where->physicalSize();
        pixelsPerMm = mm.width() > 0 ? where->geometry().width() / mm.width()
                                     : where->logicalDotsPerInchX() / 25.4;
    }
    zoomAt(viewport_.zoomForScale(model_->format().widthMm(), pixelsPerMm),
           QRectF(rect()).center());
}

void EditorBody::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), kSurround);
}

void EditorBody::resizeEvent(QResizeEvent*) {
    _place();
}

void EditorBody::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && viewport_.zoom() > 1) {
        panning_ = true;
        lastPan_ = event->globalPosition();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    pressed_ = event->button() == Qt::LeftButton;
    pressPosition_ = event->position();
    event->accept();
}

void EditorBody::mouseMoveEvent(QMouseEvent* event) {
    if (!panning_)
        return;
    // On the screen: the page moves under the pointer while it is dragged.
    const QPointF at = event->globalPosition();
    viewport_.panBy(at - lastPan_);
    lastPan_ = at;
    _place();
}

void EditorBody::mouseReleaseEvent(QMouseEvent* event) {
    if (panning_ && event->button() == Qt::MiddleButton) {
        panning_ = false;
        unsetCursor();
        return;
    }
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if ((event->position() - pressPosition_).manhattanLength() <
        QApplication::startDragDistance()) {
        auto model = model_;
        model->selectTile(nullptr);
    }
}

void EditorBody::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    // The wheel's position in this widget, wherever on the page it was turned.
    const QPointF at = mapFromGlobal(event->globalPosition());
    if (event->modifiers() & Qt::ControlModifier) {
        if (angle.y() != 0)
            zoomAt(viewport_.zoom() * std::pow(PageViewport::kStep, angle.y() / 120.0), at);
        event->accept();
        return;
    }
    if (viewport_.zoom() == 1) {
        event->ignore();
        return;
    }
    QPointF delta(angle.x(), angle.y());
    if (event->modifiers() & Qt::ShiftModifier)
        delta = QPointF(delta.y(), delta.x());
    viewport_.panBy(delta / 120.0 * kWheelScroll);
    _place();
    event->accept();
}

void EditorBody::_place() {
    viewport_.setView(QSizeF(size()), model_->format().aspectRatio());
    _syncScrollBars();
    if (!canvas_)
        return;
    const QRectF page = viewport_.page();
    const QRect snapped(int(std::lround(page.left())), int(std::lround(page.top())),
                        int(std::lround(page.width())), int(std::lround(page.height())));
    if (canvas_->geometry() != snapped)
        canvas_->setGeometry(snapped);
    if (overlay_) {
        overlay_->setGeometry(snapped);
        overlay_->raise();
    }
    across_->raise();
    down_->raise();
}

void EditorBody::_syncScrollBars() {
    const QRectF page = viewport_.page();
    const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool wide = page.width() > width() + 0.5;
    const bool tall = page.height() > height() + 0.5;
    syncing_ = true;
    across_->setVisible(wide);
    down_->setVisible(tall);
    if (wide) {
        across_->setGeometry(0, height() - thickness, width() - (tall ? thickness : 0), thickness);
        across_->setRange(0, int(std::lround(page.width() - width())));
        across_->setPageStep(width());
        across_->setSingleStep(int(kWheelScroll));
        across_->setValue(int(std::lround(-page.left())));
    }
    if (tall) {
        down_->setGeometry(width() - thickness, 0, thickness, height() - (wide ? thickness : 0));
        down_->setRange(0, int(std::lround(page.height() - height())));
        down_->setPageStep(height());
        down_->setSingleStep(int(kWheelScroll));
        down_->setValue(int(std::lround(-page.top())));
    }
    syncing_ = false;
}

}  // namespace tilora
