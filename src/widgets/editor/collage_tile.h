#pragma once

#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "layout/layout_division.h"
#include "models/collage_model.h"

namespace tilora {

class PhotoImageCache;
class ResolutionBadge;
class TileHitRegistry;
class TileIconButton;

// Opens the photo picker over context and hands back the chosen photo, or null when the picker
// was left without a choice.
using PhotoPicker = std::function<void(QWidget* context, std::function<void(PhotoPtr)> done)>;

// One tile of the layout on screen: its photo cropped to the tile (or the add-photo placeholder),
// the resolution badge, and the buttons that replace, remove and insert tiles. A tap selects the
// tile; a drag moves the photo inside the tile, or swaps photos when released over another tile.
class CollageTile : public QWidget {
    Q_OBJECT
  public:
    CollageTile(std::shared_ptr<CollageModel> model, TileNodePtr tile, TileHitRegistry* registry,
                PhotoImageCache* cache, PhotoPicker pickPhoto, QWidget* parent);

    const TileNodePtr& tile() const { return tile_; }

    // Follows the document after a change: selection, controls, badge, picture. rectsMm: the
    // layout's tile rectangles in millimetres when the caller has computed them for all tiles.
    void sync(const std::vector<std::pair<TileNodePtr, RectF>>* rectsMm = nullptr);
    // Follows a selection change: the controls and the frame only, no repaint of the picture.
    void syncSelection();

    // How far a photo scaled to cover a tile of size sticks out along each axis (logical pixels).
    static QPointF coverOverflow(QSizeF size, const CollagePhoto& photo);

    // The alignment shown now: the one of a running drag, else the photo's own.
    std::optional<Alignment> shownAlignment() const;
    bool controlsVisible() const;
    bool isDragging() const { return dragging_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    class SelectionFrame;

    void _onPanStart(QPointF windowPosition);
    void _onPanUpdate(QPointF windowPosition);
    void _onPanEnd();
    void _replacePhoto();
    void _placeControls();
    bool _isSelected() const;
    void _paintPhoto(QPainter& painter, const PhotoPtr& photo, const QImage& image,
                     Alignment alignment);
    void _scaleSmoothly(const QImage& image, QSize size, double factor);

    std::shared_ptr<CollageModel> model_;
    TileNodePtr tile_;
    TileHitRegistry* registry_;
    PhotoImageCache* cache_;
    PhotoPicker pickPhoto_;

    std::optional<Alignment> liveAlignment_;
    QPointF lastGlobalPosition_;  // window coordinates, as the hit registry expects
    bool dragging_ = false;
    bool hovered_ = false;
    // The selection state the controls were last shown for; -1: none yet.
    int appliedControls_ = -1;
    bool pressed_ = false;
    bool panning_ = false;
    QPointF pressPosition_;

    // The picture painted last, kept on screen while the tile's new photo decodes.
    PhotoPtr shownPhoto_;
    QImage shownImage_;
    Alignment shownAlignment_;
    // The whole photo scaled to cover this tile. A crop drag only moves it; while the tile is
    // resized (a divider drag) it is reused as long as its scale is within a few per cent above
    // the exact one, and made exact once the size has settled.
    QImage scaled_;
    qint64 scaledKey_ = 0;
    double scaledFactor_ = 0;
    // The smooth scaling under way on the background pool (key 0: none). Qt spreads a smooth scale
    // over its global thread pool and waits for it, which on the UI thread stalls the window as
    // long as other work keeps that pool's threads from a core.
    qint64 pendingKey_ = 0;
    QSize pendingSize_;
    QTimer* settle_ = nullptr;

    ResolutionBadge* badge_;
    TileIconButton* replace_;
    TileIconButton* remove_;
    TileIconButton* addPhoto_;
    std::array<TileIconButton*, 4> plus_{};  // top, bottom, left, right
    SelectionFrame* frame_;
};

}  // namespace tilora
