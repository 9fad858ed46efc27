#include "widgets/editor/split_divider.h"

#include <QApplication>
#include <QMouseEvent>

namespace tilora {

SplitDivider::SplitDivider(std::shared_ptr<CollageModel> model, LinearNodePtr node,
                           std::int64_t index, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), node_(std::move(node)), index_(index) {
    setObjectName("splitDivider");
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(node_->axis == Axis::horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

QPointF SplitDivider::_onPage(const QMouseEvent& event) const {
    // The page may scroll under a pointer held still near the view's edge; the gap follows the
    // pointer's place on the page, not in the window.
    const QWidget* page = parentWidget();
    return page ? page->mapFromGlobal(event.globalPosition()) : event.scenePosition();
}

void SplitDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    dragging_ = false;
    pressPosition_ = _onPage(*event);
    // A new drag is a step of its own, even of the gap dragged just before.
    model_->sealStep();
    lastPosition_ = pressPosition_;
    event->accept();
}

void SplitDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_)
        return;
    const QPointF position = _onPage(*event);
    if (!dragging_) {
        if ((position - pressPosition_).manhattanLength() < QApplication::startDragDistance())
            return;
        // Movement since the press counts, so the gap stays under the pointer.
        dragging_ = true;
        lastPosition_ = pressPosition_;
    }
    const QPointF delta = position - lastPosition_;
    lastPosition_ = position;
    if (mainExtent_ <= 0)
        return;
    const double d = node_->axis == Axis::horizontal ? delta.x() : delta.y();
    auto model = model_;
    auto node = node_;
    model->moveDivider(node, index_, d / mainExtent_);
}

void SplitDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        model_->sealStep();
        return;
    }
    auto model = model_;
    model->selectDivider(DividerRef{node_, index_});
}

}  // namespace tilora
