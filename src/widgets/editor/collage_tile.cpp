#include "widgets/editor/collage_tile.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "imaging/photo_decoder.h"
#include "l10n/app_localizations.h"
#include "platform/background_pool.h"
#include "widgets/controls/theme.h"
#include "widgets/editor/photo_image_cache.h"
#include "widgets/editor/resolution_badge.h"
#include "widgets/editor/tile_controls_layout.h"
#include "widgets/editor/tile_drag_feedback.h"
#include "widgets/editor/tile_hit_registry.h"
#include "widgets/editor/tile_icon_button.h"
#include "widgets/editor/tile_zoom.h"

namespace tilora {

namespace {

constexpr int kFrameWidth = 3;
// A scaled photo is reused while its scale is at most this much above the exact one.
constexpr double kReuseRange = 1.06;
constexpr double kInteractiveRoom = 1.03;
constexpr int kSettleMs = 150;
// A pause of the wheel this long ends its gesture: the next notch is a new undo step.
constexpr int kWheelRestMs = 400;
const QColor kEmptyFill(0xFFEDEDED);

}  // namespace

// The selection frame lies above everything on the tile and lets all pointer input through.
class CollageTile::SelectionFrame : public QWidget {
  public:
    explicit SelectionFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF r(rect());
        const double half = kFrameWidth / 2.0;
        painter.setPen(
            QPen(theme::primary, kFrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(half, half, -half, -half));
    }
};

CollageTile::CollageTile(std::shared_ptr<CollageModel> model, TileNodePtr tile,
                         TileHitRegistry* registry, PhotoImageCache* cache, PhotoPicker pickPhoto,
                         QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      tile_(std::move(tile)),
      registry_(registry),
      cache_(cache),
      pickPhoto_(std::move(pickPhoto)) {
    setObjectName("collageTile");
    // Not marked opaque, though every pixel is painted: Qt cuts each opaque sibling out of the
    // region it paints below it, and on a page of a thousand tiles those cut regions took tens
    // of megabytes during every full repaint. The canvas under the tiles is one fill.
    setMouseTracking(false);
    badge_ = new ResolutionBadge(this);

    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, [this] {
        scaledKey_ = 0;  // redo at the exact scale
        update();
    });

    if (registry_)
        registry_->keyFor(tile_).attach(this);
    if (cache_) {
        connect(cache_, &PhotoImageCache::imageReady, this, [this](const CollagePhoto* photo) {
            if (tile_->photo.get() == photo)
                update();
        });
    }
    sync();
}

void CollageTile::_makeControls() {
    const auto& texts = AppLocalizations::of(this);
    addPhoto_ = new TileIconButton("add_photo", texts.addPhoto(), TileIconButton::addPhoto(), this);
    addPhoto_->setObjectName("addPhotoButton");
    connect(addPhoto_, &QAbstractButton::clicked, this, [this] { _replacePhoto(); });

    replace_ =
        new TileIconButton("replace_photo", texts.replacePhoto(), TileIconButton::dark(), this);
    replace_->setObjectName("replacePhotoButton");
    connect(replace_, &QAbstractButton::clicked, this, [this] { _replacePhoto(); });
    remove_ = new TileIconButton("delete", texts.removeTile(), TileIconButton::dark(), this);
    remove_->setObjectName("removeTileButton");
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        // The model's notification may take this tile off the screen; keep what we need.
        auto model = model_;
        auto tile = tile_;
        model->removeTile(tile);
    });

    // On small tiles the buttons fold into this one, which opens the tile's menu.
    more_ = new TileIconButton("more", texts.tileCommands(), TileIconButton::dark(), this);
    more_->setObjectName("tileCommandsButton");
    connect(more_, &QAbstractButton::clicked, this,
            [this] { openMenu(more_->mapToGlobal(QPoint(0, more_->height()))); });

    static const std::array<std::pair<const char*, TileEdge>, 4> edges = {{
        {"plusTop", TileEdge::top},
        {"plusBottom", TileEdge::bottom},
        {"plusLeft", TileEdge::left},
        {"plusRight", TileEdge::right},
    }};
    const QString where[] = {texts.insertTileAbove(), texts.insertTileBelow(),
                             texts.insertTileLeft(), texts.insertTileRight()};
    for (std::size_t i = 0; i < edges.size(); ++i) {
        auto* button =
            new TileIconButton("add", texts.insertTileHere(), TileIconButton::plus(), this);
        button->setObjectName(edges[i].first);
        button->setToolTip(where[i]);
        const TileEdge edge = edges[i].second;
        connect(button, &QAbstractButton::clicked, this, [this, edge] {
            auto model = model_;
            auto tile = tile_;
            model->insertTile(tile, edge);
        });
        plus_[i] = button;
    }

    frame_ = new SelectionFrame(this);
    // Stacked as if made in order: the badge above the add button, below the others.
    badge_->stackUnder(replace_);
}

