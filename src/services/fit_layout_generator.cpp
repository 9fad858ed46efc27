#include "services/fit_layout_generator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "services/fit_regions.h"
#include "services/fit_tree_search.h"
#include "services/layout_generator.h"

namespace tilora {

using namespace fit;

namespace {

// A tile below the resolution goal costs more than cropping in the search's score; when the
// photos cannot reach the target anyway, evening out their resolution is worth less than cutting
// them.
constexpr double kShortfall = 10.0;
constexpr double kShortfallBelowTarget = 1.0;
// Areas follow the pixels damped (four times the pixels asks for twice the area), unless a photo's
// pixels cannot fill that much at the goal.
constexpr double kSizeExponent = 0.5;
// The fitting's polygons grow with the photos: beyond this many it is left out.
constexpr int kFitMaxPhotos = 200;
// The moves of the walks over trees near the fitted ones, times the photos.
constexpr double kWalkWork = 32000;
// The further searches where a tree misses the goal: this over the photos to the power 1.5, less
// one (two for 40 photos, seven for 25).
constexpr double kAttemptWork = 1000;
// Up to this many photos, a tree that misses the goal is searched again from other candidates.
constexpr int kRetryMaxPhotos = 60;

// The target, or when the photos together have fewer pixels than the page needs for it, the
// resolution they can give the page: every tile then gets its fair part.
double goalDpi(const std::vector<Item>& items, const FitLayoutGenerator::Page& page,
               double targetDpi) {
    if (!(targetDpi > 0) || !std::isfinite(targetDpi))
        return 0;
    double pixels = 0;
    for (const Item& item : items)
        pixels += item.pixelWidth * item.pixelHeight;
    const double pageSquareInches = page.widthMm * page.heightMm / (kMmPerInch * kMmPerInch);
    if (!(pixels > 0) || !(pageSquareInches > 0))
        return 0;
    return kGoalMargin * std::min(targetDpi, std::sqrt(pixels / pageSquareInches));
}

// Each tile's target area: the room left between the gaps shared by the damped pixel counts, but
// never more than a photo's pixels fill at the goal (water filling); when even the caps together
// fall short of the room, the caps themselves.
void setTargets(std::vector<Item>& items, double contentArea, double gap, double goal) {
    double known = 0;
    int count = 0;
    std::vector<double> share(items.size(), 0.0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        if (item.pixelWidth > 0) {
            share[i] = std::pow(item.pixelWidth * item.pixelHeight, kSizeExponent);
            known += share[i];
            ++count;
        }
        if (goal > 0 && item.pixelWidth > 0) {
            item.cap =
                item.pixelWidth * item.pixelHeight * (kMmPerInch / goal) * (kMmPerInch / goal);
        }
    }
    for (double& s : share) {
        if (!(s > 0))
            s = count > 0 ? known / count : 1;  // a photo of unknown size asks for an average area
    }

    std::vector<double> caps(items.size());
    double room = contentArea;
    for (int round = 0; round < 2; ++round) {
        double capSum = 0;
        for (const Item& item : items)
            capSum += item.cap;
        // Where the pixels barely suffice the caps come down alike, so every tile keeps some of
        // the slack for the misfits of the tree.
        const double slack = capSum > room ? std::sqrt(room / capSum) : 1;
        for (std::size_t i = 0; i < items.size(); ++i)
            caps[i] = items[i].cap * slack;
        if (capSum <= room) {
            for (Item& item : items)
                item.target = item.cap;
        } else {
            // The factor c with sum(min(cap, c * share)) == room, by bisection.
            double low = 0;
            double high = 1;
            const auto filled = [&](double c) {
                double sum = 0;
                for (std::size_t i = 0; i < items.size(); ++i)
                    sum += std::min(caps[i], c * share[i]);
                return sum;
            };
            while (filled(high) < room && high < 1e300)
                high *= 2;
            for (int step = 0; step < 60; ++step) {
                const double mid = (low + high) / 2;
                (filled(mid) < room ? low : high) = mid;
            }
            for (std::size_t i = 0; i < items.size(); ++i)
                items[i].target = std::max(std::min(caps[i], high * share[i]), kMinLength);
        }
        // Every tile borders on about half a gap along its sides.
        double gaps = 0;
        for (const Item& item : items) {
            gaps += gap *
                    (std::sqrt(item.target * item.aspect) + std::sqrt(item.target / item.aspect)) /
                    2;
        }
        room = std::max(contentArea - gaps, contentArea / 2);
    }
    for (Item& item : items)
        item.logTarget = std::log(item.target);
}

}  // namespace

FitLayoutGenerator::Page FitLayoutGenerator::pageOf(const PaperFormat& format,
                                                    const BorderClassRegistry& registry) {
    const double width = registry.defaultClass().width;
    return Page{format.widthMm(), format.heightMm(), width, width};
}

LayoutNodePtr FitLayoutGenerator::generate(const std::vector<PhotoPtr>& photos, const Page& page,
                                           double targetDpi, std::uint64_t seed) {
    if (photos.empty())
        return std::make_shared<TileNode>(LayoutGenerator::_newId());
    if (photos.size() == 1)
        return std::make_shared<TileNode>(LayoutGenerator::_newId(), photos.front());

    // The content area as the geometry computes it; a page without room still gets a tree of the
    // right kind, its shape then arbitrary.
    const double width = std::max(page.widthMm - 2 * page.frameMm, kMinLength);
    const double height = std::max(page.heightMm - 2 * page.frameMm, kMinLength);
    const double gap = std::max(page.gapMm, 0.0);
    std::vector<Item> items = itemsOf(photos);
    const double goal = goalDpi(items, page, targetDpi);
    setTargets(items, width * height, gap, goal);
    const bool reachable = goal >= kGoalMargin * targetDpi;
    const double shortfall = reachable ? kShortfall : kShortfallBelowTarget;

    Random random(seed);
    const int n = static_cast<int>(photos.size());
    // A fixed amount of work (never a clock), so a seed always gives the same layout: about
    // 20 ms for 40 photos, and bounded for libraries of hundreds (merging costs n² per
    // candidate, an annealing step n).
    const double nn = static_cast<double>(n);
    const int candidates =
        static_cast<int>(std::clamp(std::min(16000 / nn, 8e6 / (nn * nn)), 4.0, 200.0));
    const int iterations =
        static_cast<int>(std::min(std::clamp(75 * nn, 750.0, 3000.0), std::max(1.2e6 / nn, 600.0)));
    // A tree that cannot give every tile the target may be one of few: further searches, from
    // where the random numbers have got to, look for one that can. Which candidates the merging
    // starts from matters more than a long annealing, so they merge half as many candidates as the
    // first and anneal a quarter as long. A search costs about n^1.5 (two of them, with the walks
    // below, some 35 ms for 40 photos where none reaches the target); up to 16 for fewer photos.
    // Where the photos lack the pixels for the target anyway, one search does.
    const int attempts =
        !reachable || n > kRetryMaxPhotos
            ? 1
            : std::clamp(static_cast<int>(kAttemptWork / std::pow(nn, 1.5)) - 1, 2, 16);
    // Trees near each search's fitted one, for one that fits at a higher resolution: a move
    // refits the regions above what it changed (some 15 microseconds for 40 photos), 800 moves
    // in all for 40 photos, more for fewer.
    const int walk = static_cast<int>(std::clamp(kWalkWork / (nn * attempts), 50.0, 1000.0));
    std::unique_ptr<Search> best;
    Outcome bestOutcome;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const bool first = attempt == 0;
        // Where the photos lack the pixels for the target, evening out their resolution is not
        // worth the cropping the fitting costs.
        auto search = std::make_unique<Search>(items, width, height, gap, goal, shortfall,
                                               reachable && n <= kFitMaxPhotos);
        search->construct(random, first ? candidates : std::max(candidates / 2, 4));
        search->anneal(random, first ? iterations : iterations / 4);
        search->polish();
        const Outcome outcome = search->settle(random, walk);
        if (!best || outcome.betterThan(bestOutcome)) {
            best = std::move(search);
            bestOutcome = outcome;
        }
        if (bestOutcome.reached)
            break;
    }
    return best->emit(photos);
}

}  // namespace tilora
