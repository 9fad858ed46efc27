#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "models/border_class.h"
#include "widgets/controls/overlay_dialog.h"

namespace tilora {

// "Choose color": the twelve border colours as round swatches, and a field for any other colour
// in hexadecimal (#RRGGBB, or #AARRGGBB with its opacity). Clicking a swatch, or "Use" (Return)
// with a valid colour in the field, closes the palette with that colour; closing it any other way
// chooses nothing.
class ColorPaletteDialog : public OverlayDialog {
    Q_OBJECT
  public:
    static const std::vector<Argb>& colors();
    // The colour a hexadecimal text names: 6 digits opaque, 8 digits with alpha first, the "#"
    // optional, spaces around ignored. None for anything else.
    static std::optional<Argb> parseHex(const QString& text);
    // The colour for a new border class: the first of the palette, in an order that starts with
    // the clearly distinct hues, that no class uses yet; blue when every one is taken.
    static Argb unusedColor(const BorderClassRegistry& registry);

    // done receives the chosen colour, or nothing when the palette was dismissed.
    static ColorPaletteDialog* choose(QWidget* context,
                                      std::function<void(std::optional<Argb>)> done);

  private:
    ColorPaletteDialog(QWidget* context, std::function<void(std::optional<Argb>)> done);
    std::function<void(std::optional<Argb>)> done_;
};

}  // namespace tilora
