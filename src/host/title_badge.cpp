#include "host/title_badge.h"

#include <QPainter>

namespace tilora {

TitleBadge::TitleBadge(QWidget* owner, const QString& text)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint |
                         Qt::NoDropShadowWindowHint),
      _text(text) {
    // Bypassing the window manager keeps it from framing, focusing or listing the badge; the
    // badge is stacked above its owner by hand instead.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(text);
}

void TitleBadge::setTextFont(const QFont& font) {
    _font = font;
    update();
}

void TitleBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(210, 32, 32));
    painter.setPen(QColor(255, 255, 255));
    painter.setFont(_font);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, _text);
}

}  // namespace tilora
