#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

namespace tilora {

// A photo ready to be painted: a cairo surface in the file's stored orientation, possibly smaller
// than the full picture, plus what is needed to place it as the full, upright picture.
class PhotoImage {
  public:
    // Takes over one reference to surface. storedWidth/storedHeight: the full picture as stored in
    // the file (before its orientation tag is applied); scaleX/scaleY: surface pixels per full
    // pixel; orientation: the Exif value 1..8 still to be applied; keepAlive owns the pixels when
    // the surface borrows them.
    PhotoImage(cairo_surface_t* surface, std::int64_t storedWidth, std::int64_t storedHeight,
               int orientation, double scaleX, double scaleY,
               std::shared_ptr<const void> keepAlive = {});
    ~PhotoImage();
    PhotoImage(const PhotoImage&) = delete;
    PhotoImage& operator=(const PhotoImage&) = delete;

    cairo_surface_t* surface() const { return surface_; }

    // The resampling filter for this image: how much it is still reduced decides.
    cairo_filter_t filter() const { return filter_; }
    void setFilter(cairo_filter_t filter) { filter_ = filter; }
    int orientation() const { return orientation_; }

    // The full, upright picture's size: what the cover-and-crop rule works with.
    double orientedWidth() const;
    double orientedHeight() const;

    // Maps surface pixels to the full, upright picture's pixels.
    cairo_matrix_t surfaceToOriented() const;

    // Maps stored pixels (u, v) of a w × h picture to the upright picture for an Exif orientation.
    static cairo_matrix_t orientationMatrix(int orientation, double width, double height);
    static bool swapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

  private:
    cairo_surface_t* surface_;
    std::int64_t storedWidth_;
    std::int64_t storedHeight_;
    int orientation_;
    double scaleX_;
    double scaleY_;
    std::shared_ptr<const void> keepAlive_;
    cairo_filter_t filter_ = CAIRO_FILTER_GOOD;
};

}  // namespace tilora
