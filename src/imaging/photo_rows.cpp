/*
 * Serves a photo's pixels, four bytes each, as rows in upright coordinates behind the RowSource
 * interface: from a JPEG decoded on demand, a JPEG span decoded up front, or a finished QImage.
 * Both JPEG sources turn the wanted upright span into stored columns and rows with storedSpan, ask
 * a JpegRowReader for that column range and put the pixels back into upright order. streams tells
 * which orientations the on-demand source can serve. jpegScaled and jpegOrigin give a reduced
 * JPEG's size and starting point with the same rounding the sources use.
 */
#include "imaging/photo_rows.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "imaging/jpeg_row_reader.h"
#include "imaging/photo_image.h"
#include "project/export_error.h"
#include "project/memory_budget.h"

namespace tilora::photorows {

namespace {

// The stored pixels [s0, s1) × [t0, t1) that hold an upright span of a W × H (stored) picture.
struct StoredSpan {
    int s0, s1, t0, t1;
};

// The inverse of upright() for whole spans; w and h must be at the span's scale. A reversed axis
// swaps the ends: with orientation 6 and h = 100, upright columns 10 to 30 come from stored rows
// 70 to 90, since row 70 lands in column 29 and row 89 in column 10.
StoredSpan storedSpan(int orientation, int w, int h, const SourceSpan& u) {
    switch (orientation) {
        case 2:
            return {w - u.x1, w - u.x0, u.y0, u.y1};
        case 3:
            return {w - u.x1, w - u.x0, h - u.y1, h - u.y0};
        case 4:
            return {u.x0, u.x1, h - u.y1, h - u.y0};
        case 5:
            return {u.y0, u.y1, u.x0, u.x1};
        case 6:
            return {u.y0, u.y1, h - u.x1, h - u.x0};
        case 7:
            return {w - u.y1, w - u.y0, h - u.x1, h - u.x0};
        case 8:
            return {w - u.y1, w - u.y0, u.x0, u.x1};
        default:
            return {u.x0, u.x1, u.y0, u.y1};
    }
}

// Where stored pixel (s, t) of a W × H picture lands upright.
inline void upright(int orientation, int w, int h, int s, int t, int* x, int* y) {
    // Must stay in step with storedSpan: BufferedJpeg writes to the place computed here, and a
    // mismatch would put pixels outside its buffer. The - 1 is needed for single pixels, unlike
    // for span ends.
    switch (orientation) {
        case 2:
            *x = w - 1 - s;
            *y = t;
            break;
        case 3:
            *x = w - 1 - s;
            *y = h - 1 - t;
            break;
        case 4:
            *x = s;
            *y = h - 1 - t;
            break;
        case 5:
            *x = t;
            *y = s;
            break;
        case 6:
            *x = h - 1 - t;
            *y = s;
            break;
        case 7:
            *x = h - 1 - t;
            *y = w - 1 - s;
            break;
        case 8:
            *x = t;
            *y = w - 1 - s;
            break;
        default:
            *x = s;
            *y = t;
    }
}

// Rounds up, so a partly filled last block still gets its pixels: 1001 at num 1 gives (1001 + 7) /
// 8 = 126, while 1000 gives 125.
int scaledSide(std::int64_t side, int num) {
    return static_cast<int>((side * num + 7) / 8);
}

// Keeps just the latest row, so the caller may leave rows out but not return to an earlier one.
// Width and height are not swapped, which fits only the orientations that streams() accepts.
class StreamedJpeg final : public RowSource {
  public:
    StreamedJpeg(const CollagePhoto& photo, std::int64_t storedWidth, std::int64_t storedHeight,
                 int orientation, int num, const SourceSpan& span, const ColorTarget& color)
        : orientation_(orientation),
          num_(num),
          span_(span),
          width_(scaledSide(storedWidth, num)),
          height_(scaledSide(storedHeight, num)) {
        const StoredSpan s = storedSpan(orientation, width_, height_, span);
        reader_ = std::make_unique<JpegRowReader>(photo.bytes, photo.id, num, s.s0, s.s1, color);
        if (orientation == 2)
            mirrored_.resize(static_cast<std::size_t>(span.x1 - span.x0) * 4);
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // Exactly num / 8, not width_ over the full width: the rounded-up side covers slightly more
    // than the picture, the overhang jpegOrigin allows for.
    double scaleX() const override { return num_ / 8.0; }
    double scaleY() const override { return num_ / 8.0; }
    const std::uint8_t* row(int y, int x0, int x1) override {
        // A repeated y is served from last_ without decoding, so one row can be fetched in several
        // column pieces.
        if (y != current_) {
            if (y < reader_->nextRow())
                throw std::logic_error("rows of a streamed photo asked for out of order");
            reader_->skipTo(y);
            last_ = reader_->read();
            current_ = y;
        }
        if (orientation_ != 2)
            return last_ + static_cast<std::size_t>(x0 - span_.x0) * 4;
        // Upright column x is stored column width - 1 - x; the reader's row starts at stored
        // column width - span.x1.
        for (int x = x0; x < x1; ++x) {
            // With a span from 10 to 20, x = 10 takes offset 9 and x = 19 offset 0. The next call
            // overwrites mirrored_, even one for the same y.
            std::memcpy(&mirrored_[static_cast<std::size_t>(x - x0) * 4],
                        last_ + static_cast<std::size_t>(span_.x1 - 1 - x) * 4, 4);
        }
        return mirrored_.data();
    }

  private:
    int orientation_;
    int num_;
    SourceSpan span_;
    int width_;
    int height_;
    std::unique_ptr<JpegRowReader> reader_;
    const std::uint8_t* last_ = nullptr;
    int current_ = -1;
    std::vector<std::uint8_t> mirrored_;
};

// Trades memory for free row order: a stored row may become an upright column, as with orientation
// 6, so the first upright row is complete only once the whole span is decoded. The constructor
// does all the decoding; row() just computes an address.
class BufferedJpeg final : public RowSource {
  public:
    BufferedJpeg(const CollagePhoto& photo, std::int64_t storedWidth, std::int64_t storedHeight,
                 int orientation, int num, const SourceSpan& span, const ColorTarget& color)
        : num_(num), span_(span) {
        const int w = scaledSide(storedWidth, num);
        const int h = scaledSide(storedHeight, num);
        const ScaledSize up = jpegScaled(storedWidth, storedHeight, orientation, num);
        width_ = up.width;
        height_ = up.height;
        const auto spanWidth = static_cast<std::size_t>(span.x1 - span.x0);
        MemoryBudget::ensure(MemoryBudget::imageBytes(span.x1 - span.x0, span.y1 - span.y0),
                             "Foto " + photo.id);
        pixels_.resize(spanWidth * static_cast<std::size_t>(span.y1 - span.y0) * 4);
        const StoredSpan s = storedSpan(orientation, w, h, span);
        JpegRowReader reader(photo.bytes, photo.id, num, s.s0, s.s1, color);
        reader.skipTo(s.t0);
        for (int t = s.t0; t < s.t1; ++t) {
            const std::uint8_t* row = reader.read();
            for (int si = s.s0; si < s.s1; ++si) {
                int x = 0, y = 0;
                upright(orientation, w, h, si, t, &x, &y);
                // The buffer starts at the span's corner: in a span with x from 10 to 30 and y
                // from 5, pixel (12, 6) goes to index 1 × 20 + 2 = 22, which is byte 88.
                std::memcpy(&pixels_[(static_cast<std::size_t>(y - span.y0) * spanWidth +
                                      static_cast<std::size_t>(x - span.x0)) *
                                     4],
                            row + static_cast<std::size_t>(si - s.s0) * 4, 4);
            }
        }
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    double scaleX() const override { return num_ / 8.0; }
    double scaleY() const override { return num_ / 8.0; }
    const std::uint8_t* row(int y, int x0, int) override {
        return pixels_.data() + (static_cast<std::size_t>(y - span_.y0) *
                                     static_cast<std::size_t>(span_.x1 - span_.x0) +
                                 static_cast<std::size_t>(x0 - span_.x0)) *
                                    4;
    }

  private:
    int num_;
    SourceSpan span_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

class DecodedQImage final : public RowSource {
  public:
    DecodedQImage(QImage image, double fullWidth, double fullHeight)
        : image_(std::move(image)), fullWidth_(fullWidth), fullHeight_(fullHeight) {
        // On little-endian machines these are cairo's byte orders.
        if (image_.format() != QImage::Format_RGB32 &&
            image_.format() != QImage::Format_ARGB32_Premultiplied) {
            // The one case that makes a new pixel buffer; an image already in either format keeps
            // sharing its data.
            image_ = image_.convertToFormat(image_.hasAlphaChannel()
                                                ? QImage::Format_ARGB32_Premultiplied
                                                : QImage::Format_RGB32);
        }
    }
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    // Measured from the image itself, whose reduction need not be a multiple of 1/8: 1000 pixels
    // for a full width of 3000 give 0.333.
    double scaleX() const override { return image_.width() / fullWidth_; }
    double scaleY() const override { return image_.height() / fullHeight_; }
    bool alpha() const override { return image_.format() == QImage::Format_ARGB32_Premultiplied; }
    const std::uint8_t* row(int y, int x0, int) override {
        return image_.constScanLine(y) + static_cast<std::size_t>(x0) * 4;
    }

  private:
    QImage image_;
    double fullWidth_;
    double fullHeight_;
};

}  // namespace

ScaledSize jpegScaled(std::int64_t storedWidth, std::int64_t storedHeight, int orientation,
                      int scaleNum) {
    const int w = scaledSide(storedWidth, scaleNum);
    const int h = scaledSide(storedHeight, scaleNum);
    return PhotoImage::swapsAxes(orientation) ? ScaledSize{h, w} : ScaledSize{w, h};
}

Origin jpegOrigin(std::int64_t storedWidth, std::int64_t storedHeight, int orientation,
                  int scaleNum) {
    // How far the reduced picture's blocks reach past a side's end, in full pixels.
    const auto overhang = [scaleNum](std::int64_t side) {
        // A side of 1001 at num 1 becomes 126 reduced pixels covering 1008 full ones, an overhang
        // of 7; a side of 1000 has none.
        return static_cast<double>(scaledSide(side, scaleNum)) * 8.0 / scaleNum -
               static_cast<double>(side);
    };
    const bool swapped = PhotoImage::swapsAxes(orientation);
    // Upright axes that run against the stored ones (see upright() above).
    const bool xReversed =
        orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7;
    const bool yReversed =
        orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
    // The overhang sits at the stored end, so it comes first only on a reversed axis, which then
    // starts at, say, -7. With swapped axes, upright x runs along the stored height.
    Origin origin;
    if (xReversed)
        origin.x = -overhang(swapped ? storedHeight : storedWidth);
    if (yReversed)
        origin.y = -overhang(swapped ? storedWidth : storedHeight);
    return origin;
}

// Orientation 2 mirrors within a row and leaves the row order alone, so it streams too. Values
// outside 1 to 8 count as upright, like the default cases above.
bool streams(int orientation) {
    return orientation == 1 || orientation == 2 || orientation < 1 || orientation > 8;
}

std::unique_ptr<RowSource> streamJpeg(const CollagePhoto& photo, std::int64_t storedWidth,
                                      std::int64_t storedHeight, int orientation, int scaleNum,
                                      const SourceSpan& span, const ColorTarget& color) {
    return std::make_unique<StreamedJpeg>(photo, storedWidth, storedHeight, orientation, scaleNum,
                                          span, color);
}

std::unique_ptr<RowSource> bufferJpeg(const CollagePhoto& photo, std::int64_t storedWidth,
                                      std::int64_t storedHeight, int orientation, int scaleNum,
                                      const SourceSpan& span, const ColorTarget& color) {
    return std::make_unique<BufferedJpeg>(photo, storedWidth, storedHeight, orientation, scaleNum,
                                          span, color);
}

std::unique_ptr<RowSource> fromImage(QImage image, double fullWidth, double fullHeight) {
    // The full sides must be upright like the image, and not zero, since the scales divide by
    // them.
    return std::make_unique<DecodedQImage>(std::move(image), fullWidth, fullHeight);
}

}  // namespace tilora::photorows
