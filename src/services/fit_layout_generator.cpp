#include "services/fit_layout_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "services/layout_generator.h"

namespace tilora {

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Deeper trees would not open again (the reader bounds the nesting); good layouts stay far below.
constexpr int kMaxDepth = 64;
// The smallest length a child is given, so a crowded node still yields positive flexes.
constexpr double kMinLength = 1e-6;

// Weights of the score. Cropping counts by its mean and its worst tile, and beyond a comfortable
// amount extra: one badly cut photo spoils a page. A tile below the resolution goal costs more
// than cropping. Tile areas away from their targets cost a little, so among equally good fits the
// balanced one wins.
constexpr double kCropMax = 0.5;
constexpr double kCropComfort = 0.12;
constexpr double kCropExcess = 2.0;
constexpr double kShortfall = 10.0;
// When the photos cannot reach the target anyway, evening out their resolution is worth less than
// cutting them.
constexpr double kShortfallBelowTarget = 1.0;
constexpr double kSizeSpread = 0.03;
// The resolution is aimed a little above the goal, so rounding never drops a tile below it.
constexpr double kGoalMargin = 1.005;
// Areas follow the pixels damped (four times the pixels asks for twice the area), unless a photo's
// pixels cannot fill that much at the goal.
constexpr double kSizeExponent = 0.5;

// Clusters left when the greedy merging stops; their best arrangement is then found by trying all.
constexpr int kFinalClusters = 4;
// Annealing schedule of the refinement: score differences of about half a percent of cropping
// matter at the start, a fortieth of that at the end.
constexpr double kStartTemperature = 0.005;
constexpr double kEndTemperature = 0.000125;
constexpr double kMinWeight = 0.5;
// Where the layout misses the resolution goal its split lengths are fitted for resolution, every
// tile then cut by at most this much (a little below the most a tile should lose).
constexpr double kFitCropCap = 0.24;
// Halvings of the interval in which the highest resolution a tree can give is searched.
constexpr int kFitSteps = 24;
// The same while trees near the fitted one are searched; the last halving comes at the end.
constexpr int kRaiseSteps = 8;
// The fitting's polygons grow with the photos: beyond this many it is left out.
constexpr int kFitMaxPhotos = 200;
// The most a tile should lose to cropping.
constexpr double kCropLimit = 0.25;
// Every tree is tried for at most this many photos.
constexpr int kExhaustiveMaxPhotos = 12;
// The regions kept for the sets of photos before the exhaustive search gives up.
constexpr std::size_t kExhaustiveMaxRegions = 100000;
// The walk over trees near the fitted one measures the room the page has in a tree's region as a
// share of the page's width plus height (see Search::margin). A raise of the resolution is tried
// from a ten-thousandth of room up; a tree fitted at the very resolution may show a little less
// than none through rounding.
constexpr double kRaiseRoom = 1e-4;
constexpr double kRoomTolerance = 1e-9;
// A move exchanges a photo or subtree with the nearest in area of this many drawn.
constexpr int kMoveChoices = 6;
// The moves of the walks over trees near the fitted ones, times the photos.
constexpr double kWalkWork = 40000;
// The further searches where a tree misses the goal: this over the photos to the power 1.5, less
// one (two for 40 photos, seven for 25).
constexpr double kAttemptWork = 1000;
// Up to this many photos, a tree that misses the goal is searched again from other candidates.
constexpr int kRetryMaxPhotos = 60;

struct Item {
    double aspect = 1;       // width / height
    double pixelWidth = 0;   // 0: unknown, no resolution goal
    double pixelHeight = 0;  //
    double cap = kInfinity;  // the largest tile (mm²) in which the photo keeps the goal
    double target = 1;       // the area (mm²) the tile should get
    double logTarget = 0;
};

struct Node {
    int first = -1;
    int second = -1;
    int parent = -1;
    int item = -1;            // leaves only
    bool sideBySide = false;  // children left to right (Axis::horizontal), else top to bottom
    double weight = 1;        // shifts the split towards the first child (> 1) or the second
};

// Where a node landed in the last evaluation.
struct Placed {
    double alpha = 0;  // natural width = alpha * height + beta
    double beta = 0;
    double target = 0;  // sum of the target areas below
    double width = 0;
    double height = 0;
};

class Random {
  public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // 0 <= value < n, the same on every platform for a seed.
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  private:
    std::mt19937_64 engine_;
};

// A rectangle of ideal size: a subtree laid out with every photo uncut at its target area.
struct Cluster {
    int node = -1;
    double width = 0;
    double height = 0;
    double area() const { return width * height; }
};

// Two clusters joined side by side (same height) or stacked (same width), scaled so that together
// they keep their area.
Cluster join(const Cluster& a, const Cluster& b, bool sideBySide) {
    Cluster c;
    const double total = a.area() + b.area();
    if (sideBySide) {
        const double h = std::sqrt(
            total / (a.area() / (a.height * a.height) + b.area() / (b.height * b.height)));
        c.width = a.width * h / a.height + b.width * h / b.height;
        c.height = h;
    } else {
        const double w =
            std::sqrt(total / (a.area() / (a.width * a.width) + b.area() / (b.width * b.width)));
        c.width = w;
        c.height = a.height * w / a.width + b.height * w / b.width;
    }
    return c;
}

// How far two clusters are from fitting together without scaling one against the other.
double misfit(const Cluster& a, const Cluster& b, bool sideBySide) {
    return std::abs(std::log(sideBySide ? a.height / b.height : a.width / b.width));
}

// Orders like misfit, without the logarithm, for the greedy merging's many comparisons.
double misfitRatio(const Cluster& a, const Cluster& b, bool sideBySide) {
    const double r = sideBySide ? a.height / b.height : a.width / b.width;
    return r < 1 ? 1 / r : r;
}

// The figures a finished layout is judged by: whether no tile is cut by more than it should be,
// whether every tile reaches the resolution goal, then the lowest tile resolution, then the
// cropping.
struct Outcome {
    bool reached = true;
    double minShare = kInfinity;  // lowest tile resolution / goal; infinite without a goal
    double meanCrop = 0;
    double maxCrop = 0;