CollageTile::~CollageTile() {
    // A tile taken off the page in the middle of a drag leaves no feedback behind.
    _endDragFeedback();
}

bool CollageTile::_isSelected() const {
    return model_->selectedTile() == tile_;
}

bool CollageTile::controlsVisible() const {
    return hovered_ || _isSelected();
}

std::optional<Alignment> CollageTile::shownAlignment() const {
    if (liveAlignment_)
        return liveAlignment_;
    if (const PhotoPtr& photo = tile_->photo) {
        return CropGeometry::shownAlignment(double(photo->pixelWidth), double(photo->pixelHeight),
                                            width(), height(), Framing::of(*photo));
    }
    return std::nullopt;
}

Framing CollageTile::_shownFraming(const CollagePhoto& photo) const {
    Framing framing = Framing::of(photo);
    if (liveAlignment_) {
        framing.alignment = *liveAlignment_;
        framing.croppedByHand = true;
    }
    return framing;
}

void CollageTile::sync(const std::vector<std::pair<TileNodePtr, RectF>>* rectsMm) {
    if (registry_)
        registry_->keyFor(tile_).attach(this);
    const PhotoPtr& photo = tile_->photo;
    if (photo)
        badge_->refresh(*model_, tile_, photo, rectsMm);
    else
        badge_->hide();
    appliedControls_ = -1;  // the badge may have come or gone: place the controls again
    syncSelection();
    // Repaint only when the picture differs from the one on screen; a new size repaints anyway.
    if (photo != shownPhoto_ || (photo && !(Framing::of(*photo) == shownFraming_)))
        update();
}

void CollageTile::syncSelection() {
    const bool hasPhoto = tile_->photo != nullptr;
    const bool controls = controlsVisible();
    // A selection elsewhere on the page leaves this tile as it is.
    const int state = int(hasPhoto) | int(controls) << 1 | int(_isSelected()) << 2;
    if (state == appliedControls_)
        return;
    appliedControls_ = state;
    // The buttons and the frame are made when the tile first shows one of them: a page of
    // hundreds of tiles that nobody touches holds none of them.
    if (!frame_ && (controls || !hasPhoto || _isSelected()))
        _makeControls();
    if (frame_)
        frame_->setVisible(_isSelected());
    _placeControls();
}

void CollageTile::_placeControls() {
    const bool hasPhoto = tile_->photo != nullptr;
    const bool controls = controlsVisible();
    // By the tile's size alone, so nothing moves when the controls come and go.
    const TileControlsLayout layout = TileControlsLayout::forTile(size(), hasPhoto);
    const auto place = [&layout](TileIconButton* button, const QRect& where, bool shown) {
        if (where.isEmpty() || !shown) {
            button->hide();
            return;
        }
        button->setScale(layout.scale);
        button->move(where.topLeft());
        button->show();
    };
    if (frame_) {
        place(addPhoto_, layout.addPhoto, !hasPhoto);
        place(replace_, layout.replace, controls && hasPhoto);
        place(remove_, layout.remove, controls);
        place(more_, layout.more, controls);
        for (std::size_t i = 0; i < plus_.size(); ++i)
            place(plus_[i], layout.plus[i], controls);
        frame_->setGeometry(rect());
        frame_->raise();
    }
    if (layout.badge.isEmpty()) {
        badge_->hide();
    } else {
        badge_->setDiameter(layout.badge.width());
        badge_->move(layout.badge.topLeft());
    }
}

