#pragma once

#include <QToolButton>
#include <functional>
#include <vector>

#include "widgets/editor/guides_overlay.h"

namespace tilora {

// The guides menu button: a check entry per kind of guide, the menu staying open so several can
// be switched in one visit; drawn highlighted while any guide is on.
class GuidesButton : public QToolButton {
  public:
    using Toggled = std::function<void(GuideType type, bool on)>;
    GuidesButton(Toggled toggled, QWidget* parent);

    // Ticks the active kinds and highlights the button while any is on.
    void showActive(const std::vector<GuideType>& active);
    bool highlighted() const { return highlighted_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool highlighted_ = false;
};

}  // namespace tilora
