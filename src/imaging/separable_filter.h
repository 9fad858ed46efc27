#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Both passes of a separable filter over a picture handed out a row at a time. Output rows go out
// from the top down; only the source rows the current one reads are kept, filtered across, in a
// ring indexed by source row (the rows one output row reads are consecutive and move down).
class SeparableFilter {
  public:
    SeparableFilter() = default;
    SeparableFilter(FilterAxis across, FilterAxis down);

    const FilterAxis& across() const { return across_; }
    const FilterAxis& down() const { return down_; }
    // The source columns [first, last) that any output pixel reads.
    std::pair<int, int> columns() const { return {firstColumn_, lastColumn_}; }

    // Source row y's pixels of columns() (4 bytes each), valid until the next call.
    using Rows = std::function<const std::uint8_t*(int y)>;
    // Output rows [y0, y1) into out, `stride` bytes a row; alpha: premultiplied ARGB, kept so.
    void render(const Rows& rows, int y0, int y1, std::uint8_t* out, std::size_t stride,
                bool alpha);

  private:
    const float* _filtered(const Rows& rows, int y);

    FilterAxis across_;
    FilterAxis down_;
    int firstColumn_ = 0;
    int lastColumn_ = 0;
    int ringSize_ = 1;
    std::vector<float> ring_;  // taken on the first render
    std::vector<int> ringRow_;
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
