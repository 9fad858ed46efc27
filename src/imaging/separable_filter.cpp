/*
 * Resamples rows of four-byte pixels with separate horizontal and vertical weights. For each
 * output row, render gets the source rows its vertical tap needs from _filtered, which runs
 * filterAcross on them and keeps the float results in a ring; addWeighted sums them and
 * storePixels clamps and rounds to bytes. The ring outlives a call, so bands rendered from top to
 * bottom can reuse rows, and two threads must not share one filter object.
 */
#include "imaging/separable_filter.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tilora {

namespace {

// Four colour channels at once; compilers turn this into one vector register.
typedef float Pixel __attribute__((vector_size(16)));

// Copied rather than read through a cast pointer, because the floats need not be 16-byte aligned.
Pixel load(const float* p) {
    Pixel v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, Pixel v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

int FilterAxis::widest() const {
    int most = 0;
    for (const Tap& t : taps)
        most = std::max(most, t.count);
    return most;
}

// The half-open range of source positions the taps touch: taps starting at 3 and 5 with count 4
// each give {3, 9}. An empty range gives {0, 0}.
std::pair<int, int> FilterAxis::reach(std::size_t from, std::size_t to) const {
    to = std::min(to, taps.size());
    if (to <= from)
        return {0, 0};
    int first = taps[from].first;
    int last = first;
    for (std::size_t i = from; i < to; ++i) {
        first = std::min(first, taps[i].first);
        last = std::max(last, taps[i].first + taps[i].count);
    }
    return {first, last};
}

SeparableFilter::SeparableFilter(FilterAxis across, FilterAxis down)
    : across_(std::move(across)), down_(std::move(down)) {
    // Asks the member, since the parameter has been moved from.
    std::tie(firstColumn_, lastColumn_) = across_.reach(0, across_.taps.size());
    ringSize_ = std::max(1, down_.widest());
}

const float* SeparableFilter::_filtered(const Rows& rows, int y) {
    const std::size_t floats = across_.taps.size() * 4;
    if (ring_.empty()) {
        ring_.assign(static_cast<std::size_t>(ringSize_) * floats, 0.0f);
        ringRow_.assign(static_cast<std::size_t>(ringSize_), -1);
    }
    // Up to ringSize_ consecutive rows fall into different slots: with 4 slots, rows 6 to 9 use 2,
    // 3, 0 and 1, and row 10 then replaces row 6. y must not be negative; -1 marks an empty slot.
    const auto slot = static_cast<std::size_t>(y % ringSize_);
    float* out = ring_.data() + slot * floats;
    if (ringRow_[slot] != y) {
        ringRow_[slot] = y;
        // rows(y) must point at the pixel of firstColumn_, not at column 0.
        filterAcross(across_, rows(y), firstColumn_, lastColumn_, out);
    }
    return out;
}

void SeparableFilter::render(const Rows& rows, int y0, int y1, std::uint8_t* out,
                             std::size_t stride, bool alpha) {
    const std::size_t width = across_.taps.size();
    std::vector<float> sum(width * 4);
    for (int y = y0; y < y1; ++y) {
        const FilterAxis::Tap& t = down_.taps[static_cast<std::size_t>(y)];
        const float* w = down_.weights.data() + t.offset;
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int k = 0; k < t.count; ++k)
            addWeighted(sum.data(), _filtered(rows, t.first + k), w[k], sum.size());
        storePixels(sum.data(), width, alpha, out + static_cast<std::size_t>(y - y0) * stride);
    }
}

void filterAcross(const FilterAxis& axis, const std::uint8_t* bytes, int firstColumn,
                  int lastColumn, float* out) {
    // Each source pixel as floats once, rather than once per tap that reaches it.
    thread_local std::vector<float> converted;
    const auto pixels = static_cast<std::size_t>(std::max(0, lastColumn - firstColumn));
    converted.resize(pixels * 4);
    float* to = converted.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= pixels; i += 4) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * i));
        const __m128i lo = _mm_unpacklo_epi8(b, zero);
        const __m128i hi = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_ps(to + 4 * i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(to + 4 * i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(to + 4 * i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(to + 4 * i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
#endif
    // Takes what is left, with i turned from a pixel into a byte index: of 10 pixels the SSE2 loop
    // converts 8, leaving bytes 32 to 39.
    for (i *= 4; i < pixels * 4; ++i)
        to[i] = bytes[i];
    for (const FilterAxis::Tap& t : axis.taps) {
        const float* w = axis.weights.data() + t.offset;
        const float* p = converted.data() + static_cast<std::size_t>(t.first - firstColumn) * 4;
        Pixel sum = {0, 0, 0, 0};
        for (int k = 0; k < t.count; ++k)
            sum += w[k] * load(p + 4 * k);
        store(out, sum);
        out += 4;
    }
}

void addWeighted(float* sum, const float* row, float weight, std::size_t floats) {
    for (std::size_t i = 0; i < floats; i += 4)
        store(sum + i, load(sum + i) + weight * load(row + i));
}

void storePixels(const float* sum, std::size_t pixels, bool alpha, std::uint8_t* out) {
    const Pixel zero = {0, 0, 0, 0};
    const Pixel top = {255, 255, 255, 255};
    for (std::size_t i = 0; i < pixels; ++i) {
        Pixel c = load(sum + 4 * i);
        // Clamped before alpha serves as a limit below, so that limit itself lies within 0 to 255.
        c = c < zero ? zero : c;
        c = c > top ? top : c;
        // Premultiplied: no colour above alpha (filters with negative lobes overshoot).
        if (alpha) {
            const Pixel limit = {c[3], c[3], c[3], c[3]};
            // A colour of 130 with an alpha of 128 becomes 128.
            c = c > limit ? limit : c;
        } else {
            c[3] = 255.0f;
        }
#if defined(__SSE2__)
        // Rounded to the nearest byte and packed.
        const __m128i ints = _mm_cvtps_epi32(_mm_loadu_ps(reinterpret_cast<const float*>(&c)));
        // Narrowed from 32 to 16 to 8 bits, which leaves the pixel in the lowest four bytes.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(ints, ints), ints);
        const int word = _mm_cvtsi128_si32(packed);
        std::memcpy(out + 4 * i, &word, 4);
#else
        for (int ch = 0; ch < 4; ++ch)
            out[4 * i + ch] = static_cast<std::uint8_t>(c[ch] + 0.5f);
#endif
    }
}

}  // namespace tilora