    bool withinCropLimit() const { return maxCrop <= kCropLimit; }
    bool betterThan(const Outcome& other) const {
        if (withinCropLimit() != other.withinCropLimit())
            return withinCropLimit();
        if (reached != other.reached)
            return reached;
        if (!reached && minShare != other.minShare)
            return minShare > other.minShare;
        return meanCrop < other.meanCrop;
    }
};

// A convex polygon of (width, height) pairs, its corners in order around it.
using Point = std::array<double, 2>;
using Polygon = std::vector<Point>;

// The part of a convex polygon where a * width + b * height + c >= 0.
Polygon clip(const Polygon& polygon, double a, double b, double c) {
    Polygon out;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[(i + 1) % n];
        const double fp = a * p[0] + b * p[1] + c;
        const double fq = a * q[0] + b * q[1] + c;
        if (fp >= 0)
            out.push_back(p);
        if ((fp >= 0) != (fq >= 0)) {
            const double t = fp / (fp - fq);
            out.push_back(Point{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
        }
    }
    return out;
}

// A convex polygon cut across one coordinate (the slicing axis, 0 width or 1 height): at each
// value t of it, the interval of the other coordinate. Two chains run from the lowest t to the
// highest; where a side of the polygon lies across the axis (only possible at both ends), the ends
// hold that side's whole interval.
class Slices {
  public:
    Slices(const Polygon& polygon, int axis) {
        const std::size_t n = polygon.size();
        if (n == 0)
            return;
        const std::size_t k = static_cast<std::size_t>(axis);
        std::size_t first = 0;
        std::size_t last = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (polygon[i][k] < polygon[first][k])
                first = i;
            if (polygon[i][k] > polygon[last][k])
                last = i;
        }
        low_ = polygon[first][k];
        high_ = polygon[last][k];
        ends_ = {Point{kInfinity, -kInfinity}, Point{kInfinity, -kInfinity}};
        for (const Point& p : polygon) {
            for (std::size_t e = 0; e < 2; ++e) {
                if (p[k] == (e == 0 ? low_ : high_)) {
                    ends_[e][0] = std::min(ends_[e][0], p[1 - k]);
                    ends_[e][1] = std::max(ends_[e][1], p[1 - k]);
                }
            }
        }
        for (std::size_t c = 0; c < 2; ++c) {
            auto& chain = chains_[c];
            for (std::size_t i = first;; i = c == 0 ? (i + 1) % n : (i + n - 1) % n) {
                chain.push_back(Point{polygon[i][k], polygon[i][1 - k]});
                if (i == last)
                    break;
            }
        }
        empty_ = false;
    }

    bool empty() const { return empty_; }
    double low() const { return low_; }
    double high() const { return high_; }

    // The interval at t, clamped into [low, high].
    std::pair<double, double> at(double t) const {
        if (t <= low_)
            return {ends_[0][0], ends_[0][1]};
        if (t >= high_)
            return {ends_[1][0], ends_[1][1]};
        const double u = valueAt(chains_[0], t);
        const double v = valueAt(chains_[1], t);
        return {std::min(u, v), std::max(u, v)};
    }

    // Reads the intervals at rising values of t, each in constant time on average.
    class Sweep {
      public:
        explicit Sweep(const Slices& slices) : slices_(slices) {}
        std::pair<double, double> at(double t) {
            if (t <= slices_.low_)
                return {slices_.ends_[0][0], slices_.ends_[0][1]};
            if (t >= slices_.high_)
                return {slices_.ends_[1][0], slices_.ends_[1][1]};
            const double u = advance(0, t);
            const double v = advance(1, t);
            return {std::min(u, v), std::max(u, v)};
        }

      private:
        double advance(std::size_t c, double t) {
            const auto& chain = slices_.chains_[c];
            std::size_t& next = next_[c];
            while (next < chain.size() && chain[next][0] <= t)
                ++next;
            if (next == 0)
                return chain.front()[1];
            if (next == chain.size())
                return chain.back()[1];
            const Point& a = chain[next - 1];
            const Point& b = chain[next];
            return b[0] > a[0] ? a[1] + (t - a[0]) / (b[0] - a[0]) * (b[1] - a[1]) : a[1];
        }

        const Slices& slices_;
        std::array<std::size_t, 2> next_{0, 0};
    };

  private:
    static double valueAt(const std::vector<Point>& chain, double t) {
        const auto next = std::upper_bound(chain.begin(), chain.end(), t,
                                           [](double x, const Point& p) { return x < p[0]; });
        if (next == chain.begin())
            return chain.front()[1];
        if (next == chain.end())
            return chain.back()[1];
        const Point& a = *(next - 1);
        const Point& b = *next;
        return b[0] > a[0] ? a[1] + (t - a[0]) / (b[0] - a[0]) * (b[1] - a[1]) : a[1];
    }

    bool empty_ = true;
    double low_ = 0;
    double high_ = 0;
    std::array<Point, 2> ends_{};
    std::array<std::vector<Point>, 2> chains_;
};

// The sizes two subtrees can take together: sharing the slicing axis (1: side by side, the same
// height; 0: stacked, the same width), their lengths along the other axis and the gap adding up.
// Linear in between the corners of both, so the corners at both sides' breaks give it exactly.
Polygon combine(const Polygon& a, const Slices& sa, const Polygon& b, const Slices& sb, int axis,
                double gap) {
    if (sa.empty() || sb.empty())
        return {};
    const double low = std::max(sa.low(), sb.low());
    const double high = std::min(sa.high(), sb.high());
    if (low > high)
        return {};
    const std::size_t k = static_cast<std::size_t>(axis);
    // Scratch space, reused from call to call: the fitting combines regions many times a move.
    thread_local std::vector<double> breaks;
    thread_local Polygon lower;
    thread_local Polygon upper;
    thread_local Polygon out;
    breaks.assign({low, high});
    for (const Polygon* polygon : {&a, &b}) {
        for (const Point& p : *polygon) {
            if (p[k] > low && p[k] < high)
                breaks.push_back(p[k]);
        }
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    const auto point = [&](double t, double value) {
        return axis == 1 ? Point{value, t} : Point{t, value};
    };
    lower.clear();
    upper.clear();
    Slices::Sweep wa(sa);
    Slices::Sweep wb(sb);
    for (double t : breaks) {
        const auto [la, ua] = wa.at(t);
        const auto [lb, ub] = wb.at(t);
        lower.push_back(point(t, la + lb + gap));
        upper.push_back(point(t, ua + ub + gap));
    }
    out.clear();
    const auto add = [](const Point& p) {
        if (out.empty() || p != out.back())
            out.push_back(p);
    };
    for (const Point& p : lower)
        add(p);
    for (auto it = upper.rbegin(); it != upper.rend(); ++it)
        add(*it);
    if (out.size() > 1 && out.front() == out.back())
        out.pop_back();
    // Corners on a straight line add nothing; dropping them keeps the polygons small.
    Polygon lean;
    const std::size_t n = out.size();
    lean.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = out[(i + n - 1) % n];
        const Point& q = out[i];
        const Point& r = out[(i + 1) % n];
        const double cross = (q[0] - p[0]) * (r[1] - q[1]) - (q[1] - p[1]) * (r[0] - q[0]);
        const double scale = std::abs(q[0] - p[0]) + std::abs(q[1] - p[1]) + std::abs(r[0] - q[0]) +
                             std::abs(r[1] - q[1]);
        if (n <= 3 || std::abs(cross) > 1e-12 * scale * scale)
            lean.push_back(q);
    }
    return lean;
}

Polygon combine(const Polygon& a, const Polygon& b, int axis, double gap) {
    return combine(a, Slices(a, axis), b, Slices(b, axis), axis, gap);
}

// The sizes a tile can take within width x height with its photo at dpi or more (dpi <= 0: any)
// and cut by at most cropCap.
Polygon tileRegion(const Item& item, double dpi, double width, double height,
                   double cropCap = kFitCropCap) {
    double w = width;
    double h = height;
    if (dpi > 0 && item.pixelWidth > 0) {
        const double mmPerPixel = kMmPerInch / dpi;
        w = std::min(w, item.pixelWidth * mmPerPixel);
        h = std::min(h, item.pixelHeight * mmPerPixel);
    }
    Polygon out{{0, 0}, {w, 0}, {w, h}, {0, h}};
    out = clip(out, 1, -item.aspect * (1 - cropCap), 0);   // not narrower than allowed
    return clip(out, -1, item.aspect / (1 - cropCap), 0);  // nor wider
}

// Whether (width, height) lies in the polygon, up to rounding.
bool holds(const Polygon& polygon, double width, double height) {
    const Slices slices(polygon, 1);
    const double slack = 1e-9 * (width + height);
    if (slices.empty() || height < slices.low() - slack || height > slices.high() + slack)
        return false;
    const auto [low, high] = slices.at(height);
    return low <= width + slack && width <= high + slack;
}

class Search {
  public:
    Search(std::vector<Item> items, double width, double height, double gap, double goalDpi,
           double shortfallWeight, bool fitting)
        : items_(std::move(items)),
          width_(width),
          height_(height),
          gap_(gap),
          goalDpi_(goalDpi),
          shortfallWeight_(shortfallWeight),
          fitting_(fitting) {}

