#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "layout/layout_geometry.h"
#include "layout/resolution_advisor.h"
#include "models/collage_model.h"

namespace tilora {

// The coloured dot on a tile with a photo that rates whether the photo has enough pixels for the
// document's target print resolution. Its three-line label is both its accessibility label and
// its tooltip.
class ResolutionBadge : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDiameter = 18;

    explicit ResolutionBadge(QWidget* parent);

    // Rates photo in tile against the document; hides itself when the tile is not in the layout.
    // rects: the layout's tile rectangles in millimetres when the caller has them already.
    void refresh(const CollageModel& model, const TileNodePtr& tile, const PhotoPtr& photo,
                 const TileRects* rects = nullptr);

    std::optional<PrintQuality> quality() const { return quality_; }
    static QColor colorOf(PrintQuality quality);

    // The disc's size: kDiameter, less on small tiles.
    void setDiameter(int diameter);
    int diameter() const { return width(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<PrintQuality> quality_;
};

}  // namespace tilora
