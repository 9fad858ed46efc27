/*
 * Shows the page canvas, its guides overlay and two scroll bars, placed from the zoom and pan that
 * viewport_ holds. Keys, wheel, middle-button drags, scroll bars and the edge-scroll timer all
 * change viewport_ first and then call _place, which moves the child widgets to match. The scroll
 * bars both drive the viewport and are set from it, and syncing_ keeps the two directions apart.
 * An application-wide event filter watches left-button drags on the canvas without consuming them
 * and starts the timer near an edge.
 */
#include "widgets/editor/editor_body.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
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
// The band along the view's edges where a drag scrolls the page, and the most it moves the page
// per step of 16 ms (at the very edge).
constexpr double kEdgeBand = 40.0;
constexpr double kEdgeSpeed = 24.0;
// At 24 px per step this gives at most about 1500 px per second.
constexpr int kEdgeStepMs = 16;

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
        // A click on a bar leaves the keyboard focus where it was.
        bar->setFocusPolicy(Qt::NoFocus);
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            // Set while _syncScrollBars writes to the bars; reacting then would pan the page again
            // from values that came from it.
            if (syncing_)
                return;
            // A bar at value v stands for a page whose left or top is at -v, so the pan is the
            // difference. With the page's left at -100 and the bar moved to 120, the page pans by
            // -20.
            const QRectF page = viewport_.page();
            viewport_.panBy(QPointF(-across_->value() - page.left(), -down_->value() - page.top()));
            _place();
        });
    }
    edgeScroll_ = new QTimer(this);
    edgeScroll_->setInterval(kEdgeStepMs);
    connect(edgeScroll_, &QTimer::timeout, this, &EditorBody::_scrollTowardsEdge);
    // Drags on the page go to the divider or tile that was pressed; they are watched on their
    // way there.
    qApp->installEventFilter(this);
}

// The pointers are kept as given, without taking ownership. With a null canvas only the viewport
// and the scroll bars are updated.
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

// Works out the pixels per millimetre and zooms until the page's width in millimetres matches. A
// screen 1920 px and 480 mm wide gives 4 px per mm. A screen that reports no physical width falls
// back to its logical DPI, and without a screen 96 DPI is assumed, about 3.78 px per mm.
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

// A middle press starts a pan, but only on a page zoomed beyond the fit. Any other press just
// notes whether it was the left button and where it fell, for the release to judge.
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
    // Without a left press seen here first, a release is no tap on the surround.
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    // A shorter way than the system's drag distance counts as a tap and clears the selection. With
    // a distance of 10, a move of 6 across and 5 down adds up to 11 and is ignored.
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
        // Qt counts 120 per wheel notch. One notch multiplies the zoom by kStep, two by its
        // square, half a notch by its root, so equal turns up and down cancel out.
        if (angle.y() != 0)
            zoomAt(viewport_.zoom() * std::pow(PageViewport::kStep, angle.y() / 120.0), at);
        event->accept();
        return;
    }
    // The fitted page has nowhere to scroll; ignoring the event passes the wheel on to the parent.
    if (viewport_.zoom() == 1) {
        event->ignore();
        return;
    }
    QPointF delta(angle.x(), angle.y());
    // Swapping the axes lets an ordinary vertical wheel move the page across.
    if (event->modifiers() & Qt::ShiftModifier)
        delta = QPointF(delta.y(), delta.x());
    // One notch up pans by +60 px: the page moves down and shows what lies above.
    viewport_.panBy(delta / 120.0 * kWheelScroll);
    _place();
    event->accept();
}

