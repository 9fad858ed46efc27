/*
 * Builds a random binary tree by cutting a shuffled list of photos in two until single photos
 * remain. generate shuffles a copy, leaving the caller's list in its order, and build recurses
 * over index ranges of that copy, drawing each cut and direction from the same random engine.
 */
#include "layout/layout_generator.h"
#include "models/document_id.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace tilora {

namespace {

LayoutNodePtr build(const std::vector<PhotoPtr>& photos, std::size_t begin, std::size_t end,
                    LayoutGenerator::Random& random) {
    // Needs end > begin: for an empty range n - 1 would wrap around.
    const std::size_t n = end - begin;
    if (n == 1)
        return std::make_shared<TileNode>(LayoutGenerator::_newId(), photos[begin]);
    std::uniform_int_distribution<std::size_t> split(1, n - 1);
    const std::size_t k = split(random);
    const bool horizontal = std::bernoulli_distribution(0.5)(random);
    // Both calls draw from random, so their fixed order is what lets a seed repeat the same
    // arrangement.
    auto first = build(photos, begin, begin + k, random);
    auto second = build(photos, begin + k, end, random);
    // With n = 5 and k = 2 the flexes are 2 and 3, so each half's length follows its number of
    // photos.
    return std::make_shared<LinearNode>(
        horizontal ? Axis::horizontal : Axis::vertical,
        std::vector<LayoutNodePtr>{std::move(first), std::move(second)},
        std::vector<double>{static_cast<double>(k), static_cast<double>(n - k)},
        std::vector<std::string>{"default"});
}

}  // namespace

std::string LayoutGenerator::_newId() {
    return newDocumentId('g');
}

LayoutNodePtr LayoutGenerator::generate(const std::vector<PhotoPtr>& photos) {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    Random random(seed);
    return generate(photos, random);
}

LayoutNodePtr LayoutGenerator::generate(const std::vector<PhotoPtr>& photos, Random& random) {
    // build cannot take an empty range, so no photos means one tile without a photo.
    if (photos.empty())
        return std::make_shared<TileNode>(_newId());
    std::vector<PhotoPtr> shuffled = photos;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    return build(shuffled, 0, shuffled.size(), random);
}

}  // namespace tilora