void CollageTile::resizeEvent(QResizeEvent*) {
    // The fold follows the size. A badge hidden on a tile too small for it comes back with the
    // sync that follows every layout pass.
    _placeControls();
}

QPointF CollageTile::coverOverflow(QSizeF size, const CollagePhoto& photo) {
    if (photo.pixelWidth <= 0 || photo.pixelHeight <= 0)
        return {};
    const double pw = double(photo.pixelWidth);
    const double ph = double(photo.pixelHeight);
    const double s =
        std::max(size.width() / pw, size.height() / ph) * CropGeometry::usableZoom(photo.zoom);
    return {pw * s - size.width(), ph * s - size.height()};
}

void CollageTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const PhotoPtr photo = tile_->photo;
    if (!photo) {
        shownPhoto_.reset();
        shownImage_ = QImage();
        painter.fillRect(rect(), kEmptyFill);
    } else {
        const double dpr = devicePixelRatioF();
        const double pw = double(std::max<std::int64_t>(photo->pixelWidth, 1));
        const double ph = double(std::max<std::int64_t>(photo->pixelHeight, 1));
        // An enlarged photo needs more of its pixels.
        const double s =
            std::max(width() / pw, height() / ph) * CropGeometry::usableZoom(photo->zoom);
        const QSize needed(int(std::ceil(pw * s * dpr)), int(std::ceil(ph * s * dpr)));
        QImage image = cache_ ? cache_->image(photo, needed) : QImage();
        if (!image.isNull()) {
            shownPhoto_ = photo;
            shownImage_ = image;
            shownFraming_ = Framing::of(*photo);
            _paintPhoto(painter, photo, image, _shownFraming(*photo));
        } else if (shownPhoto_ && !shownImage_.isNull()) {
            // Keep the previous picture until the new one is decoded: no blank frame on swap.
            _paintPhoto(painter, shownPhoto_, shownImage_, Framing::of(*shownPhoto_));
        } else {
            painter.fillRect(rect(), kEmptyFill);
        }
    }
    if (badge_->isVisibleTo(this)) {
        // Faint shadow around the badge (black at 26 %, blur radius 2). The badge keeps its place
        // whatever the pointer does, so the shadow never needs wiping from an old one.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF disc(badge_->geometry());
        painter.setBrush(QColor(0, 0, 0, 24));
        painter.drawEllipse(disc.adjusted(-2, -2, 2, 2));
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(disc.adjusted(-1, -1, 1, 1));
    }
}

