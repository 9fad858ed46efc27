#pragma once

// The search for a tree of rows and columns that gives every photo a tile of nearly its shape and
// of its target area, and where the photos barely have the pixels, every tile the resolution goal
// (see FitLayoutGenerator for the whole approach).

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "layout/fit_regions.h"
#include "models/collage_photo.h"
#include "models/layout_node.h"

namespace tilora::fit {

// The resolution is aimed a little above the goal, so rounding never drops a tile below it.
inline constexpr double kGoalMargin = 1.005;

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
    // After settle, walks that many moves further over the trees near the fitted one, where it
    // still misses the goal; returns the figures of the layout then.
    Outcome walk(Random& random, int moves);
    LayoutNodePtr emit(const std::vector<PhotoPtr>& photos) const;
    // Asked now and then while the search runs: once it answers yes, the search ends early (its
    // result is then of no use, so its figures do not matter).
    void setAbandoned(std::function<bool()> abandoned) { abandoned_ = std::move(abandoned); }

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
    std::function<bool()> abandoned_;

    bool abandoned() const { return abandoned_ && abandoned_(); }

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

    // The annealed layout's figures, and the fittest tree of the walk so far with the resolution
    // it fits at (below 0 where the tree was not fitted).
    Outcome annealed_;
    std::vector<Node> fitted_;
    int fittedRoot_ = -1;
    double level_ = -1;

    std::vector<Node> best_;
    int bestRoot_ = -1;
    double bestByArea_ = 0;
    double bestScore_ = kInfinity;
};

}  // namespace tilora::fit
