#include "layout/fit_layout_generator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "layout/fit_regions.h"
#include "layout/fit_tree_search.h"
#include "layout/layout_generator.h"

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
// Where no search reaches the goal, this many of the closest walk on, each this over the square of
// the photos moves further (940 for 40 photos, 2400 for 25), but at most kLongerMaxMoves (a move
// costs less with fewer photos, but small sets that miss the goal are mostly beyond reach).
constexpr int kLongerWalks = 4;
constexpr double kLongerWork = 1.5e6;
constexpr double kLongerMaxMoves = 2400;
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

// The seed of further search k: the search's number mixed into the seed (SplitMix64's finaliser),
// so neighbouring seeds and numbers give unrelated streams.
std::uint64_t streamSeed(std::uint64_t seed, int k) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(k);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

using Abandoned = std::function<bool()>;

// Runs jobs 0 .. count - 1 on up to `threads` threads (this one among them), each job once, in
// the order of their numbers as threads come free. A job returns whether it reached the goal;
// the lowest number that did is returned (count where none did). Jobs numbered above one that
// reached it are skipped, or abandoned where they ask (their results are then of no use), so
// every job below the returned number has run to its end, whatever the timing of the threads.
int sideBySide(int count, int threads, const std::function<bool(int, const Abandoned&)>& job) {
    std::atomic<int> next{0};
    std::atomic<int> firstReached{count};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        try {
            for (int k = next++; k < count && k <= firstReached.load(); k = next++) {
                const Abandoned abandoned = [&firstReached, k] {
                    return firstReached.load(std::memory_order_relaxed) < k;
                };
                if (job(k, abandoned)) {
                    int known = firstReached.load();
                    while (k < known && !firstReached.compare_exchange_weak(known, k)) {
                    }
                }
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
            firstReached = -1;  // the others stop as soon as they ask
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(threads, count); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the others do the rest
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
    return firstReached.load();
}

// A layout that needs no further search.
bool good(const Outcome& outcome) {
    return outcome.reached && outcome.withinCropLimit();
}

// The threads the searches run on: as asked, or where 0 is asked, as many as the machine has.
int threadCount(int wanted) {
    if (wanted > 0)
        return wanted;
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

FitLayoutGenerator::Page FitLayoutGenerator::pageOf(const PaperFormat& format,
                                                    const BorderClassRegistry& registry) {
    const double width = registry.defaultClass().width;
    return Page{format.widthMm(), format.heightMm(), width, width};
}

LayoutNodePtr FitLayoutGenerator::generate(const std::vector<PhotoPtr>& photos, const Page& page,
                                           double targetDpi, std::uint64_t seed) {
    return generate(photos, page, targetDpi, seed, 0);
}

LayoutNodePtr FitLayoutGenerator::generate(const std::vector<PhotoPtr>& photos, const Page& page,
                                           double targetDpi, std::uint64_t seed,
                                           int threadsWanted) {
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

    const int n = static_cast<int>(photos.size());
    // A fixed amount of work (never a clock), so a seed always gives the same layout: about
    // 20 ms for 40 photos, and bounded for libraries of hundreds (merging costs n² per
    // candidate, an annealing step n).
    const double nn = static_cast<double>(n);
    const int candidates =
        static_cast<int>(std::clamp(std::min(16000 / nn, 8e6 / (nn * nn)), 4.0, 200.0));
    const int iterations =
        static_cast<int>(std::min(std::clamp(75 * nn, 750.0, 3000.0), std::max(1.2e6 / nn, 600.0)));
    // A tree that cannot give every tile the target may be one of few: further searches, each
    // from its own random numbers, look for one that can. Which candidates the merging starts
    // from matters more than a long annealing, so they merge half as many candidates as the first
    // and anneal a quarter as long. A search costs about n^1.5; up to 16 for fewer photos. Where
    // the photos lack the pixels for the target anyway, one search does.
    const int attempts =
        !reachable || n > kRetryMaxPhotos
            ? 1
            : std::clamp(static_cast<int>(kAttemptWork / std::pow(nn, 1.5)) - 1, 2, 16);
    // Trees near each search's fitted one, for one that fits at a higher resolution: a move
    // refits the regions above what it changed (some 15 microseconds for 40 photos), 800 moves
    // in all for 40 photos, more for fewer.
    const int walk = static_cast<int>(std::clamp(kWalkWork / (nn * attempts), 50.0, 1000.0));

    // The searches are independent and run side by side. The first that reaches the target (no
    // tile cut by too much) in the order of their numbers wins, or where none does, the best of
    // all by Outcome::betterThan, the earlier on a tie: the same as one after the other, whichever
    // thread finishes first. The work of each is fixed by the seed and its number, never by the
    // threads, so any number of them gives the same layout.
    struct Attempt {
        std::unique_ptr<Search> search;
        Outcome outcome;
    };
    std::vector<Attempt> results(static_cast<std::size_t>(attempts));
    const int threads = threadCount(threadsWanted);
    const int firstReached = sideBySide(attempts, threads, [&](int k, const Abandoned& abandoned) {
        const bool first = k == 0;
        // The first search keeps the seed's own random numbers; the others get streams of their
        // own, so no search depends on how far another has drawn.
        Random random(first ? seed : streamSeed(seed, k));
        // Where the photos lack the pixels for the target, evening out their resolution is not
        // worth the cropping the fitting costs.
        auto search = std::make_unique<Search>(items, width, height, gap, goal, shortfall,
                                               reachable && n <= kFitMaxPhotos);
        search->setAbandoned(abandoned);
        search->construct(random, first ? candidates : std::max(candidates / 2, 4));
        search->anneal(random, first ? iterations : iterations / 4);
        search->polish();
        Attempt& result = results[static_cast<std::size_t>(k)];
        result.outcome = search->settle(random, walk);
        search->setAbandoned(nullptr);  // the question ends with this round
        result.search = std::move(search);
        return good(result.outcome);
    });
    if (firstReached < attempts)
        return results[static_cast<std::size_t>(firstReached)].search->emit(photos);

    // None reached the target: the closest few walk on, each much further, in the order of how
    // close they came; again the first of them that reaches the target wins. (Spread over the
    // cores, the further searches and these walks take some 40 ms of wall time for 40 photos on
    // two, where one alone takes some 60.)
    std::vector<std::size_t> order(results.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return results[a].outcome.betterThan(results[b].outcome);
    });
    const int longer = attempts > 1 ? std::min(kLongerWalks, attempts) : 0;
    const int longerMoves = static_cast<int>(std::min(kLongerWork / (nn * nn), kLongerMaxMoves));
    const int firstLonger = sideBySide(longer, threads, [&](int j, const Abandoned& abandoned) {
        Attempt& result = results[order[static_cast<std::size_t>(j)]];
        Random random(streamSeed(seed, attempts + j));
        result.search->setAbandoned(abandoned);
        result.outcome = result.search->walk(random, longerMoves);
        result.search->setAbandoned(nullptr);
        return good(result.outcome);
    });
    if (firstLonger < longer)
        return results[order[static_cast<std::size_t>(firstLonger)]].search->emit(photos);
    std::size_t best = 0;
    for (std::size_t k = 1; k < results.size(); ++k) {
        if (results[k].outcome.betterThan(results[best].outcome))
            best = k;
    }
    return results[best].search->emit(photos);
}

}  // namespace tilora
