/*
 * Resamples a scaled source picture into a tile of page pixels with a separable Lanczos filter.
 * The constructor clips the tile to the page and works out, per output column and row, which
 * source pixels are read and with what weights. render() then sums source rows down, taking each
 * from _filtered(), which filters it across once and keeps it in a ring for the next output rows.
 * Rendering writes that ring, so calls on one object must not overlap.
 */
#include "services/tile_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tilora {

namespace {

// Four colour channels at once; compilers turn this into one vector register.
typedef float Pixel __attribute__((vector_size(16)));

constexpr double kLobes = 3.0;

// The windowed sinc: 1 at the centre, where the early return avoids 0/0, and 0 from three lobes
// outward. In between it dips below zero, for example to about -0.135 at 1.5, which is why results
// can overshoot the byte range.
double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double px = M_PI * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// Copying through memcpy asks no 16-byte alignment of p, which a plain cast to Pixel would.
Pixel load(const float* p) {
    Pixel v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, Pixel v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// Grows to the bounding box of both spans. Empty spans are handled first, since their coordinates
// would otherwise stretch the box.
void SourceSpan::unite(const SourceSpan& other) {
    if (other.empty())
        return;
    if (empty()) {
        *this = other;
        return;
    }
    x0 = std::min(x0, other.x0);
    x1 = std::max(x1, other.x1);
    y0 = std::min(y0, other.y0);
    y1 = std::max(y1, other.y1);
}

// Maps each output pixel's centre back into the source and weighs the pixels around it. The
// weights of all output pixels go into one flat array, and each Taps entry remembers where its own
// begin. sourceSize must be at least 1, or the clamps below have no valid range.
std::vector<TileResampler::Taps> TileResampler::taps(int outFirst, int outCount, double tileStart,
                                                     double sourceStart, double pagePerSource,
                                                     int sourceSize, std::vector<float>& weights) {
    // Output pixel i's centre in the scaled source's pixel indices (pixel k spans [k, k + 1)).
    const double sourcePerPage = 1.0 / pagePerSource;
    const double fold = std::min(1.0, pagePerSource);  // widens the filter when reducing
    // Halving (pagePerSource 0.5) gives fold 0.5 and support 6, so that every source pixel
    // contributes; enlarging keeps support at 3.
    const double support = kLobes / fold;
    std::vector<Taps> out(static_cast<std::size_t>(std::max(0, outCount)));
    std::vector<double> w;
    for (int i = 0; i < outCount; ++i) {
        // With both starts at 0 and pagePerSource 0.5, output pixel 0 has its centre at 0.5, lo is
        // -5 and hi is 6. After clamping it reads pixels 0 to 6, and the weights for -5 to -1 are
        // added to that of pixel 0.
        const double centre = sourceStart + (outFirst + i + 0.5 - tileStart) * sourcePerPage - 0.5;
        const int lo = static_cast<int>(std::ceil(centre - support));
        const int hi = static_cast<int>(std::floor(centre + support));
        const int first = std::clamp(lo, 0, sourceSize - 1);
        const int last = std::clamp(hi, 0, sourceSize - 1);
        w.assign(static_cast<std::size_t>(last - first + 1), 0.0);
        double sum = 0;
        for (int k = lo; k <= hi; ++k) {
            const double wk = lanczos3((k - centre) * fold);
            // Beyond the picture's edge the edge pixel repeats.
            w[static_cast<std::size_t>(std::clamp(k, 0, sourceSize - 1) - first)] += wk;
            sum += wk;
        }
        // A sum this close to zero cannot be divided by, so the nearest source pixel is taken
        // alone.
        if (!(std::abs(sum) > 1e-12)) {
            std::fill(w.begin(), w.end(), 0.0);
            w[static_cast<std::size_t>(
                std::clamp(static_cast<int>(std::lround(centre)), first, last) - first)] = 1.0;
            sum = 1.0;
        }
        // weights.size() is read before this pixel's weights are appended, so it is the index of
        // the first one.
        out[static_cast<std::size_t>(i)] = {first, last - first + 1, weights.size()};
        // Dividing by the sum makes the weights add up to 1, so even areas keep their brightness.
        for (double v : w)
            weights.push_back(static_cast<float>(v / sum));
    }
    return out;
}

TileResampler::TileResampler(const RectF& tile, const RectF& source, double scaleX, double scaleY,
                             int sourceWidth, int sourceHeight, int pageWidth, int pageHeight) {
    // Rounds outward so that partly covered page pixels belong to the tile: edges at 10.3 and 20.2
    // give columns 10 to 21, the end excluded.
    left_ = std::clamp(static_cast<int>(std::floor(tile.left)), 0, pageWidth);
    top_ = std::clamp(static_cast<int>(std::floor(tile.top)), 0, pageHeight);
    // left_ as the lower bound keeps the column count from going negative when the tile lies off
    // the page.
    const int right = std::clamp(static_cast<int>(std::ceil(tile.right)), left_, pageWidth);
    const int bottom = std::clamp(static_cast<int>(std::ceil(tile.bottom)), top_, pageHeight);
    if (!(source.width() > 0 && source.height() > 0) || sourceWidth < 1 || sourceHeight < 1)
        return;
    // Page pixels per scaled source pixel along each axis.
    const double px = tile.width() / source.width() / scaleX;
    const double py = tile.height() / source.height() / scaleY;
    // source is in unscaled pixels, hence the factor on its left edge. A tile 300 wide showing 600
    // source pixels at scaleX 0.5 gives px = 1, one page pixel per scaled pixel.
    columns_ = taps(left_, right - left_, tile.left, source.left * scaleX, px, sourceWidth,
                    columnWeights_);
    rows_ = taps(top_, bottom - top_, tile.top, source.top * scaleY, py, sourceHeight, rowWeights_);
    if (columns_.empty() || rows_.empty())
        return;
    // One range covers the taps of every column, so a source row can be fetched in a single
    // request.
    spanX0_ = columns_.front().first;
    spanX1_ = spanX0_;
    for (const Taps& t : columns_) {
        spanX0_ = std::min(spanX0_, t.first);
        spanX1_ = std::max(spanX1_, t.first + t.count);
    }
    // The ring needs a slot for each row of the tallest tap set; consecutive rows then never
    // collide within one output row.
    for (const Taps& t : rows_)
        ringSize_ = std::max(ringSize_, t.count);
}

SourceSpan TileResampler::span() const {
    if (columns_.empty() || rows_.empty())
        return {};
    const auto [y0, y1] = sourceRows(top(), bottom());
    return {spanX0_, spanX1_, y0, y1};
}

std::pair<int, int> TileResampler::sourceRows(int y0, int y1) const {
    y0 = std::max(y0, top());
    y1 = std::min(y1, bottom());
    if (y1 <= y0)
        return {0, 0};
    // Starts from a real row, so that the minimum and maximum are not pulled towards 0.
    int first = rows_[static_cast<std::size_t>(y0 - top_)].first;
    int last = first;
    for (int y = y0; y < y1; ++y) {
        const Taps& t = rows_[static_cast<std::size_t>(y - top_)];
        first = std::min(first, t.first);
        last = std::max(last, t.first + t.count);
    }
    return {first, last};
}

// Returns source row y filtered to the output width. The pointer holds until another row takes the
// same slot: with ringSize_ 6, row 10 replaces row 4.
const float* TileResampler::_filtered(RowSource& source, int y) {
    const std::size_t width = columns_.size();
    if (ring_.empty()) {
        ring_.assign(static_cast<std::size_t>(ringSize_) * width * 4, 0.0f);
        // -1 marks an unused slot; clamped taps never ask for a negative row.
        ringRow_.assign(static_cast<std::size_t>(ringSize_), -1);
    }
    const auto slot = static_cast<std::size_t>(y % ringSize_);
    float* out = ring_.data() + slot * width * 4;
    if (ringRow_[slot] == y)
        return out;
    ringRow_[slot] = y;

    const std::uint8_t* bytes = source.row(y, spanX0_, spanX1_);
    // Each source pixel as floats once, rather than once per tap that reaches it.
    thread_local std::vector<float> converted;
    const auto spanWidth = static_cast<std::size_t>(spanX1_ - spanX0_);
    converted.resize(spanWidth * 4);
    for (std::size_t i = 0; i < spanWidth * 4; ++i)
        converted[i] = bytes[i];
    for (std::size_t i = 0; i < width; ++i) {
        const Taps& t = columns_[i];
        const float* w = columnWeights_.data() + t.offset;
        // The converted row begins at column spanX0_, so the tap's absolute column is shifted by
        // it.
        const float* p = converted.data() + static_cast<std::size_t>(t.first - spanX0_) * 4;
        Pixel sum = {0, 0, 0, 0};
        for (int k = 0; k < t.count; ++k)
            sum += w[k] * load(p + 4 * k);
        store(out + 4 * i, sum);
    }
    return out;
}

void TileResampler::render(RowSource& source, int y0, int y1, std::uint8_t* out, std::size_t stride,
                           bool alpha) {
    y0 = std::max(y0, top());
    y1 = std::min(y1, bottom());
    const std::size_t width = columns_.size();
    std::vector<float> sum(width * 4);
    for (int y = y0; y < y1; ++y) {
        const Taps& t = rows_[static_cast<std::size_t>(y - top_)];
        const float* w = rowWeights_.data() + t.offset;
        std::fill(sum.begin(), sum.end(), 0.0f);
        // Neighbouring output rows share many source rows, which mostly come from the ring here
        // instead of being filtered again.
        for (int k = 0; k < t.count; ++k) {
            const float* line = _filtered(source, t.first + k);
            const float wk = w[k];
            for (std::size_t i = 0; i < width * 4; i += 4)
                store(&sum[i], load(&sum[i]) + wk * load(line + i));
        }
        // Counts from the clipped y0, so out receives the first row inside the tile even if the
        // caller asked for rows above it.
        std::uint8_t* dst = out + static_cast<std::size_t>(y - y0) * stride;
        for (std::size_t i = 0; i < width; ++i) {
            float c[4];
            for (int ch = 0; ch < 4; ++ch)
                c[ch] = std::clamp(sum[4 * i + ch], 0.0f, 255.0f);
            if (alpha) {
                // Premultiplied: no channel above alpha (the filter's lobes may overshoot).
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] = std::min(c[ch], c[3]);
            } else {
                c[3] = 255.0f;
            }
            // Adding 0.5 before truncation rounds to nearest; the clamp above limits this to
            // 255.5, which still fits a byte.
            for (int ch = 0; ch < 4; ++ch)
                dst[4 * i + ch] = static_cast<std::uint8_t>(c[ch] + 0.5f);
        }
    }
}

}  // namespace tilora
