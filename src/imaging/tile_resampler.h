#pragma once

#include <cstdint>

#include "imaging/separable_filter.h"
#include "layout/layout_division.h"

namespace tilora {

// A photo's upright picture at some scale, handed out a row at a time. Sources that decode as
// they go want their rows in increasing order; buffered ones take any order.
class RowSource {
  public:
    virtual ~RowSource() = default;
    // The scaled picture's size, and its pixels per full-size pixel along each axis.
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double scaleX() const = 0;
    virtual double scaleY() const = 0;
    // Whether the pixels carry alpha (premultiplied ARGB32) or not (RGB24, fourth byte ignored).
    virtual bool alpha() const { return false; }
    // Row y's columns [x0, x1), 4 bytes a pixel in cairo's order; valid until the next call.
    // Only columns and rows inside the span given to the source's maker may be asked for.
    virtual const std::uint8_t* row(int y, int x0, int x1) = 0;
};

// Which scaled rows and columns of a source one tile's pixels reach (filter support included).
struct SourceSpan {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void unite(const SourceSpan& other);
};

// Resamples the part of a photo that covers one tile into page pixels with a separable
// Lanczos-3 filter, widened when reducing so that every source pixel counts. Rows go out from the
// top down; only the source rows the current output row reaches are kept, filtered horizontally.
class TileResampler {
  public:
    // tile: the tile on the page (pixels, fractional edges); source: the part of the full, upright
    // picture that covers it; scaleX/scaleY, sourceWidth/sourceHeight: of the scaled picture the
    // rows will come from; pageWidth/pageHeight clip the tile.
    TileResampler(const RectF& tile, const RectF& source, double scaleX, double scaleY,
                  int sourceWidth, int sourceHeight, int pageWidth, int pageHeight);

    // The page pixels the tile touches: columns [left, right), rows [top, bottom).
    int left() const { return left_; }
    int right() const { return left_ + static_cast<int>(filter_.across().taps.size()); }
    int top() const { return top_; }
    int bottom() const { return top_ + static_cast<int>(filter_.down().taps.size()); }
    // The scaled source pixels those page pixels reach.
    SourceSpan span() const;
    // The scaled source rows that output rows [y0, y1) reach.
    std::pair<int, int> sourceRows(int y0, int y1) const;

    // Page rows [y0, y1) (inside top..bottom) into out (4 bytes a pixel from column left(),
    // stride bytes a row); alpha: the source is premultiplied ARGB and stays so.
    void render(RowSource& source, int y0, int y1, std::uint8_t* out, std::size_t stride,
                bool alpha);

  private:
    static FilterAxis taps(int outFirst, int outCount, double tileStart, double sourceStart,
                           double pagePerSource, int sourceSize);

    int left_ = 0;
    int top_ = 0;
    SeparableFilter filter_;
};

}  // namespace tilora
