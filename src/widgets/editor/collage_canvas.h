#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QWidget>
#include <memory>
#include <unordered_map>
#include <vector>

#include "layout/layout_division.h"
#include "models/collage_model.h"
#include "widgets/editor/collage_tile.h"

namespace tilora {

class PhotoImageCache;
class SplitDivider;
class TileHitRegistry;

// The page of the collage at screen scale: the outer frame, the tiles and the coloured gaps, laid
// out by the shared division rule in logical pixels, with a hit band over every gap. The widget's
// own rectangle is the page box. It lays itself out anew only when the division of the page
// changed; a selection or a photo's placement touches just the tiles and strips concerned. A
// click on a tile gives it the keyboard focus, so the arrow keys go on from there.
class CollageCanvas : public QWidget {
    Q_OBJECT
  public:
    CollageCanvas(std::shared_ptr<CollageModel> model, TileHitRegistry* registry,
                  PhotoPicker pickPhoto, QWidget* parent = nullptr);
    ~CollageCanvas() override;

    // The largest rectangle of the aspect ratio (width / height) inside area, centred there.
    static QRectF pageBox(const QRectF& area, double aspectRatio);

    // Logical pixels per millimetre.
    double scale() const;

    CollageTile* tileWidget(const TileNode* tile) const;
    std::vector<SplitDivider*> dividers() const;
    PhotoImageCache* imageCache() const { return cache_; }

    struct GapStrip {
        QRect rect;
        QColor color;  // the class colour, or the highlight while the gap is selected
        QColor classColor;
        const LinearNode* node = nullptr;
        std::int64_t index = 0;
    };
    const std::vector<GapStrip>& gapStrips() const { return gaps_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The arrow keys move the tile selection to the neighbouring tile (the first tile when none
    // is selected).
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct DividerKey {
        const LinearNode* node;
        std::int64_t index;
        bool operator==(const DividerKey&) const = default;
    };
    struct DividerKeyHash {
        std::size_t operator()(const DividerKey& k) const {
            return std::hash<const void*>{}(k.node) ^ (std::hash<std::int64_t>{}(k.index) << 1);
        }
    };

    void _onModelChanged(Changes changes);
    void _relayout();
    void _syncSelection();
    void _dropPhotosNotShown();
    void _buildNode(const LayoutNodePtr& node, const RectF& rect, double scale, int depth);

    std::shared_ptr<CollageModel> model_;
    TileHitRegistry* registry_;
    PhotoPicker pickPhoto_;
    PhotoImageCache* cache_;
    CollageModel::ListenerId listener_ = 0;

    std::unordered_map<const TileNode*, CollageTile*> tiles_;
    std::unordered_map<DividerKey, SplitDivider*, DividerKeyHash> dividers_;
    // Filled during one layout pass.
    std::vector<GapStrip> gaps_;
    std::vector<std::pair<int, SplitDivider*>> bandOrder_;
    std::vector<const void*> seen_;
    std::vector<std::pair<TileNodePtr, RectF>> rectsMm_;
    bool restack_ = false;
};

}  // namespace tilora
