/*
 * Places a page in a view from a fitted rectangle, a zoom factor and a top-left corner. Changes to
 * view, zoom, position or bar thickness end in _clamp, which corrects the corner against the room
 * shown() leaves. Until setView supplies a fitted size, the page is empty.
 */
#include "widgets/editor/page_viewport.h"

#include "widgets/editor/collage_canvas.h"

#include <algorithm>
#include <cmath>

namespace tilora {

namespace {

QRectF fitInto(QSizeF view, double aspectRatio, double margin) {
    const QRectF area = QRectF(QPointF(), view).adjusted(margin, margin, -margin, -margin);
    return CollageCanvas::pageBox(area, aspectRatio);
}

// Along one axis: a page longer than the view covers it, a shorter one is centred.
double placeAlong(double start, double length, double view) {
    // In a view of 800, a page of 500 starts at 150, while one of 1000 may start anywhere from
    // -200 to 0.
    if (length <= view)
        return (view - length) / 2;
    return std::clamp(start, view - length, 0.0);
}

}  // namespace

void PageViewport::setView(QSizeF view, double aspectRatio) {
    // The page point at the view's centre stays there.
    const QRectF before = page();
    // Taken before view_ and fitted_ change, as a fraction of the page so that it survives
    // resizing.
    const QPointF centre = QRectF(QPointF(), view_).center();
    const QPointF share = before.width() > 0 && before.height() > 0
                              ? QPointF((centre.x() - before.left()) / before.width(),
                                        (centre.y() - before.top()) / before.height())
                              : QPointF(0.5, 0.5);
    view_ = view;
    aspectRatio_ = aspectRatio;
    fitted_ = fitInto(view_, aspectRatio_, kMargin);
    const QSizeF size = fitted_.size() * zoom_;
    const QPointF newCentre = QRectF(QPointF(), view_).center();
    topLeft_ = newCentre - QPointF(share.x() * size.width(), share.y() * size.height());
    _clamp();
}

QRectF PageViewport::page() const {
    if (zoom_ == 1.0)
        return fitted_;
    return QRectF(topLeft_, fitted_.size() * zoom_);
}

void PageViewport::zoomAt(double zoom, QPointF anchor) {
    // NaN would pass through std::clamp and spoil the page rectangle.
    if (!std::isfinite(zoom))
        return;
    const QRectF before = page();
    zoom_ = std::clamp(zoom, 1.0, kMaxZoom);
    const QSizeF size = fitted_.size() * zoom_;
    if (before.width() > 0 && before.height() > 0) {
        // With left edge 100, width 400 and anchor 200, u is 0.25; at width 800 the left edge
        // becomes 0. _clamp may still move the point off the anchor.
        const double u = (anchor.x() - before.left()) / before.width();
        const double v = (anchor.y() - before.top()) / before.height();
        topLeft_ = anchor - QPointF(u * size.width(), v * size.height());
    }
    _clamp();
}

void PageViewport::panBy(QPointF delta) {
    // At zoom 1 _clamp undoes this.
    topLeft_ = page().topLeft() + delta;
    _clamp();
}

void PageViewport::setScrollBarThickness(double thickness) {
    bar_ = std::max(0.0, thickness);
    _clamp();
}

QSizeF PageViewport::shown() const {
    const QSizeF size = fitted_.size() * zoom_;
    constexpr double kSlack = 0.5;
    // With view 800 by 600, bar 10 and page 795 by 700, the height needs a bar, the remaining 790
    // is too narrow, and the result is 790 by 590.
    bool wide = size.width() > view_.width() + kSlack;
    bool tall = size.height() > view_.height() + kSlack;
    // One bar narrows the view the other way, which may call for the other bar as well.
    wide = wide || (tall && size.width() > view_.width() - bar_ + kSlack);
    tall = tall || (wide && size.height() > view_.height() - bar_ + kSlack);
    return QSizeF(view_.width() - (tall ? bar_ : 0), view_.height() - (wide ? bar_ : 0));
}

double PageViewport::zoomForScale(double widthMm, double pixelsPerMm) const {
    // Negated comparisons also reject NaN. 200 mm at 4 pixels per mm needs 800 pixels; fitted at
    // 400, that is zoom 2.
    if (!(fitted_.width() > 0) || !(widthMm > 0) || !(pixelsPerMm > 0))
        return 1.0;
    return std::clamp(widthMm * pixelsPerMm / fitted_.width(), 1.0, kMaxZoom);
}

void PageViewport::_clamp() {
    if (zoom_ == 1.0) {
        topLeft_ = fitted_.topLeft();
        return;
    }
    const QSizeF size = fitted_.size() * zoom_;
    const QSizeF room = shown();
    topLeft_ = QPointF(placeAlong(topLeft_.x(), size.width(), room.width()),
                       placeAlong(topLeft_.y(), size.height(), room.height()));
}

}  // namespace tilora