    void construct(Random& random, int candidates);
    void anneal(Random& random, int iterations);
    void polish();
    double score() const { return bestScore_; }
    // Lays out the best tree and, where a tile misses the resolution goal, fits its split lengths
    // for resolution; returns the figures of that layout.
    Outcome settle(Random& random, int moves);
    LayoutNodePtr emit(const std::vector<PhotoPtr>& photos) const;

  private:
    struct Totals {
        double crop = 0;
        double cropMax = 0;
        double cropExcess = 0;
        double shortfall = 0;
        double logSum = 0;
        double logSquares = 0;
        int depth = 0;
    };

    struct Move {
        enum Kind { photos, turn, subtrees, share, byArea } kind = photos;
        int a = -1;
        int b = -1;
        double oldWeight = 1;
    };

    // One arrangement of a few clusters: a cluster itself or two arrangements joined.
    struct Joint {
        Cluster shape;
        double misfit = 0;
        int firstMask = 0;
        int firstIndex = -1;
        int secondMask = 0;
        int secondIndex = -1;
        bool sideBySide = false;
    };

    int addNode(Node node);
    void agglomerate(Random& random);
    void arrangeLast(std::vector<Cluster>& clusters, Random& random);
    int buildJoint(const std::vector<std::vector<Joint>>& joints, int mask, int index,
                   Random& random);
    void index();
    double evaluate();
    void up(int index);
    void down(int index, double width, double height, int depth, Totals& totals);
    void apply(const Move& move);
    bool isAncestor(int ancestor, int node) const;
    void swapSubtrees(int a, int b);
    int randomLeaf(Random& random) const;
    int randomInner(Random& random) const;
    void keepIfBest(double score);
    void restoreBest();
    LayoutNodePtr emitNode(int index, const std::vector<PhotoPtr>& photos) const;
    void flatten(int index, bool sideBySide, std::vector<int>& out) const;
    Outcome outcome() const;
    bool fits(double scale);
    double raise(double low, int steps);
    void region(int index, double scale);
    void place(int index, double width, double height);
    double margin() const;
    void refit(int index, double scale);
    void refitMove(const Move& move, double scale);
    void undoMove(const Move& move);
    Move randomMove(Random& random) const;

    std::vector<Item> items_;
    double width_;
    double height_;
    double gap_;
    double goalDpi_;
    double shortfallWeight_;
    bool fitting_;

    std::vector<Node> nodes_;
    std::vector<Placed> placed_;
    std::vector<int> leaves_;
    std::vector<int> inner_;
    int root_ = -1;

    // How far every split follows the target areas instead of the natural lengths: where the
    // photos barely have the pixels for the page, exact areas are worth some cropping.
    double byArea_ = 0;

    // The (width, height) pairs every subtree can take at the scale last tried by fits.
    std::vector<Polygon> regions_;
    // The regions a move replaced, to take it back.
    struct Undone {
        int node = -1;
        Polygon region;
        double mass = 0;
    };
    std::vector<Undone> undo_;
    // The target area below each node, while trees near the fitted one are searched.
    std::vector<double> mass_;

    std::vector<Node> best_;
    int bestRoot_ = -1;
    double bestByArea_ = 0;
    double bestScore_ = kInfinity;
};

int Search::addNode(Node node) {
    nodes_.push_back(node);
    return static_cast<int>(nodes_.size()) - 1;
}

// A greedy merging of ideal rectangles, smallest first, each with the partner it fits best, until
// a few clusters are left for arrangeLast. Joined rectangles of equal height or width keep every
// photo uncut at its target area, so trees built from good fits have about the right tile shapes
// and sizes. Chance picks among the smallest and blurs the fits, for variety.
void Search::agglomerate(Random& random) {
    nodes_.clear();
    std::vector<Cluster> clusters;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        Node leaf;
        leaf.item = static_cast<int>(i);
        clusters.push_back(Cluster{addNode(leaf), std::sqrt(item.target * item.aspect),
                                   std::sqrt(item.target / item.aspect)});
    }
    while (clusters.size() > kFinalClusters) {
        // One of the three smallest.
        std::array<std::size_t, 3> smallest{0, 0, 0};
        std::array<double, 3> areas{kInfinity, kInfinity, kInfinity};
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            double a = clusters[i].area();
            std::size_t at = i;
            for (std::size_t k = 0; k < 3; ++k) {
                if (a < areas[k]) {
                    std::swap(a, areas[k]);
                    std::swap(at, smallest[k]);
                }
            }
        }
        const std::size_t x = smallest[static_cast<std::size_t>(random.below(3))];
        std::size_t partner = x;
        bool sideBySide = false;
        double bestFit = kInfinity;
        for (std::size_t y = 0; y < clusters.size(); ++y) {
            if (y == x)
                continue;
            for (bool side : {true, false}) {
                const double fit =
                    misfitRatio(clusters[x], clusters[y], side) * (1 + 0.15 * random.unit());
                if (fit < bestFit) {
                    bestFit = fit;
                    partner = y;
                    sideBySide = side;
                }
            }
        }
        Cluster joined = join(clusters[x], clusters[partner], sideBySide);
        Node node;
        node.sideBySide = sideBySide;
        const bool swapped = random.unit() < 0.5;
        node.first = clusters[swapped ? partner : x].node;
        node.second = clusters[swapped ? x : partner].node;
        joined.node = addNode(node);
        nodes_[static_cast<std::size_t>(node.first)].parent = joined.node;
        nodes_[static_cast<std::size_t>(node.second)].parent = joined.node;
        clusters[x] = joined;
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(partner));
    }
    arrangeLast(clusters, random);
    index();
}

