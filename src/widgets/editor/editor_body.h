#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "widgets/editor/page_viewport.h"

class QScrollBar;
class QTimer;

namespace tilora {

class CollageCanvas;
class CollageModel;
class GuidesOverlay;

// The dark surround with the page in it; taps that no tile or divider takes clear the selection.
// The page is fitted into the view and can be zoomed: Ctrl+wheel zooms around the pointer, and
// the zoom steps, the fit and the real size come from the editor's keys. A zoomed page moves with
// the scroll bars, the wheel over the surround (Shift: across) and a drag with the middle button.
// While a drag on the page (a divider, a photo) holds the pointer near the view's edge, the page
// scrolls that way, faster the closer the pointer is to the edge.
class EditorBody : public QWidget {
  public:
    EditorBody(std::shared_ptr<CollageModel> model, QWidget* parent);

    void setPage(CollageCanvas* canvas, GuidesOverlay* overlay);

    double zoom() const { return viewport_.zoom(); }
    // Zooms around the view's centre by factor (a step is PageViewport::kStep).
    void zoomBy(double factor);
    // Zooms so that the page point under anchor (body coordinates) stays under it.
    void zoomAt(double zoom, QPointF anchor);
    void fitPage();
    // The print's own size on this monitor: millimetres as the screen measures them.
    void showActualSize();
    // The page's rectangle in body coordinates.
    QRectF pageRect() const { return viewport_.page(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _place();
    void _syncScrollBars();
    // The page's pan per step of the edge scroll for a pointer at globalPosition.
    QPointF _edgeScroll(QPointF globalPosition) const;
    void _scrollTowardsEdge();

    std::shared_ptr<CollageModel> model_;
    CollageCanvas* canvas_ = nullptr;
    GuidesOverlay* overlay_ = nullptr;
    PageViewport viewport_;
    QScrollBar* across_;
    QScrollBar* down_;
    bool syncing_ = false;
    bool pressed_ = false;
    bool panning_ = false;
    QPointF pressPosition_;
    QPointF lastPan_;
    QTimer* edgeScroll_;
    QPointF dragPointer_;  // global
    QPointer<QWidget> dragHolder_;
};

}  // namespace tilora
