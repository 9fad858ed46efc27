/*
 * Turns the model's layout tree into child widgets and painted gap strips. _relayout walks the
 * tree through _buildNode, which reuses the tiles and dividers stored under their nodes, records
 * the widgets it meets in seen_ and collects the strips; widgets not met are then removed.
 * Geometry changes take this full pass, while placement and selection changes update the existing
 * widgets and strips. The millimetre rectangles computed in the pass serve the tiles' badges and,
 * later, the arrow keys.
 */
#include "widgets/editor/collage_canvas.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "layout/layout_division.h"
#include "layout/layout_geometry.h"
#include "widgets/controls/theme.h"
#include "widgets/editor/photo_image_cache.h"
#include "widgets/editor/split_divider.h"
#include "widgets/editor/tile_hit_registry.h"
#include "widgets/editor/tile_navigation.h"

namespace tilora {

namespace {

// Children need whole pixels; rounding both edges keeps neighbours and gaps flush.
QRect snap(const RectF& r) {
    // The size is the difference of the rounded edges, not a rounded size. Boxes from 0 to 10.4
    // and from 10.4 to 20.8 become 0 to 10 and 10 to 21, which still touch.
    const int left = int(std::lround(r.left));
    const int top = int(std::lround(r.top));
    return QRect(left, top, int(std::lround(r.right)) - left, int(std::lround(r.bottom)) - top);
}

QColor argb(Argb value) {
    return QColor::fromRgba(value);
}

}  // namespace

CollageCanvas::CollageCanvas(std::shared_ptr<CollageModel> model, TileHitRegistry* registry,
                             PhotoPicker pickPhoto, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      registry_(registry),
      pickPhoto_(std::move(pickPhoto)),
      cache_(new PhotoImageCache(this)) {
    setObjectName("collageCanvas");
    // Qt skips clearing the background, so paintEvent has to cover the whole exposed area itself,
    // and its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click on a tile focuses the page (the tiles take no focus themselves), and so does Tab.
    setFocusPolicy(Qt::StrongFocus);
    listener_ = model_->addListener([this](Changes changes) { _onModelChanged(changes); });
    _relayout();
}

CollageCanvas::~CollageCanvas() {
    // The listener captures this canvas and must not outlive it.
    model_->removeListener(listener_);
}

QRectF CollageCanvas::pageBox(const QRectF& area, double aspectRatio) {
    // Written as a negation so that NaN is caught too. The result is an empty box at the area's
    // centre.
    if (area.width() <= 0 || area.height() <= 0 || !(aspectRatio > 0))
        return QRectF(area.center(), QSizeF(0, 0));
    // Tries the full width first and falls back to the full height. An area of 800 x 600 with
    // ratio 1 gives h = 800, which is too tall, so the box becomes 600 x 600 and starts 100 from
    // the left.
    double w = area.width();
    double h = w / aspectRatio;
    if (h > area.height()) {
        h = area.height();
        w = h * aspectRatio;
    }
    return QRectF(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
}

// A page 200 mm wide shown 800 pixels wide gives 4. A format without a width gives 0 instead of a
// division by zero.
double CollageCanvas::scale() const {
    const double widthMm = model_->format().widthMm();
    return widthMm > 0 ? width() / widthMm : 0.0;
}

CollageTile* CollageCanvas::tileWidget(const TileNode* tile) const {
    auto it = tiles_.find(tile);
    return it == tiles_.end() ? nullptr : it->second;
}

// The order is that of the hash map, not that of the page.
std::vector<SplitDivider*> CollageCanvas::dividers() const {
    std::vector<SplitDivider*> out;
    for (const auto& [key, divider] : dividers_)
        out.push_back(divider);
    return out;
}

void CollageCanvas::resizeEvent(QResizeEvent*) {
    _relayout();
}

void CollageCanvas::_onModelChanged(Changes changes) {
    // The full pass also syncs the tiles, recolours the strips and drops unused photos, so the
    // lighter branches below would only repeat its work.
    if (changes.has(kGeometryChanges)) {
        _relayout();
        return;
    }
    if (changes.has(Change::placement)) {
        for (const auto& [node, tile] : tiles_)
            tile->sync(&rectsMm_);
        _dropPhotosNotShown();
    }
    if (changes.has(Change::selection))
        _syncSelection();
}

void CollageCanvas::_syncSelection() {
    for (const auto& [node, tile] : tiles_)
        tile->syncSelection();
    const auto& selected = model_->selectedDivider();
    for (auto& gap : gaps_) {
        const bool on =
            selected && selected->node.get() == gap.node && selected->index == gap.index;
        const QColor color = on ? theme::primary : gap.classColor;
        // Moving the selection from one gap to another repaints two strips: the old one in its
        // class colour and the new one in the highlight.
        if (color != gap.color) {
            gap.color = color;
            update(gap.rect);
        }
    }
}

void CollageCanvas::_relayout() {
    const double s = scale();
    gaps_.clear();
    bandOrder_.clear();
    seen_.clear();
    restack_ = false;
    const RectF content = division::contentRect(width(), height(), model_->borderClasses(), s);
    // The printed size of every tile, for the badges: one walk per layout pass, not one per tile.
    rectsMm_ = model_->layout() ? LayoutGeometry::computeTileRects(
                                      model_->layout(), model_->format().widthMm(),
                                      model_->format().heightMm(), model_->borderClasses())
                                : TileRects{};
    // Without a layout no widget is recorded as seen, so the loops below remove all tiles and
    // dividers.
    if (model_->layout())
        _buildNode(model_->layout(), content, s, 0);

    // Elements of nodes that left the tree go; deleteLater because the notification may come
    // from inside one of their own event handlers.
    std::unordered_set<const void*> used(seen_.begin(), seen_.end());
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (!used.count(it->second)) {
            it->second->hide();
            it->second->deleteLater();
            if (registry_)
                registry_->forget(it->first);
            it = tiles_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = dividers_.begin(); it != dividers_.end();) {
        if (!used.count(it->second)) {
            it->second->hide();
            it->second->deleteLater();
            it = dividers_.erase(it);
            restack_ = true;
        } else {
            ++it;
        }
    }
    // A plain resize neither makes nor removes a divider and skips the restacking. New tiles do
    // not need it, as they are lowered when made.
    if (restack_) {
        // Bands lie above all tiles; where an outer and an inner band cross, the outer one wins,
        // so the deepest bands are raised first.
        std::stable_sort(bandOrder_.begin(), bandOrder_.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [depth, divider] : bandOrder_)
            divider->raise();
    }
    // Runs after the removals above, so photos shown only by removed tiles are let go.
    _dropPhotosNotShown();
    update();
}

void CollageCanvas::_dropPhotosNotShown() {
    std::unordered_set<const CollagePhoto*> shown;
    for (const auto& [node, tile] : tiles_) {
        if (node->photo)
            shown.insert(node->photo.get());
    }
    cache_->retainOnly(shown);
}

// Places the widget of a tile, or divides the rectangle of a linear node and calls itself for the
// children. The depth counts levels from the root and later decides which band lies on top.
void CollageCanvas::_buildNode(const LayoutNodePtr& node, const RectF& rect, double s, int depth) {
    if (node->isTile()) {
        auto tile = std::static_pointer_cast<TileNode>(node);
        // A new node gets a null entry here, and the reference lets the code below fill it in
        // place. The raw pointer can serve as key because the tile widget holds a TileNodePtr, so
        // the address is not reused while the entry exists.
        CollageTile*& widget = tiles_[tile.get()];
        if (!widget) {
            widget = new CollageTile(model_, tile, registry_, cache_, pickPhoto_, this);
            // A new child starts on top of its siblings, where it would cover the divider bands
            // already there.
            widget->lower();
            widget->show();
        }
        // The geometry comes first, because sync places the tile's controls by its current size.
        widget->setGeometry(snap(rect));
        widget->sync(&rectsMm_);
        seen_.push_back(widget);
        return;
    }
    auto linear = std::static_pointer_cast<LinearNode>(node);
    const BorderClassRegistry& registry = model_->borderClasses();
    const double extent = division::mainExtent(*linear, rect, registry, s);
    const bool horizontal = linear->axis == Axis::horizontal;
    division::divide(
        *linear, rect, registry, s, division::Weights::integer,
        [&](std::size_t i, const RectF& childRect) {
            _buildNode(linear->children[i], childRect, s, depth + 1);
        },
        [&](const division::Gap& gap) {
            const auto index = std::int64_t(gap.index);
            const bool selected = model_->selectedDivider() &&
                                  *model_->selectedDivider() == DividerRef{linear, index};
            const QColor classColor = argb(gap.borderClass.color);
            // The strip carries both colours, so _syncSelection can return to the class colour
            // without asking the registry.
            gaps_.push_back(GapStrip{snap(gap.rect), selected ? theme::primary : classColor,
                                     classColor, linear.get(), index});

            SplitDivider*& divider = dividers_[DividerKey{linear.get(), index}];
            if (!divider) {
                divider = new SplitDivider(model_, linear, index, this);
                divider->show();
                restack_ = true;
            }
            // Set on reused dividers too, since the extent changes with the page's size.
            divider->setMainExtent(extent);
            // The band is centred on the gap and kBandLength across, however thin the gap is, and
            // runs the full length of the node's rectangle. Were the band 20 long, a gap from 100
            // to 104 would have its centre at 102 and its band from 92 to 112.
            const double half = SplitDivider::kBandLength / 2.0;
            if (horizontal) {
                const double centre = (gap.rect.left + gap.rect.right) / 2;
                const RectF band{centre - half, rect.top, centre + half, rect.bottom};
                divider->setGeometry(snap(band));
            } else {
                const double centre = (gap.rect.top + gap.rect.bottom) / 2;
                const RectF band{rect.left, centre - half, rect.right, centre + half};
                divider->setGeometry(snap(band));
            }
            bandOrder_.emplace_back(depth, divider);
            seen_.push_back(divider);
        });
}

void CollageCanvas::keyPressEvent(QKeyEvent* event) {
    using Direction = TileNavigation::Direction;
    std::optional<Direction> direction;
    // The keypad flag is ignored because arrow keys may carry it. With Shift, Ctrl or another
    // modifier the key is left to the base class.
    if (!(event->modifiers() & ~Qt::KeypadModifier)) {
        switch (event->key()) {
            case Qt::Key_Left:
                direction = Direction::left;
                break;
            case Qt::Key_Right:
                direction = Direction::right;
                break;
            case Qt::Key_Up:
                direction = Direction::up;
                break;
            case Qt::Key_Down:
                direction = Direction::down;
                break;
            default:
                break;
        }
    }
    if (!direction || rectsMm_.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even when no neighbour is found, so an arrow pressed at the page's edge does not
    // travel on to the parent widget.
    event->accept();
    std::vector<QRectF> rects;
    rects.reserve(rectsMm_.size());
    int from = -1;
    // rects follows the order of rectsMm_, so the index found below also picks the tile. from
    // stays -1 when no tile is selected, and the first tile is taken then.
    for (const auto& [tile, r] : rectsMm_) {
        if (tile == model_->selectedTile())
            from = int(rects.size());
        rects.emplace_back(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
    }
    const int to = from < 0 ? 0 : TileNavigation::neighbour(rects, from, *direction);
    if (to < 0)
        return;
    auto model = model_;
    model->selectTile(rectsMm_[std::size_t(to)].first);
}

void CollageCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The whole page in the frame colour first; tiles and gap strips cover the inside.
    painter.fillRect(event->rect(), argb(model_->borderClasses().defaultClass().color));
    for (const auto& gap : gaps_) {
        if (gap.rect.intersects(event->rect()))
            painter.fillRect(gap.rect, gap.color);
    }
}

}  // namespace tilora
