/*
 * Paints a round button from a Look: an optional shadow, the disc, then a tinted icon in its
 * centre. The constructor fixes the widget's size from the same Look that paintEvent reads, so the
 * drawing fits the widget. The static functions supply ready-made Looks.
 */
#include "widgets/tile_icon_button.h"

#include <QPainter>

#include "widgets/theme.h"
#include "widgets/tinted_icon.h"

namespace tilora {

TileIconButton::Look TileIconButton::dark() {
    return Look{24, 16, QColor(0, 0, 0, 138), Qt::white, false};
}

TileIconButton::Look TileIconButton::plus() {
    return Look{22, 18, theme::primary, Qt::white, true};
}

TileIconButton::Look TileIconButton::addPhoto() {
    // The default QColor is invalid, which makes paintEvent leave out the disc and draw the icon
    // alone.
    return Look{32, 32, QColor(), QColor(0xFF9E9E9E), false};
}

TileIconButton::TileIconButton(const QString& iconName, const QString& accessibleLabel,
                               const Look& look, QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), look_(look) {
    setAccessibleName(accessibleLabel);
    // Clicking the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint when the mouse enters or leaves; the lighter fill in paintEvent depends on
    // it.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Raised buttons need a little room below for their shadow.
    const int extra = look_.raised ? 2 : 0;
    setFixedSize(look_.diameter + extra, look_.diameter + extra);
}

QSize TileIconButton::sizeHint() const {
    return size();
}

void TileIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disc sits at the top left, so a raised button's two extra pixels lie to the right and
    // below.
    const QRectF disc(0, 0, look_.diameter, look_.diameter);
    if (look_.fill.isValid()) {
        if (look_.raised) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 40));
            // Drawn before the disc, which covers all but the rim. For a diameter of 22 the shadow
            // ends at 22 + 1.5 + 0.5 = 24, exactly the widget's height.
            painter.drawEllipse(disc.translated(0, 1.5).adjusted(-0.5, -0.5, 0.5, 0.5));
            painter.setBrush(QColor(0, 0, 0, 30));
            painter.drawEllipse(disc.translated(0, 1));
        }
        QColor fill = look_.fill;
        if (isDown())
            fill = fill.darker(120);
        else if (underMouse())
            fill = fill.lighter(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(disc);
    }
    // A 16 pixel icon in a 24 pixel disc starts at 12 - 8 = 4.
    const QRectF iconRect(disc.center().x() - look_.iconSize / 2.0,
                          disc.center().y() - look_.iconSize / 2.0, look_.iconSize, look_.iconSize);
    const QPixmap icon = tintedIcon(iconName_, QSize(look_.iconSize, look_.iconSize),
                                    look_.iconColor, devicePixelRatioF());
    if (!icon.isNull()) {
        painter.drawPixmap(iconRect.topLeft(), icon);
    } else if (iconName_ == "add") {
        // Without an icon set the plus is simple enough to draw.
        QPen pen(look_.iconColor, 2);
        painter.setPen(pen);
        const QPointF c = iconRect.center();
        // For an 18 pixel icon each arm reaches 5.76 pixels from the centre.
        const double r = look_.iconSize * 0.32;
        painter.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
    }
}

}  // namespace tilora
