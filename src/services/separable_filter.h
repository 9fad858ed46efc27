#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tilora {

// One axis of a separable filter: output pixel i is the sum over k < taps[i].count of
// weights[taps[i].offset + k] times source pixel taps[i].first + k. Pixels are four bytes (or four
// floats once filtered), every channel alike.
struct FilterAxis {
    struct Tap {
        int first = 0;
        int count = 0;
        std::size_t offset = 0;
    };
    std::vector<Tap> taps;
    std::vector<float> weights;

    // The most source pixels one output pixel reads.
    int widest() const;
    // Source pixels [first, last) that the output pixels [from, to) read.
    std::pair<int, int> reach(std::size_t from, std::size_t to) const;
};

// Filters one row across: `bytes` holds the source pixels of columns [firstColumn, lastColumn),
// which must cover every tap (see reach); `out` gets taps.size() filtered pixels.
void filterAcross(const FilterAxis& axis, const std::uint8_t* bytes, int firstColumn,
                  int lastColumn, float* out);

// sum += weight × row, over `floats` floats (a multiple of four).
void addWeighted(float* sum, const float* row, float weight, std::size_t floats);

// Rounds filtered pixels to bytes, clamped to 0…255. Premultiplied pictures (alpha) keep every
// colour at or below its alpha (filters with negative lobes overshoot); others get alpha 255.
void storePixels(const float* sum, std::size_t pixels, bool alpha, std::uint8_t* out);

}  // namespace tilora
