/*
 * Draws a round icon button from a Look, which holds its sizes and colours. look_ keeps the
 * full-size values, and scaled() derives the current ones both for the widget's size in setScale()
 * and for the drawing in paintEvent(), so the two agree. Painting puts a disc from the shared
 * pixmap cache below a tinted icon; a look without a valid fill gets the icon alone.
 */
#include "widgets/editor/tile_icon_button.h"

#include <QPainter>
#include <QPixmapCache>
#include <cmath>

#include "widgets/controls/theme.h"
#include "widgets/controls/tinted_icon.h"

namespace tilora {

TileIconButton::Look TileIconButton::dark() {
    return Look{24, 16, QColor(0, 0, 0, 138), Qt::white, false};
}

TileIconButton::Look TileIconButton::plus() {
    return Look{22, 18, theme::primary, Qt::white, true};
}

TileIconButton::Look TileIconButton::addPhoto() {
    return Look{32, 32, QColor(), QColor(0xFF9E9E9E), false};
}

TileIconButton::TileIconButton(const QString& iconName, const QString& accessibleLabel,
                               const Look& look, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), look_(look) {
    setAccessibleName(accessibleLabel);
    setToolTip(accessibleLabel);
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint the button when the pointer enters or leaves, which the lighter hover fill
    // depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Raised buttons need a little room below for their shadow.
    const int extra = look_.raised ? 2 : 0;
    setFixedSize(look_.diameter + extra, look_.diameter + extra);
}

QSize TileIconButton::sizeHint() const {
    return size();
}

TileIconButton::Look TileIconButton::scaled() const {
    // Starts from look_ each time, so rounding never builds up over several scale changes. At 0.75
    // a diameter of 24 becomes 18, and 22 becomes 17 (16.5 rounded away from zero).
    Look look = look_;
    if (scale_ != 1) {
        look.diameter = int(std::lround(look_.diameter * scale_));
        look.iconSize = int(std::lround(look_.iconSize * scale_));
    }
    return look;
}

void TileIconButton::setScale(double scale) {
    if (scale == scale_)
        return;
    scale_ = scale;
    const Look look = scaled();
    // The shadow's room is not scaled: a raised 22 px disc at 0.75 needs 17 + 2 = 19 px.
    // TileControlsLayout reckons with the same 2 px, so change both together.
    const int extra = look.raised ? 2 : 0;
    setFixedSize(look.diameter + extra, look.diameter + extra);
    update();
}

namespace {

// The disc with its shadow, drawn once per look and state: antialiased ellipses are among the
// dearest things the software painter does, and a selection shows six of these buttons at once.
QPixmap disc(const TileIconButton::Look& look, QColor fill, QSize size, double dpr) {
    // The key must name everything that affects the pixels, or one button would get another's
    // disc. Hover and pressed states are covered by the fill colour.
    const QString key = QStringLiteral("tilora-disc-%1-%2-%3-%4x%5@%6")
                            .arg(look.diameter)
                            .arg(fill.rgba())
                            .arg(look.raised)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap((QSizeF(size) * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, look.diameter, look.diameter);
    painter.setPen(Qt::NoPen);
    // The wider shadow ends at diameter + 1.5 + 0.5, which uses up exactly the 2 px of room below
    // the disc.
    if (look.raised) {
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(circle.translated(0, 1.5).adjusted(-0.5, -0.5, 0.5, 0.5));
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawEllipse(circle.translated(0, 1));
    }
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    // The painter has to release the pixmap before it is shared with the cache and the caller.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace

void TileIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look look = scaled();
    if (look.fill.isValid()) {
        QColor fill = look.fill;
        // Pressed is tested first, because the pointer is usually over a pressed button as well.
        if (isDown())
            fill = fill.darker(120);
        else if (underMouse())
            fill = fill.lighter(115);
        painter.drawPixmap(0, 0, disc(look, fill, size(), devicePixelRatioF()));
    }
    // Measured from the disc, not the widget, whose extra shadow room would push the icon off
    // centre: a 22 px disc has its centre at 11, although the widget is 24 px wide.
    const QPointF centre(look.diameter / 2.0, look.diameter / 2.0);
    const QRectF iconRect(centre.x() - look.iconSize / 2.0, centre.y() - look.iconSize / 2.0,
                          look.iconSize, look.iconSize);
    const QPixmap icon = tintedIcon(iconName_, QSize(look.iconSize, look.iconSize), look.iconColor,
                                    devicePixelRatioF());
    if (!icon.isNull()) {
        painter.drawPixmap(iconRect.topLeft(), icon);
    } else if (iconName_ == "add") {
        // Without an icon set the plus is simple enough to draw.
        QPen pen(look.iconColor, 2);
        painter.setPen(pen);
        const QPointF c = iconRect.center();
        // For an 18 px icon each arm is 5.76 px long, so the plus spans about 11.5 px. Any other
        // icon that is missing leaves just the disc, if there is one.
        const double r = look.iconSize * 0.32;
        painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    }
}

}  // namespace tilora
