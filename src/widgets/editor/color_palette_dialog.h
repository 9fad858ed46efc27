#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "models/border_class.h"
#include "widgets/controls/overlay_dialog.h"

namespace tilora {

// "Choose color": the twelve border colours as round swatches. Clicking one closes the palette
// with that colour; closing it any other way chooses nothing.
class ColorPaletteDialog : public OverlayDialog {
    Q_OBJECT
  public:
    static const std::vector<Argb>& colors();

    // done receives the chosen colour, or nothing when the palette was dismissed.
    static ColorPaletteDialog* choose(QWidget* context,
                                      std::function<void(std::optional<Argb>)> done);

  private:
    ColorPaletteDialog(QWidget* context, std::function<void(std::optional<Argb>)> done);
    std::function<void(std::optional<Argb>)> done_;
};

}  // namespace tilora
