#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "layout/layout_division.h"
#include "models/collage_model.h"
#include "models/crop_geometry.h"
#include "widgets/editor/tile_menu.h"

namespace tilora {

class PhotoImageCache;
class ResolutionBadge;
class TileDragFeedback;
class TileHitRegistry;
class TileIconButton;

// Opens the photo picker over context and hands back the chosen photo, or null when the picker
// was left without a choice.
using PhotoPicker = std::function<void(QWidget* context, std::function<void(PhotoPtr)> done)>;

// One tile of the layout on screen: its photo cropped to the tile (or the add-photo placeholder),
// the resolution badge, and the buttons that replace, remove and insert tiles, laid out so that
// they fit the tile (TileControlsLayout). A tap selects the tile; a right click opens its menu of
// every command; a drag moves the photo inside the tile, or swaps photos when released over
// another tile, and shows which of the two it will do while the button is down. The wheel zooms
// the photo around the pointer (one gesture, one undo step) and a double click resets its crop.
class CollageTile : public QWidget {
    Q_OBJECT
  public:
    CollageTile(std::shared_ptr<CollageModel> model, TileNodePtr tile, TileHitRegistry* registry,
                PhotoImageCache* cache, PhotoPicker pickPhoto, QWidget* parent);
    ~CollageTile() override;

    const TileNodePtr& tile() const { return tile_; }

    // Follows the document after a change: selection, controls, badge, picture. rectsMm: the
    // layout's tile rectangles in millimetres when the caller has computed them for all tiles.
    void sync(const std::vector<std::pair<TileNodePtr, RectF>>* rectsMm = nullptr);
    // Follows a selection change: the controls and the frame only, no repaint of the picture.
    void syncSelection();

    // How far a photo scaled to cover a tile of size, and enlarged by its zoom, sticks out along
    // each axis (logical pixels).
    static QPointF coverOverflow(QSizeF size, const CollagePhoto& photo);

    // The alignment shown now: the one of a running drag, else the one the photo's crop gives for
    // this tile (its own, or the one that keeps its focus in view).
    std::optional<Alignment> shownAlignment() const;
    bool controlsVisible() const;
    bool isDragging() const { return dragging_; }

    // The commands of the tile's menu, in groups; zoom and the like add a group here.
    std::vector<TileCommandGroup> commands();
    // Opens the menu at a global position (and selects the tile, so it is clear whose it is).
    void openMenu(QPoint globalPosition);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    class SelectionFrame;

    void _onPanStart(QPointF windowPosition);
    void _onPanUpdate(QPointF windowPosition);
    void _onPanEnd();
    void _replacePhoto();
    void _placeControls();
    void _makeControls();
    void _showDragFeedback();
    void _endDragFeedback();
    // The whole photo as the tile draws it (scaled to cover the tile, or as decoded).
    QImage _coverPicture() const;
    bool _isSelected() const;
    // The crop shown now: the photo's own, or a running drag's.
    Framing _shownFraming(const CollagePhoto& photo) const;
    void _paintPhoto(QPainter& painter, const PhotoPtr& photo, const QImage& image,
                     const Framing& framing);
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
    Framing shownFraming_;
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
    // Seals the step of a wheel gesture once the wheel has rested.
    QTimer* wheelRest_ = nullptr;
    double wheelNotches_ = 0;  // what a high-resolution wheel sent short of a notch

    ResolutionBadge* badge_;
    // Made by _makeControls when first shown; null until then.
    TileIconButton* replace_ = nullptr;
    TileIconButton* remove_ = nullptr;
    TileIconButton* addPhoto_ = nullptr;
    TileIconButton* more_ = nullptr;
    std::array<TileIconButton*, 4> plus_{};  // top, bottom, left, right
    SelectionFrame* frame_ = nullptr;
    QPointer<TileDragFeedback> feedback_;
};

}  // namespace tilora
