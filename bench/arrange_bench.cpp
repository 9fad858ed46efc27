// The "Arrange" layout against the random layout over 20 photo sets of 4 to 40 photos that mix
// 3:2, 2:3, 4:3, 3:4, 1:1 and 3:1 photos, on A4, A3 landscape and a square page, at 300 DPI.
//
// Per set: mean and worst cropFraction of both layouts (measured through the layout geometry, as
// `tilora-cli info` reports it), the lowest tile resolution as a share of the target, whether the
// photos have the pixels for the page at the target (then every tile must reach it), and the time
// the arrangement takes. A summary over several seeds per set follows.
//
// A layout that misses the target where the photos have the pixels is either provably infeasible
// or a shortfall of the generator. The proof: with a gap g between tiles, every tile grown by g
// covers the content area grown by g exactly, so the tiles can be no larger in total than
// sum (w_i + g)(h_i + g) = (W + g)(H + g) - n g² allows; a tile at the target is at most its
// photo's pixels at the target wide and high (cropping only makes it smaller). Where the photos at
// the target grown by g fall short of the content area grown by g, no layout reaches the target.
// For sets of up to a dozen photos every tree of rows and columns is tried besides, with no tile
// cut by more than a quarter (FitLayoutGenerator::someTreeReaches; a dozen photos take a second or
// two), which proves some sets infeasible that the area bound allows.
//
// Usage: bench_arrange [SEEDS]   (default 5 seeds per set for the summary; BENCH_VERBOSE=1 lists
// every layout that misses the target although the photos have the pixels, and the verdicts of
// trying every tree; BENCH_SIZES=1 lists each set's photos at the target in millimetres and their
// pixels, before the set's line; BENCH_SET=k runs set k alone; BENCH_THREADS=t searches on t
// threads instead of as many as the machine has). The 40 photos at px 1 are timed on one thread
// as well, as the peer.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "layout/fit_layout_generator.h"
#include "layout/layout_generator.h"
#include "layout/layout_geometry.h"
#include "layout/resolution_advisor.h"
#include "models/border_class.h"
#include "models/paper_format.h"

using namespace tilora;

namespace {

constexpr double kTargetDpi = 300;

// The process's processor time in milliseconds, the threads of the searches included: on a busy
// machine the wall clock measures the other processes as well.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct PhotoSet {
    std::string pageName;
    PaperFormat format;
    std::vector<PhotoPtr> photos;
    double pageToPhotoPixels = 0;  // page pixels at the target over all photo pixels
};

// How much more the photos at the target cover than the page needs (see the top of the file): below
// zero no layout can give every tile the target.
double areaSlack(const PhotoSet& set, double gap) {
    const double width = set.format.widthMm() - 2 * gap;
    const double height = set.format.heightMm() - 2 * gap;
    double covered = 0;
    for (const auto& photo : set.photos) {
        const double w = static_cast<double>(photo->pixelWidth) / kTargetDpi * 25.4;
        const double h = static_cast<double>(photo->pixelHeight) / kTargetDpi * 25.4;
        covered += (w + gap) * (h + gap);
    }
    return covered / ((width + gap) * (height + gap)) - 1;
}

struct Figures {
    double meanCrop = 0;
    double maxCrop = 0;
    double minDpiShare = 0;  // lowest tile DPI / target
};

Figures measure(const LayoutNodePtr& layout, const PaperFormat& format,
                const BorderClassRegistry& registry) {
    Figures f;
    f.minDpiShare = std::numeric_limits<double>::infinity();
    const auto rects =
        LayoutGeometry::computeTileRects(layout, format.widthMm(), format.heightMm(), registry);
    for (const auto& [tile, rect] : rects) {
        const double crop =
            ResolutionAdvisor::cropFraction(*tile->photo, rect.width(), rect.height());
        f.meanCrop += crop;
        f.maxCrop = std::max(f.maxCrop, crop);
        f.minDpiShare = std::min(
            f.minDpiShare,
            ResolutionAdvisor::achievedDpi(*tile->photo, rect.width(), rect.height()) / kTargetDpi);
    }
    f.meanCrop /= static_cast<double>(rects.size());
    return f;
}