// The last few clusters in the arrangement, of all possible ones, that fits them together and
// gives the page's shape best.
void Search::arrangeLast(std::vector<Cluster>& clusters, Random& random) {
    const int count = static_cast<int>(clusters.size());
    const int full = (1 << count) - 1;
    std::vector<std::vector<Joint>> joints(static_cast<std::size_t>(full + 1));
    for (int i = 0; i < count; ++i)
        joints[static_cast<std::size_t>(1 << i)].push_back(
            Joint{clusters[static_cast<std::size_t>(i)]});
    for (int mask = 1; mask <= full; ++mask) {
        if ((mask & (mask - 1)) == 0)
            continue;
        // Each split into two parts once: the part with the lowest cluster comes first.
        const int low = mask & -mask;
        for (int part = (mask - 1) & mask; part > 0; part = (part - 1) & mask) {
            if ((part & low) == 0)
                continue;
            const int rest = mask & ~part;
            const auto& as = joints[static_cast<std::size_t>(part)];
            const auto& bs = joints[static_cast<std::size_t>(rest)];
            for (std::size_t i = 0; i < as.size(); ++i) {
                for (std::size_t j = 0; j < bs.size(); ++j) {
                    for (bool side : {true, false}) {
                        Joint joint;
                        joint.shape = join(as[i].shape, bs[j].shape, side);
                        joint.misfit =
                            as[i].misfit + bs[j].misfit + misfit(as[i].shape, bs[j].shape, side);
                        joint.firstMask = part;
                        joint.firstIndex = static_cast<int>(i);
                        joint.secondMask = rest;
                        joint.secondIndex = static_cast<int>(j);
                        joint.sideBySide = side;
                        joints[static_cast<std::size_t>(mask)].push_back(joint);
                    }
                }
            }
        }
    }
    const double page = std::log(width_ / height_);
    const auto& all = joints[static_cast<std::size_t>(full)];
    std::size_t chosen = 0;
    double bestCost = kInfinity;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Missing the page's shape crops every tile; a misfit inside shifts some tiles' areas.
        const double cost =
            2 * std::abs(std::log(all[i].shape.width / all[i].shape.height) - page) + all[i].misfit;
        if (cost < bestCost) {
            bestCost = cost;
            chosen = i;
        }
    }
    root_ = buildJoint(joints, full, static_cast<int>(chosen), random);
    nodes_[static_cast<std::size_t>(root_)].parent = -1;
}

int Search::buildJoint(const std::vector<std::vector<Joint>>& joints, int mask, int index,
                       Random& random) {
    const Joint& joint = joints[static_cast<std::size_t>(mask)][static_cast<std::size_t>(index)];
    if (joint.firstIndex < 0)
        return joint.shape.node;
    Node node;
    node.sideBySide = joint.sideBySide;
    node.first = buildJoint(joints, joint.firstMask, joint.firstIndex, random);
    node.second = buildJoint(joints, joint.secondMask, joint.secondIndex, random);
    if (random.unit() < 0.5)
        std::swap(node.first, node.second);
    const int at = addNode(node);
    nodes_[static_cast<std::size_t>(node.first)].parent = at;
    nodes_[static_cast<std::size_t>(node.second)].parent = at;
    return at;
}

void Search::index() {
    placed_.assign(nodes_.size(), Placed{});
    leaves_.clear();
    inner_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        (nodes_[i].item >= 0 ? leaves_ : inner_).push_back(static_cast<int>(i));
}

void Search::construct(Random& random, int candidates) {
    for (int i = 0; i < candidates; ++i) {
        agglomerate(random);
        keepIfBest(evaluate());
    }
}

void Search::up(int index) {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    Placed& p = placed_[static_cast<std::size_t>(index)];
    if (node.item >= 0) {
        p.alpha = items_[static_cast<std::size_t>(node.item)].aspect;
        p.beta = 0;
        p.target = items_[static_cast<std::size_t>(node.item)].target;
        return;
    }
    up(node.first);
    up(node.second);
    const Placed& a = placed_[static_cast<std::size_t>(node.first)];
    const Placed& b = placed_[static_cast<std::size_t>(node.second)];
    p.target = a.target + b.target;
    if (node.sideBySide) {
        // Same height: the widths and the gap add up.
        p.alpha = a.alpha + b.alpha;
        p.beta = a.beta + b.beta + gap_;
    } else {
        // Same width: the heights (w - beta) / alpha and the gap add up.
        const double s = 1 / a.alpha + 1 / b.alpha;
        p.alpha = 1 / s;
        p.beta = (a.beta / a.alpha + b.beta / b.alpha - gap_) / s;
    }
}

// Lays the tree into width x height: each split shares its length as the children's natural
// lengths (their photos uncut) ask, so the page's misfit spreads evenly over all tiles.
void Search::down(int index, double width, double height, int depth, Totals& totals) {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    Placed& p = placed_[static_cast<std::size_t>(index)];
    p.width = width;
    p.height = height;
    totals.depth = std::max(totals.depth, depth);
    if (node.item >= 0) {
        const Item& item = items_[static_cast<std::size_t>(node.item)];
        double crop = 1;
        if (width > 0 && height > 0) {
            const double ratio = width / height / item.aspect;
            crop = 1 - (ratio < 1 ? ratio : 1 / ratio);
        }
        totals.crop += crop;
        totals.cropMax = std::max(totals.cropMax, crop);
        totals.cropExcess += std::max(0.0, crop - kCropComfort);
        if (goalDpi_ > 0 && item.pixelWidth > 0) {
            const double dpi =
                kMmPerInch * std::min(item.pixelWidth / std::max(width, kMinLength),
                                      item.pixelHeight / std::max(height, kMinLength));
            totals.shortfall += std::max(0.0, 1 - dpi / goalDpi_);
        }
        const double d = std::log(std::max(width * height, kMinLength)) - item.logTarget;
        totals.logSum += d;
        totals.logSquares += d * d;
        return;
    }
    const Placed& a = placed_[static_cast<std::size_t>(node.first)];
    const Placed& b = placed_[static_cast<std::size_t>(node.second)];
    // Children sharing one side share the area as the lengths along the other.
    const double byArea = a.target / (a.target + b.target);
    if (node.sideBySide) {
        const double available = std::max(width - gap_, 0.0);
        const double na = std::max(a.alpha * height + a.beta, kMinLength) * node.weight;
        const double nb = std::max(b.alpha * height + b.beta, kMinLength);
        const double wa = available * ((1 - byArea_) * na / (na + nb) + byArea_ * byArea);
        down(node.first, wa, height, depth + 1, totals);
        down(node.second, available - wa, height, depth + 1, totals);
    } else {
        const double available = std::max(height - gap_, 0.0);
        const double na = std::max((width - a.beta) / a.alpha, kMinLength) * node.weight;
        const double nb = std::max((width - b.beta) / b.alpha, kMinLength);
        const double ha = available * ((1 - byArea_) * na / (na + nb) + byArea_ * byArea);
        down(node.first, width, ha, depth + 1, totals);
        down(node.second, width, available - ha, depth + 1, totals);
    }
}