void CollageTile::_paintPhoto(QPainter& painter, const PhotoPtr& photo, const QImage& image,
                              const Framing& framing) {
    const double dpr = devicePixelRatioF();
    const double w = width() * dpr;
    const double h = height() * dpr;
    if (w <= 0 || h <= 0)
        return;
    if (CropGeometry::usableZoom(framing.zoom) > 1) {
        // Enlarged: only the visible part is drawn, straight from the decoded picture, which the
        // cache decodes with the pixels the zoom needs. A picture of the whole enlarged photo could
        // take gigabytes.
        const RectF source =
            CropGeometry::visibleRect(image.width(), image.height(), w, h, framing);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width(), height()), image,
                          QRectF(source.left, source.top, source.width(), source.height()));
        painter.restore();
        return;
    }
    // Cover rule in device pixels: scale by the larger factor, cut the overflow by the alignment
    // the crop gives for this tile.
    const double pw = double(std::max<std::int64_t>(photo->pixelWidth, 1));
    const double ph = double(std::max<std::int64_t>(photo->pixelHeight, 1));
    const Alignment alignment = CropGeometry::shownAlignment(pw, ph, w, h, framing);
    const double exact = std::max(w / pw, h / ph);
    const bool sameImage = scaledKey_ == image.cacheKey() && !scaled_.isNull();
    const bool usable = sameImage && scaledFactor_ >= exact && scaledFactor_ <= exact * kReuseRange;
    if (!usable) {
        // While the size keeps changing, scale with a little room so the next steps reuse it.
        const double factor = sameImage ? exact * kInteractiveRoom : exact;
        const QSize size(std::max(1, int(std::ceil(pw * factor))),
                         std::max(1, int(std::ceil(ph * factor))));
        if (!sameImage) {
            // The settled picture takes the smooth filter, off the UI thread. Until it is back the
            // decoded picture is drawn as it is: the cache decodes it at about the size shown.
            _scaleSmoothly(image, size, factor);
            const double k = (double(image.width()) / pw) / exact;
            const double vw = std::min(w * k, double(image.width()));
            const double vh = std::min(h * k, double(image.height()));
            const QPointF from(
                std::round((image.width() - vw) * std::clamp(alignment.x, 0.0, 1.0)),
                std::round((image.height() - vh) * std::clamp(alignment.y, 0.0, 1.0)));
            painter.drawImage(QRectF(0, 0, width(), height()), image, QRectF(from, QSizeF(vw, vh)));
            return;
        }
        // Interim steps of a resize take the quick filter.
        scaled_ = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        scaledKey_ = image.cacheKey();
        scaledFactor_ = factor;
    }
    if (scaledFactor_ != exact)
        settle_->start();
    const double ox = std::max(0.0, scaled_.width() - w);
    const double oy = std::max(0.0, scaled_.height() - h);
    const QPointF source(std::round(ox * std::clamp(alignment.x, 0.0, 1.0)),
                         std::round(oy * std::clamp(alignment.y, 0.0, 1.0)));
    painter.drawImage(QRectF(0, 0, width(), height()), scaled_,
                      QRectF(source, QSizeF(std::min(w, double(scaled_.width())),
                                            std::min(h, double(scaled_.height())))));
}

void CollageTile::_scaleSmoothly(const QImage& image, QSize size, double factor) {
    const qint64 key = image.cacheKey();
    if (pendingKey_ == key && pendingSize_ == size)
        return;
    pendingKey_ = key;
    pendingSize_ = size;
    // Owned by the tile: a tile that goes away drops the result, and never waits for it.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, size, factor] {
        watcher->deleteLater();
        if (pendingKey_ != key || pendingSize_ != size)
            return;  // a newer picture or size took its place
        pendingKey_ = 0;
        scaled_ = watcher->result();
        scaledKey_ = key;
        scaledFactor_ = factor;
        update();
    });
    watcher->setFuture(QtConcurrent::run(&backgroundPool(), [image, size] {
        // Enlarges with the same cubic as the export.
        return PhotoDecoder::resized(image, size);
    }));
}

void CollageTile::enterEvent(QEnterEvent*) {
    hovered_ = true;
    syncSelection();
}

void CollageTile::leaveEvent(QEvent*) {
    hovered_ = false;
    syncSelection();
}

void CollageTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    panning_ = false;
    pressPosition_ = event->scenePosition();
    event->accept();
}

void CollageTile::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        // A drag with another button (the page's pan) belongs to the editor around the page.
        event->ignore();
        return;
    }
    const QPointF position = event->scenePosition();
    if (!panning_) {
        if ((position - pressPosition_).manhattanLength() < QApplication::startDragDistance())
            return;
        panning_ = true;
        // The drag starts where the press was, so the photo follows the pointer one to one.
        _onPanStart(pressPosition_);
    }
    _onPanUpdate(position);
}

void CollageTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    if (panning_) {
        panning_ = false;
        _onPanEnd();
        return;
    }
    auto model = model_;
    auto tile = tile_;
    model->selectTile(tile);
}

void CollageTile::mouseDoubleClickEvent(QMouseEvent* event) {
    // The press of the second click starts like any press: a drag from it still pans.
    mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const PhotoPtr& photo = tile_->photo;
    if (photo && (photo->croppedByHand || CropGeometry::usableZoom(photo->zoom) != 1.0)) {
        auto model = model_;
        model->resetPhotoCrop(tile_);
    }
}

