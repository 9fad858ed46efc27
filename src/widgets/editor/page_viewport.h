#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace tilora {

// Where the page lies in the editor's view at a zoom. Zoom 1 fits the page into the view with a
// margin, centred; larger zooms enlarge it about a point that stays put, and a pan moves it. A page
// larger than the view along an axis always covers the view (less its scroll bar) along that
// axis; a smaller one is centred along it.
class PageViewport {
  public:
    // One step of Ctrl+wheel, Ctrl+plus and Ctrl+minus.
    static constexpr double kStep = 1.25;
    static constexpr double kMaxZoom = 64.0;
    // The surround kept around the fitted page.
    static constexpr double kMargin = 24.0;

    // The view's size and the page's width over its height. The zoom and the page point at the
    // view's centre are kept.
    void setView(QSizeF view, double aspectRatio);
    QSizeF view() const { return view_; }
    // Scroll bars of this thickness cover the view's right and bottom edges where the page is
    // longer than what they leave; the page scrolls only as far as its edges stay clear of them.
    void setScrollBarThickness(double thickness);
    // The part of the view the scroll bars leave at the current zoom.
    QSizeF shown() const;

    double zoom() const { return zoom_; }
    // The page's rectangle in the view's coordinates.
    QRectF page() const;
    // The page fitted into the view (zoom 1).
    QRectF fitted() const { return fitted_; }

    // Sets the zoom (kept inside 1..kMaxZoom) so that the page point under anchor (view
    // coordinates) stays under it.
    void zoomAt(double zoom, QPointF anchor);
    // Moves the page by delta (view pixels), as far as the covering rule allows.
    void panBy(QPointF delta);
    // Zoom 1.
    void fit() { zoomAt(1.0, QRectF(QPointF(), view_).center()); }
    // The zoom at which the page, widthMm wide, shows pixelsPerMm view pixels per millimetre.
    double zoomForScale(double widthMm, double pixelsPerMm) const;

  private:
    void _clamp();

    QSizeF view_;
    double aspectRatio_ = 0;
    QRectF fitted_;
    double zoom_ = 1.0;
    QPointF topLeft_;
    double bar_ = 0;
};

}  // namespace tilora
