#pragma once

#include <QLineF>
#include <QSizeF>
#include <QWidget>
#include <vector>

namespace tilora {

enum class GuideType { cross, crosshair, thirds };

// Composition lines over the whole page (frame included): diagonals, centre lines, thirds. A
// viewing aid only: it takes no input, is not part of the document and never reaches an export.
class GuidesOverlay : public QWidget {
  public:
    explicit GuidesOverlay(QWidget* parent = nullptr);

    // Repaints only when the set differs from the one painted last.
    void setGuides(const std::vector<GuideType>& guides);
    const std::vector<GuideType>& guides() const { return guides_; }

    // The lines of the active kinds in drawing order (cross, crosshair, thirds).
    static std::vector<QLineF> lines(const std::vector<GuideType>& guides, QSizeF size);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<GuideType> guides_;
};

}  // namespace tilora
