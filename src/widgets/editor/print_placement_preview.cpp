/*
 * Draws a sheet of paper to scale with the page lying on it, so that the effect of fitting or
 * actual size can be seen before printing. The setters store millimetres and ask for a repaint;
 * painting gets the page's rectangle from the placement calculation, then maps it to pixels.
 * Placement and painting share one test for a quarter turn, so the outline and the tiles agree.
 */
#include "widgets/editor/print_placement_preview.h"

#include <QPainter>
#include <algorithm>

#include "widgets/controls/theme.h"

namespace tilora {

namespace {

// A square paper or page never counts as turned, since turning it would gain nothing.
bool turned(double paperWidth, double paperHeight, double pageWidth, double pageHeight) {
    return (paperWidth > paperHeight) != (pageWidth > pageHeight) && paperWidth != paperHeight &&
           pageWidth != pageHeight;
}

}  // namespace

PrintPlacementPreview::PrintPlacementPreview(QWidget* parent) : QWidget(parent) {
    setObjectName("printPlacement");
    setFixedSize(sizeHint());
}

void PrintPlacementPreview::setPaper(double widthMm, double heightMm) {
    paperWidth_ = widthMm;
    paperHeight_ = heightMm;
    update();
}

void PrintPlacementPreview::setPage(double widthMm, double heightMm,
                                    const std::vector<QRectF>& tiles, QColor frameColor) {
    pageWidth_ = widthMm;
    pageHeight_ = heightMm;
    tiles_ = tiles;
    frame_ = frameColor;
    update();
}

void PrintPlacementPreview::setFit(bool fit) {
    fit_ = fit;
    update();
}

// The result is in paper millimetres, centred. Page 300 × 200 on paper 210 × 297 is swapped to 200
// × 300; fitted, the scale is min(1.05, 0.99), giving 198 × 297 at (6, 0). At actual size the top
// becomes -1.5: the page overhangs.
QRectF PrintPlacementPreview::placement(double paperWidth, double paperHeight, double pageWidth,
                                        double pageHeight, bool fit) {
    if (turned(paperWidth, paperHeight, pageWidth, pageHeight))
        std::swap(pageWidth, pageHeight);
    double scale = 1;
    if (fit && pageWidth > 0 && pageHeight > 0)
        scale = std::min(paperWidth / pageWidth, paperHeight / pageHeight);
    const double w = pageWidth * scale;
    const double h = pageHeight * scale;
    return QRectF((paperWidth - w) / 2, (paperHeight - h) / 2, w, h);
}

void PrintPlacementPreview::paintEvent(QPaintEvent*) {
    // Both scales below divide by these sizes.
    if (paperWidth_ <= 0 || paperHeight_ <= 0 || pageWidth_ <= 0 || pageHeight_ <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Millimetres to pixels, the paper as large as the box allows with room for its shadow.
    const double room = std::min(width(), height()) - 8.0;
    const double k = room / std::max(paperWidth_, paperHeight_);
    const QRectF paper((width() - paperWidth_ * k) / 2, (height() - paperHeight_ * k) / 2,
                       paperWidth_ * k, paperHeight_ * k);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRect(paper.translated(1.5, 2));
    painter.setBrush(Qt::white);
    painter.setPen(QPen(theme::outline, 1));
    painter.drawRect(paper);

    const QRectF mm = placement(paperWidth_, paperHeight_, pageWidth_, pageHeight_, fit_);
    const QRectF page(paper.left() + mm.left() * k, paper.top() + mm.top() * k, mm.width() * k,
                      mm.height() * k);
    painter.save();
    // A page larger than the paper is cut off at its edge.
    painter.setClipRect(paper);
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame_);
    painter.drawRect(page);
    // The tiles in the page's own frame, turned with it where it lies the other way round.
    painter.translate(page.topLeft());
    const bool turn = turned(paperWidth_, paperHeight_, pageWidth_, pageHeight_);
    // When turned, the page's own width runs down the paper, hence the height here.
    const double s = (turn ? page.height() : page.width()) / pageWidth_;
    if (turn) {
        // Rotating clockwise sends the tiles' y axis leftwards, so the origin must first move to
        // the top right corner.
        painter.translate(page.width(), 0);
        painter.rotate(90);
    }
    painter.setBrush(QColor(0xFFD4DCD9));
    for (const QRectF& tile : tiles_)
        painter.drawRect(
            QRectF(tile.left() * s, tile.top() * s, tile.width() * s, tile.height() * s));
    painter.restore();
}

}  // namespace tilora
