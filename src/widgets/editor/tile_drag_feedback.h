#pragma once

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

namespace tilora {

// What a photo drag shows while the button is down, over the area that holds the page (the
// editor's surround included): for a crop, the whole photo as it lies now, the part the tile
// hides dimmed; for a swap, the photo under the pointer and the tile it will land on,
// highlighted. It takes no input. Drawn over a picture of the area taken when the drag starts,
// it covers the area whole, so nothing beneath it repaints while the pointer moves.
class TileDragFeedback : public QWidget {
    // Its own meta-object: over() finds it among the area's other children by its class.
    Q_OBJECT
  public:
    // The feedback over area, made on first use.
    static TileDragFeedback* over(QWidget* area);

    // Starts a drag's feedback: the area as it looks now, below everything drawn from here on.
    void begin();
    bool isActive() const { return !backdrop_.isNull(); }

    // Rectangles in this widget's coordinates; image is the photo (any size, drawn to fit).
    void showCrop(const QRect& tile, const QRectF& photo, const QImage& image);
    void showSwap(const QRect& target, QPointF pointer, const QImage& image);
    void end();

    enum class Mode { none, crop, swap };
    Mode mode() const { return mode_; }
    QRect target() const { return target_; }

    // The longest side of the photo that follows the pointer during a swap.
    static constexpr int kGhostSide = 96;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit TileDragFeedback(QWidget* area);
    QRect _ghostRect() const;
    QRect _dirty() const;

    Mode mode_ = Mode::none;
    QRect tile_;
    QRectF photo_;
    QRect target_;
    QPointF pointer_;
    QImage image_;
    QPixmap backdrop_;
};

}  // namespace tilora