void CollageTile::wheelEvent(QWheelEvent* event) {
    // Ctrl+wheel belongs to the page, a wheel during a drag to nobody.
    if (!tile_->photo || (event->modifiers() & Qt::ControlModifier) || pressed_ ||
        event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    event->accept();
    wheelNotches_ += event->angleDelta().y() / 120.0;
    // High-resolution wheels send fractions of a notch: zoom by whole eighths of one.
    const double notches = std::trunc(wheelNotches_ * 8) / 8;
    if (notches == 0)
        return;
    wheelNotches_ -= notches;
    if (!wheelRest_) {
        wheelRest_ = new QTimer(this);
        wheelRest_->setSingleShot(true);
        wheelRest_->setInterval(kWheelRestMs);
        connect(wheelRest_, &QTimer::timeout, this, [this] {
            wheelNotches_ = 0;
            model_->sealStep();
        });
    }
    wheelRest_->start();
    auto model = model_;
    TileZoom::zoomBy(*model, tile_, std::pow(TileZoom::kStep, notches), QSizeF(size()),
                     event->position(), true);
}

void CollageTile::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    openMenu(event->globalPos());
}

std::vector<TileCommandGroup> CollageTile::commands() {
    const auto& texts = AppLocalizations::of(this);
    std::vector<TileCommandGroup> groups;
    QPointer<CollageTile> self(this);
    // The commands may run once the tile has left the page: they hold what they change.
    auto model = model_;
    auto tile = tile_;
    const bool hasPhoto = tile_->photo != nullptr;
    groups.push_back({TileCommand{hasPhoto ? texts.replacePhoto() : texts.addPhoto(),
                                  hasPhoto ? "replace_photo" : "add_photo",
                                  [self] {
                                      if (self)
                                          self->_replacePhoto();
                                  },
                                  pickPhoto_ != nullptr}});
    if (hasPhoto) {
        const double zoom = CropGeometry::usableZoom(tile_->photo->zoom);
        const bool roomToZoom = zoom < TileZoom::limit(*model_, tile_) - 1e-9;
        // The menu's steps zoom around the tile's centre; each is an undo step of its own.
        auto zoomBy = [self, model, tile](double factor) {
            return [self, model, tile, factor] {
                if (self && model->contains(tile.get()))
                    TileZoom::zoomBy(*model, tile, factor, QSizeF(self->size()),
                                     QPointF(self->width() / 2.0, self->height() / 2.0), false);
            };
        };
        groups.push_back(
            {TileCommand{texts.zoomIn(), QString(), zoomBy(TileZoom::kStep), roomToZoom},
             TileCommand{texts.zoomOut(), QString(), zoomBy(1 / TileZoom::kStep), zoom > 1},
             TileCommand{texts.zoomFit(), QString(),
                         [model, tile] {
                             if (model->contains(tile.get()))
                                 TileZoom::fit(*model, tile);
                         },
                         zoom > 1}});
    }
    TileCommandGroup insert;
    const std::pair<QString, TileEdge> edges[] = {{texts.insertTileAbove(), TileEdge::top},
                                                  {texts.insertTileBelow(), TileEdge::bottom},
                                                  {texts.insertTileLeft(), TileEdge::left},
                                                  {texts.insertTileRight(), TileEdge::right}};
    for (const auto& [text, edge] : edges) {
        insert.push_back(TileCommand{text, QString(), [model, tile, edge = edge] {
                                         if (model->contains(tile.get()))
                                             model->insertTile(tile, edge);
                                     }});
    }
    groups.push_back(std::move(insert));
    groups.push_back({TileCommand{texts.removeTile(), "delete", [model, tile] {
                                      if (model->contains(tile.get()))
                                          model->removeTile(tile);
                                  }}});
    return groups;
}

void CollageTile::openMenu(QPoint globalPosition) {
    auto model = model_;
    auto tile = tile_;
    model->selectTile(tile);
    TileMenu::build(commands(), this)->popup(globalPosition);
}