std::vector<PhotoSet> photoSets() {
    const PaperFormat a4 = PaperFormatRegistry::predefined()[4];
    const PaperFormat a3 =
        PaperFormatRegistry::predefined()[3].withOrientation(PageOrientation::landscape);
    const PaperFormat square = PaperFormatRegistry::custom(300, 300);
    const std::pair<std::string, PaperFormat> pages[] = {
        {"A4", a4}, {"A3 landscape", a3}, {"300x300", square}};
    const std::pair<int, int> shapes[] = {{3, 2}, {2, 3}, {4, 3}, {3, 4}, {1, 1}, {3, 1}};
    // Page pixels at the target over the photos' pixels: the sets up to 1 must reach the target
    // everywhere, the tighter of them barely have the pixels; above 1 no layout can.
    const double pixelRatios[] = {0.3, 0.6, 0.85, 0.95, 1.0, 1.3, 0.15};

    std::mt19937_64 random(20261215);
    std::vector<PhotoSet> sets;
    for (int k = 0; k < 20; ++k) {
        PhotoSet set;
        set.pageName = pages[k % 3].first;
        set.format = pages[k % 3].second;
        const int n = 4 + (36 * k + 9) / 19;
        std::vector<double> scale;
        for (int i = 0; i < n; ++i) {
            auto photo = std::make_shared<CollagePhoto>();
            photo->id = "p" + std::to_string(i);
            // Every shape from the same sensor area, before the camera's factor.
            const auto [w, h] = shapes[random() % 6];
            const double side = std::sqrt(static_cast<double>(w) / h);
            photo->pixelWidth = std::llround(1000 * side);
            photo->pixelHeight = std::llround(1000 / side);
            set.photos.push_back(photo);
            // Photos from different cameras: a factor of four between the smallest and largest.
            scale.push_back(std::pow(4.0, static_cast<double>(random() % 1000) / 999.0 - 0.5));
        }
        const double pagePixels =
            set.format.widthMm() / 25.4 * kTargetDpi * set.format.heightMm() / 25.4 * kTargetDpi;
        set.pageToPhotoPixels = pixelRatios[k % 7];
        double sumShape = 0;
        for (int i = 0; i < n; ++i) {
            sumShape += scale[static_cast<std::size_t>(i)] *
                        static_cast<double>(set.photos[static_cast<std::size_t>(i)]->pixelWidth *
                                            set.photos[static_cast<std::size_t>(i)]->pixelHeight);
        }
        const double unit = std::sqrt(pagePixels / set.pageToPhotoPixels / sumShape);
        double total = 0;
        for (int i = 0; i < n; ++i) {
            auto& photo = set.photos[static_cast<std::size_t>(i)];
            const double u = unit * std::sqrt(scale[static_cast<std::size_t>(i)]);
            photo->pixelWidth =
                static_cast<std::int64_t>(std::ceil(static_cast<double>(photo->pixelWidth) * u));
            photo->pixelHeight =
                static_cast<std::int64_t>(std::ceil(static_cast<double>(photo->pixelHeight) * u));
            total += static_cast<double>(photo->pixelWidth * photo->pixelHeight);
        }
        set.pageToPhotoPixels = pagePixels / total;
        sets.push_back(std::move(set));
    }
    return sets;
}