// Installed on the application, so it sees the events of all objects in the main thread. It only
// takes notes and lets every event go on to its receiver.
bool EditorBody::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A release ends the edge scroll wherever it arrives, since the pointer may have left the
    // canvas during the drag.
    if (type == QEvent::MouseButtonRelease) {
        edgeScroll_->stop();
        dragHolder_.clear();
    } else if (type == QEvent::MouseMove && canvas_ && watched->isWidgetType()) {
        // The widget test matters because windows receive mouse moves too, and those are not
        // QWidgets.
        const auto* move = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        if ((move->buttons() & Qt::LeftButton) &&
            (widget == canvas_ || canvas_->isAncestorOf(widget))) {
            dragPointer_ = move->globalPosition();
            // The first to hear of a move holds the drag; an ignored move reaches its parents
            // after it.
            if (!dragHolder_)
                dragHolder_ = widget;
            // Started only inside the edge band; the timer's own handler stops it again.
            if (!_edgeScroll(dragPointer_).isNull() && !edgeScroll_->isActive())
                edgeScroll_->start();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Each axis is worked out alone. With the pointer 10 px from the left edge the speed is 24 * 30 /
// 40 = 18 px to the right; 10 px from the right edge it is -18. Beyond the edge it stays at 24. An
// axis shorter than 120 px does not scroll, as its two bands would leave too little room between
// them.
QPointF EditorBody::_edgeScroll(QPointF globalPosition) const {
    const QPointF at = mapFromGlobal(globalPosition);
    // Towards an edge the page moves the other way, bringing what lies beyond into view.
    auto speed = [](double position, double length) {
        if (length < 3 * kEdgeBand)
            return 0.0;
        if (position < kEdgeBand)
            return kEdgeSpeed * std::min(1.0, (kEdgeBand - position) / kEdgeBand);
        if (position > length - kEdgeBand)
            return -kEdgeSpeed * std::min(1.0, (position - (length - kEdgeBand)) / kEdgeBand);
        return 0.0;
    };
    return QPointF(speed(at.x(), width()), speed(at.y(), height()));
}

void EditorBody::_scrollTowardsEdge() {
    const QPointF step = _edgeScroll(dragPointer_);
    const QRectF before = viewport_.page();
    if (!step.isNull())
        viewport_.panBy(step);
    // Nothing more to do once the pointer has left the band or the pan no longer moves the page.
    // The next drag move in the band starts the timer again.
    if (step.isNull() || viewport_.page() == before) {
        edgeScroll_->stop();
        return;
    }
    // The canvas must be in its new place before the local position is worked out below, or the
    // drag would get the old one.
    _place();
    // The pointer stands still over a page that moved: whoever holds the drag hears of it.
    if (QWidget* holder = dragHolder_.data()) {
        const QPointF local = holder->mapFromGlobal(dragPointer_);
        // Made to look like a real drag move: no button changed, the left one held. It passes
        // through eventFilter as well, where the holder is already set and the timer already runs,
        // so nothing starts twice.
        QMouseEvent move(QEvent::MouseMove, local, holder->window()->mapFromGlobal(dragPointer_),
                         dragPointer_, Qt::NoButton, Qt::LeftButton,
                         QApplication::keyboardModifiers());
        QApplication::sendEvent(holder, &move);
    }
}

// Brings everything on screen in line with the viewport, and has to follow each change to it. The
// bar thickness and the view size go in first, since the page rectangle read afterwards depends on
// them. The stacking is canvas, then overlay, then scroll bars.
void EditorBody::_place() {
    viewport_.setScrollBarThickness(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    viewport_.setView(QSizeF(size()), model_->format().aspectRatio());
    _syncScrollBars();
    if (!canvas_)
        return;
    const QRectF page = viewport_.page();
    // Widgets sit on whole pixels; canvas and overlay share the same rounded rectangle so the
    // guides stay on the page.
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

// The shown area being smaller than the widget tells which bars are needed. The horizontal bar
// takes its room from the height, so it is the height that decides about it, and the width about
// the vertical one.
void EditorBody::_syncScrollBars() {
    const QRectF page = viewport_.page();
    const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSizeF shown = viewport_.shown();
    const bool wide = shown.height() < height();
    const bool tall = shown.width() < width();
    syncing_ = true;
    across_->setVisible(wide);
    down_->setVisible(tall);
    if (wide) {
        // With both bars up, each stops short of the corner by one thickness so they do not
        // overlap.
        across_->setGeometry(0, height() - thickness, width() - (tall ? thickness : 0), thickness);
        // The range comes before the value, because the bar clamps a value to its current range. A
        // page 1200 px wide with 785 shown gives 0 to 415, and a left of -100 gives the value 100.
        across_->setRange(0, int(std::lround(page.width() - shown.width())));
        across_->setPageStep(int(shown.width()));
        across_->setSingleStep(int(kWheelScroll));
        across_->setValue(int(std::lround(-page.left())));
    }
    if (tall) {
        down_->setGeometry(width() - thickness, 0, thickness, height() - (wide ? thickness : 0));
        down_->setRange(0, int(std::lround(page.height() - shown.height())));
        down_->setPageStep(int(shown.height()));
        down_->setSingleStep(int(kWheelScroll));
        down_->setValue(int(std::lround(-page.top())));
    }
    syncing_ = false;
}

}  // namespace tilora
