#include "widgets/editor/collage_tile.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "imaging/photo_decoder.h"
#include "l10n/app_localizations.h"
#include "platform/background_pool.h"
#include "widgets/controls/theme.h"
#include "widgets/editor/photo_image_cache.h"
#include "widgets/editor/resolution_badge.h"
#include "widgets/editor/tile_hit_registry.h"
#include "widgets/editor/tile_icon_button.h"

namespace tilora {

namespace {

constexpr int kCornerInset = 4;
constexpr int kGroupGap = 4;
constexpr int kPlusInset = 2;
constexpr int kFrameWidth = 3;
// A scaled photo is reused while its scale is at most this much above the exact one.
constexpr double kReuseRange = 1.06;
constexpr double kInteractiveRoom = 1.03;
constexpr int kSettleMs = 150;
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
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    const auto& texts = AppLocalizations::of(this);

    addPhoto_ = new TileIconButton("add_photo", texts.addPhoto(), TileIconButton::addPhoto(), this);
    addPhoto_->setObjectName("addPhotoButton");
    connect(addPhoto_, &QAbstractButton::clicked, this, [this] { _replacePhoto(); });

    badge_ = new ResolutionBadge(this);
    replace_ = new TileIconButton("swap", texts.replacePhoto(), TileIconButton::dark(), this);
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

    static const std::array<std::pair<const char*, TileEdge>, 4> edges = {{
        {"plusTop", TileEdge::top},
        {"plusBottom", TileEdge::bottom},
        {"plusLeft", TileEdge::left},
        {"plusRight", TileEdge::right},
    }};
    for (std::size_t i = 0; i < edges.size(); ++i) {
        auto* button =
            new TileIconButton("add", texts.insertTileHere(), TileIconButton::plus(), this);
        button->setObjectName(edges[i].first);
        const TileEdge edge = edges[i].second;
        connect(button, &QAbstractButton::clicked, this, [this, edge] {
            auto model = model_;
            auto tile = tile_;
            model->insertTile(tile, edge);
        });
        plus_[i] = button;
    }

    frame_ = new SelectionFrame(this);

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

bool CollageTile::_isSelected() const {
    return model_->selectedTile() == tile_;
}

bool CollageTile::controlsVisible() const {
    return hovered_ || _isSelected();
}

std::optional<Alignment> CollageTile::shownAlignment() const {
    if (liveAlignment_)
        return liveAlignment_;
    if (tile_->photo)
        return tile_->photo->alignment;
    return std::nullopt;
}

void CollageTile::sync(const std::vector<std::pair<TileNodePtr, RectF>>* rectsMm) {
    if (registry_)
        registry_->keyFor(tile_).attach(this);
    const PhotoPtr& photo = tile_->photo;
    addPhoto_->setVisible(!photo);
    if (photo)
        badge_->refresh(*model_, tile_, photo, rectsMm);
    else
        badge_->hide();
    appliedControls_ = -1;  // the badge may have come or gone: place the controls again
    syncSelection();
    // Repaint only when the picture differs from the one on screen; a new size repaints anyway.
    if (photo != shownPhoto_ || (photo && !(photo->alignment == shownAlignment_)))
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
    replace_->setVisible(controls && hasPhoto);
    remove_->setVisible(controls);
    for (auto* button : plus_)
        button->setVisible(controls);
    frame_->setVisible(_isSelected());
    _placeControls();
}

void CollageTile::_placeControls() {
    const int w = width();
    const int h = height();
    addPhoto_->move((w - addPhoto_->width()) / 2, (h - addPhoto_->height()) / 2);

    // Top-right group, laid out from the right: remove, replace, badge.
    int x = w - kCornerInset;
    const int rowHeight =
        remove_->isVisibleTo(this) ? remove_->height() : ResolutionBadge::kDiameter;
    for (QWidget* item : {static_cast<QWidget*>(remove_), static_cast<QWidget*>(replace_),
                          static_cast<QWidget*>(badge_)}) {
        if (!item->isVisibleTo(this))
            continue;
        x -= item->width();
        item->move(x, kCornerInset + (rowHeight - item->height()) / 2);
        x -= kGroupGap;
    }

    const int d = TileIconButton::plus().diameter;
    plus_[0]->move((w - d) / 2, kPlusInset);
    plus_[1]->move((w - d) / 2, h - kPlusInset - d);
    plus_[2]->move(kPlusInset, (h - d) / 2);
    plus_[3]->move(w - kPlusInset - d, (h - d) / 2);

    frame_->setGeometry(rect());
    frame_->raise();
}

void CollageTile::resizeEvent(QResizeEvent*) {
    _placeControls();
}

QPointF CollageTile::coverOverflow(QSizeF size, const CollagePhoto& photo) {
    if (photo.pixelWidth <= 0 || photo.pixelHeight <= 0)
        return {};
    const double pw = double(photo.pixelWidth);
    const double ph = double(photo.pixelHeight);
    const double s = std::max(size.width() / pw, size.height() / ph);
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
        const double s = std::max(width() / pw, height() / ph);
        const QSize needed(int(std::ceil(pw * s * dpr)), int(std::ceil(ph * s * dpr)));
        QImage image = cache_ ? cache_->image(photo, needed) : QImage();
        if (!image.isNull()) {
            shownPhoto_ = photo;
            shownImage_ = image;
            shownAlignment_ = *shownAlignment();
            _paintPhoto(painter, photo, image, shownAlignment_);
        } else if (shownPhoto_ && !shownImage_.isNull()) {
            // Keep the previous picture until the new one is decoded: no blank frame on swap.
            _paintPhoto(painter, shownPhoto_, shownImage_, shownPhoto_->alignment);
        } else {
            painter.fillRect(rect(), kEmptyFill);
        }
    }
    if (badge_->isVisibleTo(this)) {
        // Faint shadow around the badge (black at 26 %, blur radius 2), drawn once.
        static const QImage shadow = [] {
            const int size = ResolutionBadge::kDiameter + 4;
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 24));
            p.drawEllipse(QRectF(0, 0, size, size));
            p.setBrush(QColor(0, 0, 0, 40));
            p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
            return image;
        }();
        painter.drawImage(badge_->pos() - QPoint(2, 2), shadow);
    }
}

void CollageTile::_paintPhoto(QPainter& painter, const PhotoPtr& photo, const QImage& image,
                              Alignment alignment) {
    const double dpr = devicePixelRatioF();
    const double w = width() * dpr;
    const double h = height() * dpr;
    if (w <= 0 || h <= 0)
        return;
    // Cover rule in device pixels: scale by the larger factor, cut the overflow by alignment.
    const double pw = double(std::max<std::int64_t>(photo->pixelWidth, 1));
    const double ph = double(std::max<std::int64_t>(photo->pixelHeight, 1));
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
    if (!pressed_)
        return;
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
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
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

void CollageTile::_onPanStart(QPointF windowPosition) {
    if (!tile_->photo)
        return;
    dragging_ = true;
    liveAlignment_ = tile_->photo->alignment;
    lastGlobalPosition_ = windowPosition;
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
}

void CollageTile::_onPanEnd() {
    if (!dragging_)
        return;
    dragging_ = false;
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