std::string mix(const std::vector<PhotoPtr>& photos) {
    int landscape = 0, portrait = 0, square = 0, panorama = 0;
    for (const auto& p : photos) {
        const double a = static_cast<double>(p->pixelWidth) / static_cast<double>(p->pixelHeight);
        if (a > 2)
            ++panorama;
        else if (a > 1.05)
            ++landscape;
        else if (a < 0.95)
            ++portrait;
        else
            ++square;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d/%d", landscape, portrait, square, panorama);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const BorderClassRegistry registry = BorderClassRegistry::withDefault();
    const auto sets = photoSets();

    std::printf("Arrange (fit) against the random layout, target %g DPI, gaps and frame %g mm\n",
                kTargetDpi, registry.defaultClass().width);
    std::printf(
        "mix = landscape/portrait/square/panorama; px = page pixels at target / photo "
        "pixels; slack = area the photos cover at the target, gaps included, over the page's, "
        "less 1 (below 0: no layout reaches the target); DPI = lowest tile DPI / target\n\n");
    std::printf("%3s %-13s %3s %-12s %5s %6s | %9s %8s %6s %7s | %9s %8s %6s\n", "set", "page", "n",
                "mix", "px", "slack", "fit mean", "fit max", "DPI", "ms", "rnd mean", "rnd max",
                "DPI");

    double fitMeanSum = 0, randomMeanSum = 0, worstTile = 0, worstTime40 = 0, worstTime34 = 0;
    double worstCpu40 = 0, worstCpu34 = 0;
    int dpiMisses = 0, dpiChecks = 0, runs = 0;
    struct Bucket {
        int reached = 0;
        int checked = 0;
        int infeasible = 0;  // missed, and no layout can reach the target
        int shortfall = 0;   // missed although the bound does not rule it out
        double worst = std::numeric_limits<double>::infinity();  // lowest tile DPI / target
    };
    std::map<double, Bucket> byRatio;  // rounded px
    double worstDpiShare = std::numeric_limits<double>::infinity();
    double worstFitMean = 0;
    // BENCH_SET=k runs set k alone (the summary then covers that set).
    const int only = std::getenv("BENCH_SET") ? std::atoi(std::getenv("BENCH_SET")) : 0;
    const int threads = std::getenv("BENCH_THREADS") ? std::atoi(std::getenv("BENCH_THREADS")) : 0;
    for (std::size_t k = 0; k < sets.size(); ++k) {
        if (only > 0 && k + 1 != static_cast<std::size_t>(only))
            continue;
        const PhotoSet& set = sets[k];
        const auto page = FitLayoutGenerator::pageOf(set.format, registry);
        const bool dpiRequired = set.pageToPhotoPixels <= 1;
        const double slack = areaSlack(set, registry.defaultClass().width);
        if (std::getenv("BENCH_SIZES")) {
            for (const auto& p : set.photos) {
                std::printf("    %.1f x %.1f mm (%lld x %lld pixels)\n",
                            static_cast<double>(p->pixelWidth) / kTargetDpi * 25.4,
                            static_cast<double>(p->pixelHeight) / kTargetDpi * 25.4,
                            static_cast<long long>(p->pixelWidth),
                            static_cast<long long>(p->pixelHeight));
            }
        }
        // A handful of photos: every tree tried, tiles cut by at most a quarter.
        const double checkBegin = cpuMs();
        const auto reachable = FitLayoutGenerator::someTreeReaches(set.photos, page, kTargetDpi);
        if (std::getenv("BENCH_VERBOSE") && reachable)
            std::printf("    set %zu: every tree tried (%.0f ms): %s\n", k + 1,
                        cpuMs() - checkBegin,
                        *reachable ? "some tree reaches the target" : "no tree reaches the target");
        const bool infeasible = slack < 0 || (reachable && !*reachable);
        Figures firstFit, firstRandom;
        double firstMs = 0;
        for (int s = 0; s < seeds; ++s) {
            const std::uint64_t seed = 1 + static_cast<std::uint64_t>(s);
            const auto begin = std::chrono::steady_clock::now();
            const double cpuBegin = cpuMs();
            const LayoutNodePtr fit =
                FitLayoutGenerator::generate(set.photos, page, kTargetDpi, seed, threads);
            const double cpu = cpuMs() - cpuBegin;
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count();
            LayoutGenerator::Random random(seed);
            const LayoutNodePtr rnd = LayoutGenerator::generate(set.photos, random);
            const Figures f = measure(fit, set.format, registry);
            const Figures r = measure(rnd, set.format, registry);
            if (s == 0) {
                firstFit = f;
                firstRandom = r;
                firstMs = ms;
            }
            fitMeanSum += f.meanCrop;
            randomMeanSum += r.meanCrop;
            worstFitMean = std::max(worstFitMean, f.meanCrop);
            worstTile = std::max(worstTile, f.maxCrop);
            if (set.photos.size() == 40) {
                worstTime40 = std::max(worstTime40, ms);
                worstCpu40 = std::max(worstCpu40, cpu);
            }
            if (set.photos.size() >= 34) {
                worstTime34 = std::max(worstTime34, ms);
                worstCpu34 = std::max(worstCpu34, cpu);
            }
            if (dpiRequired) {
                ++dpiChecks;
                auto& bucket = byRatio[std::round(set.pageToPhotoPixels * 100) / 100];
                ++bucket.checked;
                bucket.worst = std::min(bucket.worst, f.minDpiShare);
                if (f.minDpiShare < 1 - 1e-9) {
                    ++dpiMisses;
                    ++(infeasible ? bucket.infeasible : bucket.shortfall);
                    if (std::getenv("BENCH_VERBOSE"))
                        std::printf("    set %zu seed %d: DPI %.3f, crop %.4f / %.4f\n", k + 1,
                                    s + 1, f.minDpiShare, f.meanCrop, f.maxCrop);
                } else
                    ++bucket.reached;
                worstDpiShare = std::min(worstDpiShare, f.minDpiShare);
            }
            ++runs;
        }
        std::printf(
            "%3zu %-13s %3zu %-12s %5.2f %6.3f | %9.4f %8.4f %5.2f%s %7.2f | %9.4f %8.4f %6.2f\n",
            k + 1, set.pageName.c_str(), set.photos.size(), mix(set.photos).c_str(),
            set.pageToPhotoPixels, slack, firstFit.meanCrop, firstFit.maxCrop, firstFit.minDpiShare,
            dpiRequired && firstFit.minDpiShare < 1 - 1e-9 ? "!" : " ", firstMs,
            firstRandom.meanCrop, firstRandom.maxCrop, firstRandom.minDpiShare);
    }
    // The 40 photos of the last set with just the pixels for the page: the further searches for
    // a tree that reaches the target all run.
    double worstTimeTight40 = 0;
    double worstCpuTight40 = 0;
    double worstTimeTight40One = 0;
    {
        PhotoSet tight = sets.back();
        const double pagePixels = tight.format.widthMm() / 25.4 * kTargetDpi *
                                  tight.format.heightMm() / 25.4 * kTargetDpi;
        const double scale = std::sqrt(tight.pageToPhotoPixels);
        std::vector<PhotoPtr> photos;
        double total = 0;
        for (const auto& p : tight.photos) {
            auto copy = std::make_shared<CollagePhoto>(*p);
            copy->pixelWidth =
                static_cast<std::int64_t>(std::ceil(static_cast<double>(p->pixelWidth) * scale));
            copy->pixelHeight =
                static_cast<std::int64_t>(std::ceil(static_cast<double>(p->pixelHeight) * scale));
            total += static_cast<double>(copy->pixelWidth * copy->pixelHeight);
            photos.push_back(copy);
        }
        const auto page = FitLayoutGenerator::pageOf(tight.format, registry);
        for (int s = 0; s < seeds; ++s) {
            const auto begin = std::chrono::steady_clock::now();
            const double cpuBegin = cpuMs();
            FitLayoutGenerator::generate(photos, page, kTargetDpi,
                                         1 + static_cast<std::uint64_t>(s), threads);
            worstCpuTight40 = std::max(worstCpuTight40, cpuMs() - cpuBegin);
            worstTimeTight40 = std::max(
                worstTimeTight40,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count());
            // The peer: the same searches one after the other.
            const auto oneBegin = std::chrono::steady_clock::now();
            FitLayoutGenerator::generate(photos, page, kTargetDpi,
                                         1 + static_cast<std::uint64_t>(s), 1);
            worstTimeTight40One =
                std::max(worstTimeTight40One, std::chrono::duration<double, std::milli>(
                                                  std::chrono::steady_clock::now() - oneBegin)
                                                  .count());
        }
        std::printf("\n(40 photos of set %zu at px %.2f: slowest of %d seeds below)\n", sets.size(),
                    pagePixels / total, seeds);
    }

    std::printf("\nOver %d seeds per set (%d layouts):\n", seeds, runs);
    std::printf("  mean cropFraction       fit %.4f   random %.4f   (goal <= 0.05; ratio %.3f)\n",
                fitMeanSum / runs, randomMeanSum / runs, fitMeanSum / randomMeanSum);
    std::printf("  worst mean of one set   fit %.4f\n", worstFitMean);
    std::printf("  worst tile cropFraction fit %.4f   (goal <= 0.25)\n", worstTile);
    std::printf("  target DPI reached      %d of %d layouts whose photos have the pixels\n",
                dpiChecks - dpiMisses, dpiChecks);
    std::printf("  by px    reached  missed: infeasible  shortfall   lowest DPI / target\n");
    for (const auto& [ratio, b] : byRatio) {
        std::printf("    %.2f   %3d/%-3d          %3d        %3d        %.3f\n", ratio, b.reached,
                    b.checked, b.infeasible, b.shortfall, b.worst);
    }
    std::printf("  lowest tile DPI / target where required: %.3f\n", worstDpiShare);
    // Wall clock and the thread's processor time; the 40-photo set lacks the pixels for the
    // target, the tight sets of nearly as many photos and the last set at px 1 take the further
    // searches.
    std::printf(
        "  slowest (ms, wall / CPU)  40-photo set %.2f / %.2f   34+ photos %.2f / %.2f   "
        "40 photos at px 1 %.2f / %.2f   (goal <= 50 ms)\n",
        worstTime40, worstCpu40, worstTime34, worstCpu34, worstTimeTight40, worstCpuTight40);
    std::printf(
        "  40 photos at px 1 on one thread %.2f ms wall: searching side by side takes %.2f "
        "of that\n",
        worstTimeTight40One, worstTimeTight40 / worstTimeTight40One);
    return 0;
}
