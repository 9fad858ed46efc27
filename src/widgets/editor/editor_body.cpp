#include "widgets/editor/editor_body.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "models/collage_model.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/guides_overlay.h"

namespace tilora {

namespace {

constexpr int kBodyMargin = 24;
const QColor kSurround(0xFF444444);

}  // namespace

EditorBody::EditorBody(std::shared_ptr<CollageModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("editorBody");
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void EditorBody::setPage(CollageCanvas* canvas, GuidesOverlay* overlay) {
    canvas_ = canvas;
    overlay_ = overlay;
    _place();
}

void EditorBody::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), kSurround);
}

void EditorBody::resizeEvent(QResizeEvent*) {
    _place();
}

void EditorBody::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPosition_ = event->position();
    event->accept();
}

void EditorBody::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if ((event->position() - pressPosition_).manhattanLength() <
        QApplication::startDragDistance()) {
        auto model = model_;
        model->selectTile(nullptr);
    }
}

void EditorBody::_place() {
    if (!canvas_)
        return;
    const QRectF area =
        QRectF(rect()).adjusted(kBodyMargin, kBodyMargin, -kBodyMargin, -kBodyMargin);
    const QRectF page = CollageCanvas::pageBox(area, model_->format().aspectRatio());
    const QRect snapped(int(std::lround(page.left())), int(std::lround(page.top())),
                        int(std::lround(page.width())), int(std::lround(page.height())));
    canvas_->setGeometry(snapped);
    if (overlay_) {
        overlay_->setGeometry(snapped);
        overlay_->raise();
    }
}

}  // namespace tilora
