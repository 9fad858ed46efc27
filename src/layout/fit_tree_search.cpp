#include "layout/fit_tree_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "layout/layout_generator.h"
#include "models/border_class.h"

namespace tilora::fit {

namespace {

// Deeper trees would not open again (the reader bounds the nesting); good layouts stay far below.
constexpr int kMaxDepth = 64;

// Weights of the score. Cropping counts by its mean and its worst tile, and beyond a comfortable
// amount extra: one badly cut photo spoils a page. Tile areas away from their targets cost a
// little, so among equally good fits the balanced one wins. (A tile below the resolution goal
// costs as its searcher says.)
constexpr double kCropMax = 0.5;
constexpr double kCropComfort = 0.12;
constexpr double kCropExcess = 2.0;
constexpr double kSizeSpread = 0.03;

// Clusters left when the greedy merging stops; their best arrangement is then found by trying all.
constexpr int kFinalClusters = 4;
// Annealing schedule of the refinement: score differences of about half a percent of cropping
// matter at the start, a fortieth of that at the end.
constexpr double kStartTemperature = 0.005;
constexpr double kEndTemperature = 0.000125;
constexpr double kMinWeight = 0.5;
// Halvings of the interval in which the highest resolution a tree can give is searched.
constexpr int kFitSteps = 24;
// The same while trees near the fitted one are searched; the last halving comes at the end.
constexpr int kRaiseSteps = 8;
// The walk over trees near the fitted one measures the room the page has in a tree's region as a
// share of the page's width plus height (see Search::margin). A raise of the resolution is tried
// from a ten-thousandth of room up; a tree fitted at the very resolution may show a little less
// than none through rounding.
constexpr double kRaiseRoom = 1e-4;
constexpr double kRoomTolerance = 1e-9;
// A move exchanges a photo or subtree with the nearest in area of this many drawn.
constexpr int kMoveChoices = 6;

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

}  // namespace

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
        if (i > 0 && abandoned())
            return;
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
        if (step % 64 == 63 && abandoned())
            return;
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
    annealed_ = outcome();
    level_ = -1;
    // A tree that reaches the goal only by cutting a tile by too much is fitted as well.
    const double start = std::min(annealed_.minShare, 1.0);
    if (!fitting_ || goalDpi_ <= 0 || (annealed_.minShare >= 1 && annealed_.withinCropLimit()) ||
        !fits(start))
        return annealed_;
    level_ = raise(start, kFitSteps);
    fitted_ = nodes_;
    fittedRoot_ = root_;
    return walk(random, moves);
}

// The walk over trees near the fitted one (see settle), from the fittest tree so far: moves more
// of them, then lays out the better of the fitted and the annealed tree and returns its figures.
Outcome Search::walk(Random& random, int moves) {
    if (level_ < 0)
        return annealed_;  // never fitted: the annealed layout stands
    nodes_ = fitted_;
    root_ = fittedRoot_;
    index();
    double level = level_;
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
            if (m % 16 == 15 && abandoned())
                break;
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
    fitted_ = fittest;
    fittedRoot_ = fittestRoot;
    level_ = level;
    nodes_ = fittest;
    root_ = fittestRoot;
    index();
    evaluate();  // the natural lengths, which the fitted ones follow
    fits(level);
    place(root_, width_, height_);
    const Outcome fitted = outcome();
    if (fitted.betterThan(annealed_) && fitted.maxCrop <= kFitCropCap + 1e-9)
        return fitted;
    restoreBest();
    evaluate();
    return annealed_;
}

}  // namespace tilora::fit