double Search::evaluate() {
    up(root_);
    Totals totals;
    down(root_, width_, height_, 0, totals);
    const double n = static_cast<double>(leaves_.size());
    const double mean = totals.logSum / n;
    const double spread = std::max(0.0, totals.logSquares / n - mean * mean);
    const double score = totals.crop / n + kCropMax * totals.cropMax +
                         kCropExcess * totals.cropExcess + shortfallWeight_ * totals.shortfall +
                         kSizeSpread * spread;
    if (totals.depth > kMaxDepth || !std::isfinite(score))
        return std::numeric_limits<double>::max();
    return score;
}

void Search::keepIfBest(double score) {
    if (score < bestScore_) {
        bestScore_ = score;
        best_ = nodes_;
        bestRoot_ = root_;
        bestByArea_ = byArea_;
    }
}

void Search::restoreBest() {
    nodes_ = best_;
    root_ = bestRoot_;
    byArea_ = bestByArea_;
    index();
}

bool Search::isAncestor(int ancestor, int node) const {
    for (int i = nodes_[static_cast<std::size_t>(node)].parent; i >= 0;
         i = nodes_[static_cast<std::size_t>(i)].parent) {
        if (i == ancestor)
            return true;
    }
    return false;
}

// Exchanges the places of two nodes of which neither holds the other; applying it again undoes it.
void Search::swapSubtrees(int a, int b) {
    const int pa = nodes_[static_cast<std::size_t>(a)].parent;
    const int pb = nodes_[static_cast<std::size_t>(b)].parent;
    Node& parentA = nodes_[static_cast<std::size_t>(pa)];
    Node& parentB = nodes_[static_cast<std::size_t>(pb)];
    if (pa == pb) {
        std::swap(parentA.first, parentA.second);
        return;
    }
    (parentA.first == a ? parentA.first : parentA.second) = b;
    (parentB.first == b ? parentB.first : parentB.second) = a;
    nodes_[static_cast<std::size_t>(a)].parent = pb;
    nodes_[static_cast<std::size_t>(b)].parent = pa;
}

int Search::randomLeaf(Random& random) const {
    return leaves_[static_cast<std::size_t>(random.below(static_cast<int>(leaves_.size())))];
}

int Search::randomInner(Random& random) const {
    return inner_[static_cast<std::size_t>(random.below(static_cast<int>(inner_.size())))];
}

// Swaps and turns undo themselves when applied again.
void Search::apply(const Move& move) {
    switch (move.kind) {
        case Move::photos:
            std::swap(nodes_[static_cast<std::size_t>(move.a)].item,
                      nodes_[static_cast<std::size_t>(move.b)].item);
            break;
        case Move::turn:
            nodes_[static_cast<std::size_t>(move.a)].sideBySide =
                !nodes_[static_cast<std::size_t>(move.a)].sideBySide;
            break;
        case Move::subtrees:
            swapSubtrees(move.a, move.b);
            break;
        case Move::share:
        case Move::byArea:
            break;
    }
}

// Simulated annealing from the best tree so far: photos and subtrees change places, splits turn,
// and a split's share shifts where that buys resolution or balance for a little cropping.
void Search::anneal(Random& random, int iterations) {
    restoreBest();
    if (inner_.empty() || iterations <= 0)
        return;
    double current = evaluate();
    const double cooling = std::pow(kEndTemperature / kStartTemperature, 1.0 / iterations);
    double temperature = kStartTemperature;
    const int count = static_cast<int>(nodes_.size());
    for (int step = 0; step < iterations; ++step, temperature *= cooling) {
        const double kind = random.unit();
        Move move;
        if (kind < 0.3) {
            move = Move{Move::photos, randomLeaf(random), randomLeaf(random), 1};
            if (move.a == move.b)
                continue;
        } else if (kind < 0.45) {
            move = Move{Move::turn, randomInner(random), -1, 1};
        } else if (kind < 0.75) {
            move = Move{Move::subtrees, random.below(count), random.below(count), 1};
            if (move.a == move.b || move.a == root_ || move.b == root_ ||
                isAncestor(move.a, move.b) || isAncestor(move.b, move.a))
                continue;
        } else if (kind < 0.82) {
            move = Move{Move::byArea, -1, -1, byArea_};
            byArea_ = std::clamp(byArea_ + (random.unit() - 0.5) * 0.2, 0.0, 1.0);
        } else {
            const int a = randomInner(random);
            Node& node = nodes_[static_cast<std::size_t>(a)];
            move = Move{Move::share, a, -1, node.weight};
            node.weight = std::clamp(node.weight * std::exp((random.unit() - 0.5) * 0.3),
                                     kMinWeight, 1 / kMinWeight);
        }
        apply(move);
        const double next = evaluate();
        if (next <= current || random.unit() < std::exp((current - next) / temperature)) {
            current = next;
            keepIfBest(next);
        } else if (move.kind == Move::share) {
            nodes_[static_cast<std::size_t>(move.a)].weight = move.oldWeight;
        } else if (move.kind == Move::byArea) {
            byArea_ = move.oldWeight;
        } else {
            apply(move);
        }
    }
}

// Fine-tunes the shares of the best tree's splits, largest steps first.
void Search::polish() {
    restoreBest();
    if (inner_.empty())
        return;
    double current = evaluate();
    for (double step : {0.08, 0.02, 0.005}) {
        for (int index : inner_) {
            Node& node = nodes_[static_cast<std::size_t>(index)];
            for (double direction : {1.0, -1.0}) {
                const double old = node.weight;
                node.weight =
                    std::clamp(old * std::exp(direction * step), kMinWeight, 1 / kMinWeight);
                const double next = evaluate();
                if (next < current) {
                    current = next;
                    break;
                }
                node.weight = old;
            }
        }
    }
    keepIfBest(current);
}

void Search::flatten(int index, bool sideBySide, std::vector<int>& out) const {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    if (node.item < 0 && node.sideBySide == sideBySide) {
        // A row inside a row lays out exactly as one row with all the children.
        flatten(node.first, sideBySide, out);
        flatten(node.second, sideBySide, out);
    } else {
        out.push_back(index);
    }
}

LayoutNodePtr Search::emitNode(int index, const std::vector<PhotoPtr>& photos) const {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    if (node.item >= 0)
        return std::make_shared<TileNode>(LayoutGenerator::_newId(),
                                          photos[static_cast<std::size_t>(node.item)]);
    std::vector<int> parts;
    flatten(node.first, node.sideBySide, parts);
    flatten(node.second, node.sideBySide, parts);
    std::vector<LayoutNodePtr> children;
    std::vector<double> flexes;
    for (int part : parts) {
        const Placed& p = placed_[static_cast<std::size_t>(part)];
        const double length = node.sideBySide ? p.width : p.height;
        flexes.push_back(std::isfinite(length) ? std::max(length, kMinLength) : kMinLength);
        children.push_back(emitNode(part, photos));
    }
    return std::make_shared<LinearNode>(
        node.sideBySide ? Axis::horizontal : Axis::vertical, std::move(children), std::move(flexes),
        std::vector<std::string>(parts.size() - 1, BorderClass::defaultId));
}

