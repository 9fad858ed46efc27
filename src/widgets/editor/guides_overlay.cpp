#include "widgets/editor/guides_overlay.h"

#include <QPainter>
#include <algorithm>

namespace tilora {

GuidesOverlay::GuidesOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("guidesOverlay");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GuidesOverlay::setGuides(const std::vector<GuideType>& guides) {
    // Compare as sets: the order in which kinds were switched on does not change the drawing.
    auto sorted = [](std::vector<GuideType> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    if (sorted(guides) == sorted(guides_))
        return;
    guides_ = guides;
    update();
}

std::vector<QLineF> GuidesOverlay::lines(const std::vector<GuideType>& guides, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    const auto has = [&](GuideType t) {
        return std::find(guides.begin(), guides.end(), t) != guides.end();
    };
    std::vector<QLineF> out;
    if (has(GuideType::cross)) {
        out.emplace_back(0, 0, w, h);
        out.emplace_back(w, 0, 0, h);
    }
    if (has(GuideType::crosshair)) {
        out.emplace_back(w / 2, 0, w / 2, h);
        out.emplace_back(0, h / 2, w, h / 2);
    }
    if (has(GuideType::thirds)) {
        out.emplace_back(w / 3, 0, w / 3, h);
        out.emplace_back(2 * w / 3, 0, 2 * w / 3, h);
        out.emplace_back(0, h / 3, w, h / 3);
        out.emplace_back(0, 2 * h / 3, w, 2 * h / 3);
    }
    return out;
}

void GuidesOverlay::paintEvent(QPaintEvent*) {
    if (guides_.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen dark(QColor::fromRgba(0x66000000), 1.6, Qt::SolidLine, Qt::FlatCap);
    const QPen light(QColor::fromRgba(0xE64DD0E1), 0.8, Qt::SolidLine, Qt::FlatCap);
    // Each line gets its dark edge and its light core before the next line, so a later guide
    // lies on top where two cross.
    for (const QLineF& line : lines(guides_, QSizeF(size()))) {
        painter.setPen(dark);
        painter.drawLine(line);
        painter.setPen(light);
        painter.drawLine(line);
    }
}

}  // namespace tilora
