/*
 * Works out once, in the constructor, which source pixels feed each page pixel of a tile and with
 * what weights, then leaves the summing to SeparableFilter. taps() builds one such table per axis,
 * and the table's length also serves as the tile's size in right() and bottom(). span() and
 * sourceRows() read the same tables that render() filters with. Callers speak in page rows, while
 * the filter counts its rows from 0 at top_, hence the subtractions below.
 */
#include "imaging/tile_resampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tilora {

namespace {

constexpr double kLobes = 3.0;

double lanczos3(double x) {
    x = std::abs(x);
    // At x = 0 the quotient below would be 0 / 0; its limit there is 1.
    if (x < 1e-9)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double px = M_PI * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

}  // namespace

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

FilterAxis TileResampler::taps(int outFirst, int outCount, double tileStart, double sourceStart,
                               double pagePerSource, int sourceSize) {
    // Output pixel i's centre in the scaled source's pixel indices (pixel k spans [k, k + 1)).
    const double sourcePerPage = 1.0 / pagePerSource;
    const double fold = std::min(1.0, pagePerSource);  // widens the filter when reducing
    const double support = kLobes / fold;
    FilterAxis out;
    out.taps.resize(static_cast<std::size_t>(std::max(0, outCount)));
    std::vector<double> w;
    for (int i = 0; i < outCount; ++i) {
        // Halving, with tileStart, sourceStart and outFirst all 0: sourcePerPage is 2, so page
        // pixel 0 has its centre at 0.5, midway between source pixels 0 and 1. Support is 3 / 0.5
        // = 6, giving lo -5 and hi 6; in a large enough picture taps 0 to 6 are stored, and tap 0
        // collects the weights of -5 to 0.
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
        // The negated test also catches a NaN sum. Dividing by such a sum would spoil the weights,
        // so the nearest source pixel gets the whole weight.
        if (!(std::abs(sum) > 1e-12)) {
            std::fill(w.begin(), w.end(), 0.0);
            w[static_cast<std::size_t>(
                std::clamp(static_cast<int>(std::lround(centre)), first, last) - first)] = 1.0;
            sum = 1.0;
        }
        out.taps[static_cast<std::size_t>(i)] = {first, last - first + 1, out.weights.size()};
        for (double v : w)
            out.weights.push_back(static_cast<float>(v / sum));
    }
    return out;
}

TileResampler::TileResampler(const RectF& tile, const RectF& source, double scaleX, double scaleY,
                             int sourceWidth, int sourceHeight, int pageWidth, int pageHeight) {
    left_ = std::clamp(static_cast<int>(std::floor(tile.left)), 0, pageWidth);
    top_ = std::clamp(static_cast<int>(std::floor(tile.top)), 0, pageHeight);
    const int right = std::clamp(static_cast<int>(std::ceil(tile.right)), left_, pageWidth);
    const int bottom = std::clamp(static_cast<int>(std::ceil(tile.bottom)), top_, pageHeight);
    // Returning here leaves the filter without taps: right() equals left(), bottom() equals top()
    // and span() is empty. A NaN size ends here too.
    if (!(source.width() > 0 && source.height() > 0) || sourceWidth < 1 || sourceHeight < 1)
        return;
    // Page pixels per scaled source pixel along each axis.
    const double px = tile.width() / source.width() / scaleX;
    const double py = tile.height() / source.height() / scaleY;
    filter_ = SeparableFilter(
        taps(left_, right - left_, tile.left, source.left * scaleX, px, sourceWidth),
        taps(top_, bottom - top_, tile.top, source.top * scaleY, py, sourceHeight));
}

SourceSpan TileResampler::span() const {
    if (filter_.across().taps.empty() || filter_.down().taps.empty())
        return {};
    const auto [x0, x1] = filter_.columns();
    const auto [y0, y1] = sourceRows(top(), bottom());
    return {x0, x1, y0, y1};
}

std::pair<int, int> TileResampler::sourceRows(int y0, int y1) const {
    // Clamped first, since a row above top_ would turn into a huge index in the unsigned casts.
    y0 = std::max(y0, top());
    y1 = std::min(y1, bottom());
    if (y1 <= y0)
        return {0, 0};
    return filter_.down().reach(static_cast<std::size_t>(y0 - top_),
                                static_cast<std::size_t>(y1 - top_));
}

void TileResampler::render(RowSource& source, int y0, int y1, std::uint8_t* out, std::size_t stride,
                           bool alpha) {
    y0 = std::max(y0, top());
    y1 = std::min(y1, bottom());
    const auto [x0, x1] = filter_.columns();
    filter_.render([&source, x0 = x0, x1 = x1](int y) { return source.row(y, x0, x1); }, y0 - top_,
                   y1 - top_, out, stride, alpha);
}

}  // namespace tilora