LayoutNodePtr Search::emit(const std::vector<PhotoPtr>& photos) const {
    return emitNode(root_, photos);
}

// The figures of the sizes in placed_.
Outcome Search::outcome() const {
    Outcome o;
    for (int leaf : leaves_) {
        const Item& item =
            items_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(leaf)].item)];
        const Placed& p = placed_[static_cast<std::size_t>(leaf)];
        double crop = 1;
        if (p.width > 0 && p.height > 0) {
            const double ratio = p.width / p.height / item.aspect;
            crop = 1 - (ratio < 1 ? ratio : 1 / ratio);
        }
        o.meanCrop += crop / static_cast<double>(leaves_.size());
        o.maxCrop = std::max(o.maxCrop, crop);
        if (goalDpi_ > 0 && item.pixelWidth > 0) {
            const double dpi =
                kMmPerInch * std::min(item.pixelWidth / std::max(p.width, kMinLength),
                                      item.pixelHeight / std::max(p.height, kMinLength));
            o.minShare = std::min(o.minShare, dpi / goalDpi_);
        }
    }
    // The goal carries a small margin above the target; reaching the target is what counts.
    o.reached = o.minShare * kGoalMargin >= 1 - 1e-9;
    return o;
}

// The sizes the subtree at index can take with every tile at scale times the goal or more and
// cut by at most kFitCropCap: for a tile the sizes up to its pixels at that resolution whose
// shape stays near the photo's; for a split the sums of its children's along one side.
void Search::region(int index, double scale) {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    Polygon& out = regions_[static_cast<std::size_t>(index)];
    if (node.item >= 0) {
        out = tileRegion(items_[static_cast<std::size_t>(node.item)], goalDpi_ * scale, width_,
                         height_);
        return;
    }
    region(node.first, scale);
    region(node.second, scale);
    out = combine(regions_[static_cast<std::size_t>(node.first)],
                  regions_[static_cast<std::size_t>(node.second)], node.sideBySide ? 1 : 0, gap_);
}

// Whether the current tree fills the content area with every tile at scale times the goal.
bool Search::fits(double scale) {
    regions_.assign(nodes_.size(), Polygon{});
    region(root_, scale);
    return holds(regions_[static_cast<std::size_t>(root_)], width_, height_);
}

// Lays the subtree into width x height within the regions of the last fits: each split as close
// to the lengths the annealed layout gave it as the regions allow.
void Search::place(int index, double width, double height) {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    Placed& p = placed_[static_cast<std::size_t>(index)];
    p.width = width;
    p.height = height;
    if (node.item >= 0)
        return;
    const int axis = node.sideBySide ? 1 : 0;
    const Slices a(regions_[static_cast<std::size_t>(node.first)], axis);
    const Slices b(regions_[static_cast<std::size_t>(node.second)], axis);
    const double across = node.sideBySide ? height : width;
    const double available = std::max((node.sideBySide ? width : height) - gap_, 0.0);
    const auto [la, ua] = a.at(across);
    const auto [lb, ub] = b.at(across);
    const Placed& pa = placed_[static_cast<std::size_t>(node.first)];
    const Placed& pb = placed_[static_cast<std::size_t>(node.second)];
    const double na = node.sideBySide ? pa.width : pa.height;
    const double nb = node.sideBySide ? pb.width : pb.height;
    double length = na + nb > 0 ? available * na / (na + nb) : available / 2;
    const double low = std::max(la, available - ub);
    const double high = std::min(ua, available - lb);
    length = low <= high ? std::clamp(length, low, high) : (low + high) / 2;
    length = std::clamp(length, 0.0, available);
    if (node.sideBySide) {
        place(node.first, length, height);
        place(node.second, available - length, height);
    } else {
        place(node.first, width, length);
        place(node.second, width, available - length);
    }
}

// The highest resolution, from low (which fits) up to the goal, at which the tree fits, by
// halving the interval steps times.
double Search::raise(double low, int steps) {
    if (fits(1))
        return 1;
    double high = 1;
    for (int step = 0; step < steps; ++step) {
        const double mid = (low + high) / 2;
        (fits(mid) ? low : high) = mid;
    }
    return low;
}

// How far (width, height) lies inside the root's region of the last fits, as a share of the
// page's width plus height: the least distance to the line of any of its sides, negative outside
// (a side's line it lies beyond), minus infinity for an empty region. Trees that leave more room
// around the page at a resolution tend to fit at a higher one, so it guides the search between
// two raises of the resolution.
double Search::margin() const {
    const Polygon& polygon = regions_[static_cast<std::size_t>(root_)];
    const std::size_t n = polygon.size();
    if (n < 3)
        return -kInfinity;
    double area = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[(i + 1) % n];
        area += p[0] * q[1] - q[0] * p[1];
    }
    if (area == 0)
        return -kInfinity;
    const double orientation = area > 0 ? 1 : -1;
    double least = kInfinity;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[(i + 1) % n];
        const double dx = q[0] - p[0];
        const double dy = q[1] - p[1];
        const double length = std::hypot(dx, dy);
        if (length == 0)
            continue;
        const double side = orientation * (dx * (height_ - p[1]) - dy * (width_ - p[0])) / length;
        least = std::min(least, side);
    }
    return least / (width_ + height_);
}

// Fits the regions of the node at index and of all above it anew at scale, the old ones noted in
// undo_ so that a rejected move costs no full fit.
void Search::refit(int index, double scale) {
    for (int i = index; i >= 0; i = nodes_[static_cast<std::size_t>(i)].parent) {
        const Node& node = nodes_[static_cast<std::size_t>(i)];
        Polygon& out = regions_[static_cast<std::size_t>(i)];
        double& mass = mass_[static_cast<std::size_t>(i)];
        undo_.push_back(Undone{i, std::move(out), mass});
        if (node.item >= 0) {
            out = tileRegion(items_[static_cast<std::size_t>(node.item)], goalDpi_ * scale, width_,
                             height_);
            mass = items_[static_cast<std::size_t>(node.item)].target;
        } else {
            mass = mass_[static_cast<std::size_t>(node.first)] +
                   mass_[static_cast<std::size_t>(node.second)];
            out = combine(regions_[static_cast<std::size_t>(node.first)],
                          regions_[static_cast<std::size_t>(node.second)], node.sideBySide ? 1 : 0,
                          gap_);
        }
    }
}

// A move's effect on the regions at scale: the paths above the nodes it changed.
void Search::refitMove(const Move& move, double scale) {
    undo_.clear();
    switch (move.kind) {
        case Move::photos:
            refit(move.a, scale);
            refit(move.b, scale);
            break;
        case Move::turn:
            refit(move.a, scale);
            break;
        case Move::subtrees:
            refit(nodes_[static_cast<std::size_t>(move.a)].parent, scale);
            refit(nodes_[static_cast<std::size_t>(move.b)].parent, scale);
            break;
        case Move::share:
        case Move::byArea:
            break;
    }
}

