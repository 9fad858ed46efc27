#include "imaging/photo_image.h"

namespace tilora {

PhotoImage::PhotoImage(cairo_surface_t* surface, std::int64_t storedWidth,
                       std::int64_t storedHeight, int orientation, double scaleX, double scaleY,
                       std::shared_ptr<const void> keepAlive)
    : surface_(surface),
      storedWidth_(storedWidth),
      storedHeight_(storedHeight),
      orientation_(orientation < 1 || orientation > 8 ? 1 : orientation),
      scaleX_(scaleX),
      scaleY_(scaleY),
      keepAlive_(std::move(keepAlive)) {}

PhotoImage::~PhotoImage() {
    // The surface goes first: it may borrow the pixels that keepAlive_ owns.
    if (surface_)
        cairo_surface_destroy(surface_);
}

double PhotoImage::orientedWidth() const {
    return static_cast<double>(swapsAxes(orientation_) ? storedHeight_ : storedWidth_);
}

double PhotoImage::orientedHeight() const {
    return static_cast<double>(swapsAxes(orientation_) ? storedWidth_ : storedHeight_);
}

cairo_matrix_t PhotoImage::surfaceToOriented() const {
    cairo_matrix_t toStored;
    cairo_matrix_init_scale(&toStored, 1.0 / scaleX_, 1.0 / scaleY_);
    const cairo_matrix_t orient = orientationMatrix(orientation_, static_cast<double>(storedWidth_),
                                                    static_cast<double>(storedHeight_));
    cairo_matrix_t result;
    cairo_matrix_multiply(&result, &toStored, &orient);
    return result;
}

cairo_matrix_t PhotoImage::orientationMatrix(int orientation, double w, double h) {
    // cairo_matrix_init(xx, yx, xy, yy, x0, y0): x' = xx u + xy v + x0, y' = yx u + yy v + y0.
    cairo_matrix_t m;
    switch (orientation) {
        case 2:  // mirrored horizontally
            cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
            break;
        case 3:  // turned by 180°
            cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
            break;
        case 4:  // mirrored vertically
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
            break;
        case 5:  // transposed
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case 6:  // needs a quarter turn clockwise
            cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
            break;
        case 7:  // transversed
            cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
            break;
        case 8:  // needs a quarter turn counter-clockwise
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
            break;
        default:
            cairo_matrix_init_identity(&m);
    }
    return m;
}

}  // namespace tilora
