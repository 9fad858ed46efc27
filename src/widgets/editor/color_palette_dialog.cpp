#include "widgets/editor/color_palette_dialog.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "widgets/controls/color_swatch.h"

namespace tilora {

namespace {

constexpr int kSwatchDiameter = 32;
constexpr int kSpacing = 8;
constexpr int kPerLine = 6;

}  // namespace

const std::vector<Argb>& ColorPaletteDialog::colors() {
    static const std::vector<Argb> palette = {
        0xFF1A1A1A, 0xFFFFFFFF, 0xFF9E9E9E, 0xFFC62828, 0xFFAD1457, 0xFF6A1B9A,
        0xFF1565C0, 0xFF00838F, 0xFF2E7D32, 0xFFF9A825, 0xFFEF6C00, 0xFF4E342E,
    };
    return palette;
}

ColorPaletteDialog* ColorPaletteDialog::choose(QWidget* context,
                                               std::function<void(std::optional<Argb>)> done) {
    auto* dialog = new ColorPaletteDialog(context, std::move(done));
    dialog->open();
    return dialog;
}

ColorPaletteDialog::ColorPaletteDialog(QWidget* context,
                                       std::function<void(std::optional<Argb>)> done)
    : OverlayDialog(context), done_(std::move(done)) {
    setObjectName("colorPaletteDialog");
    setTitle(AppLocalizations::of(this).chooseColor());
    // The swatches wrap onto a second line at the dialog's width.
    auto* grid = new QGridLayout;
    grid->setSpacing(kSpacing);
    const auto& palette = colors();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        auto* swatch = new ColorSwatch(QColor::fromRgba(palette[i]), kSwatchDiameter, this);
        swatch->setObjectName(QString("swatch%1").arg(i));
        swatch->setAccessibleName(QColor::fromRgba(palette[i]).name(QColor::HexArgb));
        const Argb color = palette[i];
        connect(swatch, &QAbstractButton::clicked, this, [this, color] {
            auto done = std::move(done_);
            done_ = nullptr;
            closeDialog();
            if (done)
                done(color);
        });
        grid->addWidget(swatch, int(i) / kPerLine, int(i) % kPerLine);
    }
    body()->addLayout(grid);
    connect(this, &OverlayDialog::dismissed, this, [this] {
        auto done = std::move(done_);
        done_ = nullptr;
        if (done)
            done(std::nullopt);
    });
}

}  // namespace tilora
