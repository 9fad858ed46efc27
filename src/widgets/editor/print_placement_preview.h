#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <vector>

namespace tilora {

// A small picture of a sheet of paper with the collage's page where the printer puts it: scaled
// to the paper (aspect kept, centred) or at its actual size (centred, cut where it is larger).
// A page that lies the other way round than the paper is turned, as the print system turns it.
class PrintPlacementPreview : public QWidget {
  public:
    explicit PrintPlacementPreview(QWidget* parent = nullptr);

    // Sizes in millimetres; tiles: the page's tiles in millimetres from its top-left corner.
    void setPaper(double widthMm, double heightMm);
    void setPage(double widthMm, double heightMm, const std::vector<QRectF>& tiles,
                 QColor frameColor);
    void setFit(bool fit);

    // Where the page lands on the paper, in millimetres from the paper's top-left corner (turned
    // when the two lie differently); parts beyond the paper are cut.
    static QRectF placement(double paperWidth, double paperHeight, double pageWidth,
                            double pageHeight, bool fit);

    QSize sizeHint() const override { return QSize(160, 160); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double paperWidth_ = 210;
    double paperHeight_ = 297;
    double pageWidth_ = 210;
    double pageHeight_ = 297;
    std::vector<QRectF> tiles_;
    QColor frame_ = QColor(0xFF1A1A1A);
    bool fit_ = true;
};

}  // namespace tilora