// Takes a move back, its regions included.
void Search::undoMove(const Move& move) {
    apply(move);
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
        regions_[static_cast<std::size_t>(it->node)] = std::move(it->region);
        mass_[static_cast<std::size_t>(it->node)] = it->mass;
    }
    undo_.clear();
}

// A random change of the tree for the search near the fitted one, or none (kind photos, a == b)
// where the draw gives nothing to change: two photos change places, a split turns, two subtrees
// change places, or a subtree changes places with its parent's sibling, which regroups three
// parts ((a b) c into (c b) a).
Search::Move Search::randomMove(Random& random) const {
    const double kind = random.unit();
    const int count = static_cast<int>(nodes_.size());
    const auto logMass = [&](int node) { return std::log(mass_[static_cast<std::size_t>(node)]); };
    if (kind < 0.4) {
        // Photos of about the same area, so the tree stays near its fit.
        const int a = randomLeaf(random);
        int b = -1;
        double closest = kInfinity;
        for (int trial = 0; trial < kMoveChoices; ++trial) {
            const int c = randomLeaf(random);
            const double d = std::abs(logMass(c) - logMass(a));
            if (c != a && d < closest) {
                closest = d;
                b = c;
            }
        }
        return b < 0 ? Move{} : Move{Move::photos, a, b, 1};
    }
    if (kind < 0.6)
        return Move{Move::turn, randomInner(random), -1, 1};
    if (kind < 0.8) {
        // Subtrees of about the same area.
        const int a = random.below(count);
        if (a == root_)
            return Move{};
        int b = -1;
        double closest = kInfinity;
        for (int trial = 0; trial < kMoveChoices; ++trial) {
            const int c = random.below(count);
            if (c == a || c == root_ || isAncestor(a, c) || isAncestor(c, a))
                continue;
            const double d = std::abs(logMass(c) - logMass(a));
            if (d < closest) {
                closest = d;
                b = c;
            }
        }
        return b < 0 ? Move{} : Move{Move::subtrees, a, b, 1};
    }
    const int a = random.below(count);
    const int parent = nodes_[static_cast<std::size_t>(a)].parent;
    if (parent < 0 || parent == root_)
        return Move{};
    const int grand = nodes_[static_cast<std::size_t>(parent)].parent;
    const Node& g = nodes_[static_cast<std::size_t>(grand)];
    return Move{Move::subtrees, a, g.first == parent ? g.second : g.first, 1};
}

// The best tree laid out. Where a tile misses the goal, the tree's split lengths are fitted anew:
// the highest resolution every tile can reach with each cut by at most kFitCropCap is searched by
// halving (a tile's shape may stray from its photo's, which frees area for photos with few
// pixels), capped at the goal. Where even that falls short, trees near it are searched for one
// that fits at a higher resolution, by annealing on the room the page has in the tree's region at
// the best resolution so far (see margin): photos and subtrees change places, splits turn and
// parts regroup, each move refitting only the regions above what it changed; whenever a tree has
// room to spare, the resolution is raised as far as it fits. Each split then stays as near to its
// natural length as the resolution allows.
Outcome Search::settle(Random& random, int moves) {
    restoreBest();
    evaluate();
    const Outcome annealed = outcome();
    // A tree that reaches the goal only by cutting a tile by too much is fitted as well.
    const double start = std::min(annealed.minShare, 1.0);
    if (!fitting_ || goalDpi_ <= 0 || (annealed.minShare >= 1 && annealed.withinCropLimit()) ||
        !fits(start))
        return annealed;
    double level = raise(start, kFitSteps);
    std::vector<Node> fittest = nodes_;
    int fittestRoot = root_;
    if (level < 1 && moves > 0 && !inner_.empty()) {
        fits(level);
        mass_.assign(nodes_.size(), 0.0);
        for (int leaf : leaves_) {
            const double target =
                items_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(leaf)].item)]
                    .target;
            for (int i = leaf; i >= 0; i = nodes_[static_cast<std::size_t>(i)].parent)
                mass_[static_cast<std::size_t>(i)] += target;
        }
        double current = margin();
        // A raise is tried once the room exceeds this; after a raise that gained nothing, only
        // with more room than that tree had.
        double threshold = kRaiseRoom;
        for (int m = 0; m < moves && level < 1; ++m) {
            const Move move = randomMove(random);
            if (move.kind == Move::photos && move.a == move.b)
                continue;
            apply(move);
            refitMove(move, level);
            const double next = margin();
            // Trees that still fit are all taken, so the walk wanders over them; from a tree that
            // no longer fits, only towards fitting.
            if (!(next >= -kRoomTolerance || next >= current)) {
                undoMove(move);
                continue;
            }
            current = next;
            if (current <= threshold)
                continue;
            // A step up is tried first, so a tree that fits no better costs one more check.
            const double step = level + (1 - level) / 16;
            if (fits(step)) {
                level = raise(step, kRaiseSteps);
                fittest = nodes_;
                fittestRoot = root_;
                threshold = kRaiseRoom;
            } else {
                threshold = 2 * current;
            }
            fits(level);
            current = margin();
        }
    }
    nodes_ = fittest;
    root_ = fittestRoot;
    index();
    evaluate();  // the natural lengths, which the fitted ones follow
    fits(level);
    place(root_, width_, height_);
    const Outcome fitted = outcome();
    if (fitted.betterThan(annealed) && fitted.maxCrop <= kFitCropCap + 1e-9)
        return fitted;
    restoreBest();
    evaluate();
    return annealed;
}

std::vector<Item> itemsOf(const std::vector<PhotoPtr>& photos) {
    std::vector<Item> items;
    for (const auto& photo : photos) {
        Item item;
        if (photo && photo->pixelWidth > 0 && photo->pixelHeight > 0) {
            item.pixelWidth = static_cast<double>(photo->pixelWidth);
            item.pixelHeight = static_cast<double>(photo->pixelHeight);
            item.aspect = item.pixelWidth / item.pixelHeight;
        }
        items.push_back(item);
    }
    return items;
}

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

// Whether p lies in the convex polygon, up to tolerance (in mm).
bool contains(const Polygon& polygon, const Point& p, double tolerance) {
    const std::size_t n = polygon.size();
    if (n < 3)
        return false;
    double area = 0;
    for (std::size_t i = 0; i < n; ++i)
        area += polygon[i][0] * polygon[(i + 1) % n][1] - polygon[(i + 1) % n][0] * polygon[i][1];
    const double orientation = area >= 0 ? 1 : -1;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % n];
        const double dx = b[0] - a[0];
        const double dy = b[1] - a[1];
        const double cross = orientation * (dx * (p[1] - a[1]) - dy * (p[0] - a[0]));
        if (cross < 0 && cross * cross > tolerance * tolerance * (dx * dx + dy * dy))
            return false;
    }
    return true;
}

