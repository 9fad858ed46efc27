/*
 * Builds a popup menu with one check entry per guide kind and reports each switch through the
 * callback given to the constructor. State also flows the other way: showActive sets the ticks
 * with signals blocked, so the callback does not hear them. The highlight follows showActive
 * alone; a click changes it only once the new set is passed back in.
 */
#include "widgets/editor/guides_button.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "l10n/app_localizations.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/theme.h"

namespace tilora {

namespace {

// Entry i of the menu stands for kOrder[i]; the constructor's labels and showActive rely on this
// order.
constexpr GuideType kOrder[] = {GuideType::cross, GuideType::crosshair, GuideType::thirds};

// A menu whose check entries toggle without closing it.
class StayOpenMenu : public QMenu {
  public:
    using QMenu::QMenu;

  protected:
    // Skipping the base handler, which would close the menu, keeps it open; other releases go to
    // QMenu.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QAction* action = actionAt(event->position().toPoint());
        if (action && action->isCheckable() && action->isEnabled()) {
            action->trigger();
            return;
        }
        QMenu::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        QAction* action = activeAction();
        const bool activate = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                              event->key() == Qt::Key_Space;
        if (activate && action && action->isCheckable() && action->isEnabled()) {
            action->trigger();
            return;
        }
        QMenu::keyPressEvent(event);
    }
};

}  // namespace

GuidesButton::GuidesButton(Toggled toggled, QWidget* parent) : QToolButton(parent) {
    const auto& texts = AppLocalizations::of(this);
    setObjectName("guidesCommand");
    setIcon(icons::get("grid"));
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setToolTip(texts.guides());
    setAccessibleName(texts.guides());
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new StayOpenMenu(this);
    menu->setObjectName("guidesMenu");
    const QString labels[] = {texts.guideCross(), texts.guideCrosshair(), texts.guideThirds()};
    for (int i = 0; i < 3; ++i) {
        QAction* action = menu->addAction(labels[i]);
        action->setCheckable(true);
        const GuideType kind = kOrder[i];
        // The lambda keeps its own copies of callback and kind. An empty callback would throw on
        // the first toggle.
        connect(action, &QAction::toggled, this, [toggled, kind](bool on) { toggled(kind, on); });
    }
    setMenu(menu);
}

void GuidesButton::showActive(const std::vector<GuideType>& active) {
    const auto actions = menu()->actions();
    for (int i = 0; i < actions.size() && i < 3; ++i) {
        const bool on = std::find(active.begin(), active.end(), kOrder[i]) != active.end();
        if (actions[i]->isChecked() != on) {
            const QSignalBlocker blocker(actions[i]);
            actions[i]->setChecked(on);
        }
    }
    const bool highlight = !active.empty();
    if (highlighted_ == highlight)
        return;
    highlighted_ = highlight;
    setProperty("highlighted", highlight);
    update();
}

void GuidesButton::paintEvent(QPaintEvent* event) {
    // This scope ends the painter before the base class paints: two may not be active on one
    // widget, and the icon must land over the fill.
    if (highlighted_) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::secondaryContainer);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    QToolButton::paintEvent(event);
}

}  // namespace tilora
