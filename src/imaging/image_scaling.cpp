/*
 * Resamples a picture one axis at a time: axisTaps() works out which source pixels feed each
 * output pixel and with what weights, and SeparableFilter applies the two sets of taps to the
 * rows. Each axis picks its method from its own sizes, so one call may average the width down and
 * enlarge the height. addTap() keeps the taps inside the picture and their weights summing to one.
 */
#include "imaging/image_scaling.h"

#include "imaging/separable_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace tilora {

namespace {

// Adds one output pixel from (source index, weight) pairs, indices clamped to the picture (the
// edge repeats) and the weights normalised, so that a flat picture stays flat to the last bit.
void addTap(FilterAxis& axis, const std::vector<std::pair<int, double>>& parts, int sourceSize) {
    int lo = sourceSize;
    int hi = -1;
    double total = 0;
    for (const auto& [index, weight] : parts) {
        const int at = std::clamp(index, 0, sourceSize - 1);
        lo = std::min(lo, at);
        hi = std::max(hi, at);
        total += weight;
    }
    // The offset is the array's size before it grows below, so each tap's weights follow those of
    // the tap before.
    const FilterAxis::Tap tap{lo, hi - lo + 1, axis.weights.size()};
    axis.weights.resize(axis.weights.size() + static_cast<std::size_t>(tap.count), 0.0f);
    for (const auto& [index, weight] : parts) {
        const int at = std::clamp(index, 0, sourceSize - 1);
        // Added, not assigned, because clamped indices can coincide: at the left edge -1, 0, 1, 2
        // become 0, 0, 1, 2, and pixel 0 takes the first two weights.
        axis.weights[tap.offset + static_cast<std::size_t>(at - lo)] +=
            static_cast<float>(weight / total);
    }
    axis.taps.push_back(tap);
}

// Catmull-Rom weights for a sample at fraction t between the 2nd and 3rd of four neighbours.
std::array<double, 4> catmullRom(double t) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    return {0.5 * (-t3 + 2 * t2 - t), 0.5 * (3 * t3 - 5 * t2 + 2), 0.5 * (-3 * t3 + 4 * t2 + t),
            0.5 * (t3 - t2)};
}

FilterAxis axisTaps(int from, int to) {
    FilterAxis axis;
    axis.taps.reserve(static_cast<std::size_t>(to));
    std::vector<std::pair<int, double>> parts;
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        parts.clear();
        if (from > to) {
            // The source interval [a, b) this pixel covers, each source pixel by its overlap.
            const double a = i * step;
            const double b = (i + 1) * step;
            // From 5 pixels to 2 the step is 2.5: the first output pixel covers sources 0, 1 and 2
            // by 1, 1 and 0.5, normalised to 0.4, 0.4 and 0.2. The limit stops a rounded-up b from
            // reaching past the last pixel.
            const int last = std::min(from, static_cast<int>(std::ceil(b)));
            for (int j = static_cast<int>(std::floor(a)); j < last; ++j) {
                const double overlap = std::min<double>(j + 1, b) - std::max<double>(j, a);
                if (overlap > 1e-9)
                    parts.emplace_back(j, overlap);
            }
        } else if (from == to) {
            parts.emplace_back(i, 1.0);
        } else {
            // Pixel centres lie at half positions. From 2 pixels to 4, output 0 falls at -0.25, so
            // base is -1, the fraction 0.75, and neighbours -2 to 1 are clamped by addTap().
            const double at = (i + 0.5) * step - 0.5;
            const double base = std::floor(at);
            const std::array<double, 4> w = catmullRom(at - base);
            for (int k = 0; k < 4; ++k)
                parts.emplace_back(static_cast<int>(base) - 1 + k, w[static_cast<std::size_t>(k)]);
        }
        addTap(axis, parts, from);
    }
    return axis;
}

}  // namespace

QImage scaledImage(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty() || size == image.size())
        return image;
    // Premultiplied alpha keeps the colour of transparent pixels from bleeding into their
    // neighbours.
    const QImage source = image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (source.isNull())
        throw std::bad_alloc();
    const int w = source.width();
    const int h = source.height();
    QImage result(size, source.format());
    if (result.isNull())
        throw std::bad_alloc();

    SeparableFilter filter(axisTaps(w, size.width()), axisTaps(h, size.height()));
    const int x0 = filter.columns().first;
    filter.render([&source, x0](int y) { return source.constScanLine(y) + 4 * x0; }, 0,
                  size.height(), result.bits(), static_cast<std::size_t>(result.bytesPerLine()),
                  source.format() == QImage::Format_ARGB32_Premultiplied);
    return result;
}

}  // namespace tilora
