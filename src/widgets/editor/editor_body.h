#pragma once

#include <QPointF>
#include <QWidget>
#include <memory>

namespace tilora {

class CollageCanvas;
class CollageModel;
class GuidesOverlay;

// The dark surround with the page centred in it; taps that no tile or divider takes clear the
// selection.
class EditorBody : public QWidget {
  public:
    EditorBody(std::shared_ptr<CollageModel> model, QWidget* parent);

    void setPage(CollageCanvas* canvas, GuidesOverlay* overlay);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void _place();

    std::shared_ptr<CollageModel> model_;
    CollageCanvas* canvas_ = nullptr;
    GuidesOverlay* overlay_ = nullptr;
    bool pressed_ = false;
    QPointF pressPosition_;
};

}  // namespace tilora