// The part of a subtree's region that can still be completed to the page. The subtree's
// rectangle lies in the content area, and the photos outside it fill the rest: with every tile
// grown by the gap on one side and the subtree's rectangle grown alike, the grown rectangles tile
// the grown content area, so (w + g)(h + g) >= (W + g)(H + g) - sum over the other photos of
// (a + g)(b + g), a x b the largest tile each can have at the target. That set is convex (above a
// hyperbola), so the region is clipped by tangents to it at the shapes of its corners; the
// tangents hold the set, so nothing that could be completed is cut away.
Polygon completable(Polygon polygon, double width, double height, double gap, double need) {
    polygon = clip(polygon, -1, 0, width * (1 + 1e-9));
    polygon = clip(polygon, 0, -1, height * (1 + 1e-9));
    if (!(need > 0))
        return polygon;
    for (int round = 0; round < 2 && !polygon.empty(); ++round) {
        const Polygon corners = polygon;
        for (const Point& p : corners) {
            const double u = p[0] + gap;
            const double v = p[1] + gap;
            if (u * v >= need || !(u > 0) || !(v > 0))
                continue;
            const double u0 = std::sqrt(need * u / v);
            const double v0 = std::sqrt(need * v / u);
            // v0 u + u0 v >= 2 need, loosened a little against rounding.
            polygon = clip(polygon, v0, u0, gap * (u0 + v0) - 2 * need * (1 - 1e-9));
            if (polygon.empty())
                break;
        }
    }
    return polygon;
}

}  // namespace

// Every tree of rows and columns over the photos, as the sizes each set of photos can take
// together (see Search::region), built up from smaller sets. The order of two children changes
// no region, so each split of a set is taken once. Two things keep the sets' lists short without
// losing a tree that could reach the page: a region is cut down to what can still be completed to
// the page (see completable), and a region inside another of the same photos is dropped, as
// every tree built on it could use the larger one instead. The answer is exact either way: a
// region that holds the page is a tree that reaches the target.
std::optional<bool> FitLayoutGenerator::someTreeReaches(const std::vector<PhotoPtr>& photos,
                                                        const Page& page, double targetDpi) {
    const int n = static_cast<int>(photos.size());
    if (n < 1 || n > kExhaustiveMaxPhotos || !(targetDpi > 0))
        return std::nullopt;
    const double width = std::max(page.widthMm - 2 * page.frameMm, kMinLength);
    const double height = std::max(page.heightMm - 2 * page.frameMm, kMinLength);
    const double gap = std::max(page.gapMm, 0.0);
    const std::vector<Item> items = itemsOf(photos);
    const int full = (1 << n) - 1;
    std::vector<double> grown(static_cast<std::size_t>(n));
    double grownTotal = 0;
    // A region with its slices across both axes, made once for all the splits it takes part in.
    // Its bounding box (lowest and highest width, then height) rules out most pairs and most
    // containments before any polygon is looked at.
    struct Region {
        Polygon polygon;
        std::array<Slices, 2> slices;
        std::array<double, 4> box;
        explicit Region(Polygon p)
            : polygon(std::move(p)),
              slices{Slices(polygon, 0), Slices(polygon, 1)},
              box{slices[0].low(), slices[0].high(), slices[1].low(), slices[1].high()} {}
    };
    const auto within = [](const std::array<double, 4>& inner, const std::array<double, 4>& outer,
                           double slack) {
        return inner[0] >= outer[0] - slack && inner[1] <= outer[1] + slack &&
               inner[2] >= outer[2] - slack && inner[3] <= outer[3] + slack;
    };
    std::vector<std::vector<Region>> regions(static_cast<std::size_t>(full + 1));
    for (int i = 0; i < n; ++i) {
        const Item& item = items[static_cast<std::size_t>(i)];
        double a = width;
        double b = height;
        if (item.pixelWidth > 0) {
            a = std::min(a, item.pixelWidth * kMmPerInch / targetDpi);
            b = std::min(b, item.pixelHeight * kMmPerInch / targetDpi);
        }
        grown[static_cast<std::size_t>(i)] = (a + gap) * (b + gap);
        grownTotal += grown[static_cast<std::size_t>(i)];
        Polygon tile = tileRegion(item, targetDpi, width, height, kCropLimit);
        if (!tile.empty())
            regions[static_cast<std::size_t>(1 << i)].emplace_back(std::move(tile));
    }
    if (n == 1)
        return !regions[1].empty() && holds(regions[1].front().polygon, width, height);
    const double grownPage = (width + gap) * (height + gap);
    const double tolerance = 1e-9 * (width + height);
    std::size_t kept = 0;
    for (int mask = 1; mask <= full; ++mask) {
        if ((mask & (mask - 1)) == 0)
            continue;
        double inside = 0;
        for (int i = 0; i < n; ++i) {
            if (mask & (1 << i))
                inside += grown[static_cast<std::size_t>(i)];
        }
        const double need = grownPage - (grownTotal - inside);
        auto& out = regions[static_cast<std::size_t>(mask)];
        const int low = mask & -mask;
        for (int part = (mask - 1) & mask; part > 0; part = (part - 1) & mask) {
            if ((part & low) == 0)
                continue;
            for (const Region& a : regions[static_cast<std::size_t>(part)]) {
                for (const Region& b : regions[static_cast<std::size_t>(mask & ~part)]) {
                    for (int axis : {0, 1}) {
                        // The joined box: the shared side within both ranges, the other the sums.
                        const std::size_t k = static_cast<std::size_t>(axis);
                        const std::size_t o = 1 - k;
                        const double sharedLow = std::max(a.box[2 * k], b.box[2 * k]);
                        const double sharedHigh = std::min(a.box[2 * k + 1], b.box[2 * k + 1]);
                        const double sumLow = a.box[2 * o] + b.box[2 * o] + gap;
                        const double sumHigh = a.box[2 * o + 1] + b.box[2 * o + 1] + gap;
                        const double limit = axis == 1 ? width : height;
                        if (sharedLow > sharedHigh + tolerance || sumLow > limit + tolerance ||
                            (sharedHigh + gap) * (sumHigh + gap) < need * (1 - 1e-9))
                            continue;
                        Polygon joined =
                            combine(a.polygon, a.slices[k], b.polygon, b.slices[k], axis, gap);
                        if (joined.empty())
                            continue;
                        if (mask == full) {
                            if (holds(joined, width, height))
                                return true;
                            continue;
                        }
                        joined = completable(std::move(joined), width, height, gap, need);
                        if (joined.size() < 3)
                            continue;
                        const auto inside = [&](const Polygon& outer, const Polygon& inner) {
                            return std::all_of(inner.begin(), inner.end(), [&](const Point& p) {
                                return contains(outer, p, tolerance);
                            });
                        };
                        Region region(std::move(joined));
                        if (std::any_of(out.begin(), out.end(), [&](const Region& other) {
                                return within(region.box, other.box, tolerance) &&
                                       inside(other.polygon, region.polygon);
                            }))
                            continue;
                        std::erase_if(out, [&](const Region& other) {
                            return within(other.box, region.box, tolerance) &&
                                   inside(region.polygon, other.polygon);
                        });
                        out.push_back(std::move(region));
                        if (++kept > kExhaustiveMaxRegions)
                            return std::nullopt;
                    }
                }
            }
        }
    }
    return false;
}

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
    // refits the regions above what it changed (some 15 microseconds for 40 photos), 1000 moves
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
