/*
 * Shows one library photo as a cell that can be clicked. The constructor takes the thumbnail from
 * the cache or requests it, and until it comes paintEvent draws only the background and the size
 * strip. Two pictures are held: image_ as delivered, and scaled_, made from it for the current
 * cell size.
 */
#include "screens/photo_thumb.h"

#include <QPainter>
#include <QPainterPath>

#include "imaging/photo_decoder.h"
#include "screens/thumbnail_cache.h"
#include "widgets/controls/theme.h"

namespace tilora {

PhotoThumb::PhotoThumb(PhotoPtr photo, bool tappable, QWidget* parent)
    : QAbstractButton(parent), photo_(std::move(photo)) {
    setObjectName("photoThumb");
    // Stays enabled in library mode too, so the wheel and the scroll area keep working over it;
    // there simply is nothing connected to its clicks.
    tappable_ = tappable;
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    if (tappable) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    // The size, such as 400×200, is the only text the cell has, so it also serves as its name for
    // screen readers.
    setAccessibleName(sizeText());
    image_ = ThumbnailCache::instance().cached(*photo_);
    if (image_.isNull()) {
        ThumbnailCache::instance().request(photo_, this, [this](QImage image) {
            image_ = std::move(image);
            // The scaled copy belongs to the old image. Its size could still match the cell, so it
            // is dropped to make the next paint build a new one.
            scaled_ = QPixmap();
            update();
        });
    }
}

QString PhotoThumb::sizeText() const {
    return QString::number(photo_->pixelWidth) + QString::fromUtf8("×") +
           QString::number(photo_->pixelHeight);
}

void PhotoThumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF cell = rect();
    QPainterPath clip;
    clip.addRoundedRect(cell, 8, 8);
    painter.setClipPath(clip);
    painter.fillRect(cell, theme::surfaceVariant);
    if (!image_.isNull()) {
        // Scaled once per cell size, so scrolling only copies pixels.
        const qreal ratio = devicePixelRatioF();
        // In device pixels, so the picture stays sharp on scaled displays; moving to a screen with
        // another ratio changes this size and forces a new copy.
        const QSize device = (cell.size() * ratio).toSize();
        if (scaled_.isNull() || scaled_.size() != device) {
            // Cover the cell and cut what stands out on both sides equally.
            const double scale = std::max(double(device.width()) / image_.width(),
                                          double(device.height()) / image_.height());
            const QSizeF shown(device.width() / scale, device.height() / scale);
            const QRect source(int((image_.width() - shown.width()) / 2),
                               int((image_.height() - shown.height()) / 2), int(shown.width()),
                               int(shown.height()));
            scaled_ = QPixmap::fromImage(PhotoDecoder::resized(image_.copy(source), device));
            // Tells the painter that the pixmap is already in device pixels, so it is drawn at the
            // cell's logical size.
            scaled_.setDevicePixelRatio(ratio);
        }
        painter.drawPixmap(cell.topLeft(), scaled_);
    }
    if (tappable_ && underMouse())
        painter.fillRect(cell, QColor(255, 255, 255, 40));

    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const int strip = QFontMetrics(font).height() + 8;
    const QRectF footer(cell.left(), cell.bottom() - strip, cell.width(), strip);
    painter.fillRect(footer, QColor(0, 0, 0, 130));
    painter.setPen(Qt::white);
    painter.drawText(footer, Qt::AlignCenter, sizeText());
}

}  // namespace tilora