void CollageTile::_onPanStart(QPointF windowPosition) {
    if (!tile_->photo)
        return;
    dragging_ = true;
    // From what the tile shows, which may be the focus's placement rather than the alignment.
    liveAlignment_ = shownAlignment();
    lastGlobalPosition_ = windowPosition;
    _showDragFeedback();
}

QImage CollageTile::_coverPicture() const {
    if (!scaled_.isNull() && shownPhoto_ == tile_->photo)
        return scaled_;
    return shownImage_;
}

void CollageTile::_showDragFeedback() {
    const PhotoPtr photo = tile_->photo;
    if (!dragging_ || !photo)
        return;
    // Over the area that holds the page, so a crop shows the photo beyond the page's edge too.
    QWidget* area = parentWidget() && parentWidget()->parentWidget()
                        ? parentWidget()->parentWidget()
                        : window();
    TileDragFeedback* feedback = TileDragFeedback::over(area);
    feedback_ = feedback;
    const QPoint origin = mapTo(area, QPoint(0, 0));
    const QImage picture = _coverPicture();
    const TileNodePtr target = registry_ ? registry_->tileAt(lastGlobalPosition_) : nullptr;
    if (target && target != tile_) {
        QRect rect;
        if (QWidget* element = registry_->keyFor(target).element())
            rect = QRect(element->mapTo(area, QPoint(0, 0)), element->size());
        feedback->showSwap(rect, area->mapFrom(window(), lastGlobalPosition_), picture);
        return;
    }
    const QPointF overflow = coverOverflow(QSizeF(size()), *photo);
    const Alignment a = liveAlignment_.value_or(photo->alignment);
    const QRectF cover(-overflow.x() * std::clamp(a.x, 0.0, 1.0),
                       -overflow.y() * std::clamp(a.y, 0.0, 1.0), width() + overflow.x(),
                       height() + overflow.y());
    feedback->showCrop(QRect(origin, size()), cover.translated(origin), picture);
}

void CollageTile::_endDragFeedback() {
    if (feedback_)
        feedback_->end();
    feedback_.clear();
}

void CollageTile::_onPanUpdate(QPointF windowPosition) {
    if (!dragging_)
        return;
    const QPointF delta = windowPosition - lastGlobalPosition_;
    lastGlobalPosition_ = windowPosition;
    const PhotoPtr photo = tile_->photo;
    if (width() <= 0 || height() <= 0 || !photo || !liveAlignment_)
        return;
    const QPointF overflow = coverOverflow(QSizeF(size()), *photo);
    const double ax = overflow.x() > 0 ? -delta.x() / overflow.x() : 0.0;
    const double ay = overflow.y() > 0 ? -delta.y() / overflow.y() : 0.0;
    liveAlignment_ = Alignment{std::clamp(liveAlignment_->x + ax, 0.0, 1.0),
                               std::clamp(liveAlignment_->y + ay, 0.0, 1.0)};
    update();
    _showDragFeedback();
}

void CollageTile::_onPanEnd() {
    if (!dragging_)
        return;
    dragging_ = false;
    _endDragFeedback();
    const TileNodePtr target = registry_ ? registry_->tileAt(lastGlobalPosition_) : nullptr;
    const std::optional<Alignment> live = liveAlignment_;
    liveAlignment_.reset();
    // The model notifies synchronously and the canvas may rebuild around us; keep our own refs.
    auto model = model_;
    auto tile = tile_;
    QPointer<CollageTile> self(this);
    if (!target || target == tile) {
        if (live)
            model->setPhotoAlignment(tile, *live);
    } else {
        model->swapPhotos(tile, target);
    }
    if (self)
        update();
}

void CollageTile::_replacePhoto() {
    if (!pickPhoto_)
        return;
    std::weak_ptr<CollageModel> weakModel = model_;
    TileNodePtr tile = tile_;
    pickPhoto_(this, [weakModel, tile](PhotoPtr photo) {
        auto model = weakModel.lock();
        // The tile may have left the layout while the picker was open.
        if (photo && model && model->contains(tile.get()))
            model->fillTile(tile, photo);
    });
}

}  // namespace tilora
