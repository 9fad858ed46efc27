/*
 * Turns the print quality of one photo in one tile into a coloured disc with a text label.
 * refresh() does the work: it finds the tile's rectangle, has ResolutionAdvisor rate the photo at
 * that size, stores the rating in quality_ and puts the label in the tooltip and accessible name.
 * paintEvent() reads only quality_, the widget's width and the screen scale, so a repaint never
 * rates anew. An empty quality_ goes with a hidden badge.
 */
#include "widgets/editor/resolution_badge.h"

#include <QPainter>
#include <cmath>
#include <map>
#include <tuple>

#include "l10n/app_localizations.h"
#include "layout/layout_geometry.h"

namespace tilora {

ResolutionBadge::ResolutionBadge(QWidget* parent) : QWidget(parent) {
    setObjectName("resolutionBadge");
    setFixedSize(kDiameter, kDiameter);
}

void ResolutionBadge::setDiameter(int diameter) {
    if (diameter != width()) {
        setFixedSize(diameter, diameter);
        update();
    }
}

QColor ResolutionBadge::colorOf(PrintQuality quality) {
    switch (quality) {
        case PrintQuality::good:
            return QColor(0xFF2E7D32);
        case PrintQuality::acceptable:
            return QColor(0xFFF9A825);
        case PrintQuality::poor:
            break;
    }
    return QColor(0xFFC62828);
}

void ResolutionBadge::refresh(const CollageModel& model, const TileNodePtr& tile,
                              const PhotoPtr& photo, const TileRects* rects) {
    // Declared outside the if, because rects points to it until the function returns.
    TileRects own;
    if (!rects) {
        own = LayoutGeometry::computeTileRects(model.layout(), model.format().widthMm(),
                                               model.format().heightMm(), model.borderClasses());
        rects = &own;
    }
    const RectF* rect = LayoutGeometry::find(*rects, tile.get());
    // This test must come before photo is dereferenced below. Clearing quality_ also makes the
    // next successful rating count as a change.
    if (!rect || !photo) {
        quality_.reset();
        setToolTip({});
        setAccessibleName({});
        hide();
        return;
    }
    const double achieved = ResolutionAdvisor::achievedDpi(*photo, rect->width(), rect->height());
    const PrintQuality quality = ResolutionAdvisor::rate(achieved, model.targetPrintDpi());
    const auto& texts = AppLocalizations::of(this);
    const QString word = quality == PrintQuality::good         ? texts.qualityGood()
                         : quality == PrintQuality::acceptable ? texts.qualityAcceptable()
                                                               : texts.qualityPoor();
    // Whole numbers, halves away from zero.
    const auto rounded = [](double v) { return std::isfinite(v) ? std::llround(v) : 0LL; };
    // An infinite or NaN resolution appears as 0, since llround has no defined result for it;
    // 149.5 appears as 150.
    const QString label =
        texts.resolutionBadge(word, rounded(achieved), rounded(model.targetPrintDpi()),
                              photo->pixelWidth, photo->pixelHeight);
    // An empty quality_ differs from every rating, so the first one always repaints. The label is
    // compared separately: its numbers can change while the colour stays.
    if (quality_ != quality) {
        quality_ = quality;
        update();
    }
    if (toolTip() != label) {
        setToolTip(label);
        setAccessibleName(label);
    }
    show();
}

void ResolutionBadge::paintEvent(QPaintEvent*) {
    if (!quality_)
        return;
    // Three looks per size and screen scale; each is drawn once and then copied.
    static std::map<std::tuple<int, int, qreal>, QImage> looks;
    const int d = width();
    const qreal dpr = devicePixelRatioF();
    // On a miss, operator[] inserts a null image, which is the sign that this look still has to be
    // drawn.
    QImage& look = looks[{d, int(*quality_), dpr}];
    if (look.isNull()) {
        // Sized in device pixels: a disc of 18 at scale 1.5 gets 27 x 27. With the ratio set, the
        // drawing below still uses logical units.
        look = QImage(QSize(d, d) * dpr, QImage::Format_ARGB32_Premultiplied);
        look.setDevicePixelRatio(dpr);
        look.fill(Qt::transparent);
        QPainter p(&look);
        p.setRenderHint(QPainter::Antialiasing);
        // The 2-px white outline lies inside the circle.
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(colorOf(*quality_));
        // The pen straddles the path by 1 px on each side, so for d = 18 a 16 px ellipse at offset
        // 1 reaches exactly from 0 to 18.
        p.drawEllipse(QRectF(1, 1, d - 2, d - 2));
    }
    QPainter painter(this);
    painter.drawImage(0, 0, look);
}

}  // namespace tilora
