/*
 * Shows a modal colour chooser that offers a fixed palette as swatches plus a field for a typed
 * hex colour, and reports the result through a callback. A swatch click, the use button, Enter in
 * the field and a dismissal all compete for the one callback held in done_; whichever comes first
 * moves it out and clears it, so it runs at most once. Typed text goes through parseHex both for
 * the live preview and again when it is applied. A separate helper picks a palette colour that no
 * border class has yet.
 */
#include "widgets/editor/color_palette_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "l10n/app_localizations.h"
#include "widgets/controls/color_swatch.h"

namespace tilora {

namespace {

constexpr int kSwatchDiameter = 32;
constexpr int kSpacing = 8;
constexpr int kPerLine = 6;

}  // namespace

// The position in this list sets a swatch's object name and its grid cell, so reordering changes
// both. unusedColor keeps the same twelve colours in an order of its own; a colour added here is
// not suggested there until it is added to both.
const std::vector<Argb>& ColorPaletteDialog::colors() {
    static const std::vector<Argb> palette = {
        0xFF1A1A1A, 0xFFFFFFFF, 0xFF9E9E9E, 0xFFC62828, 0xFFAD1457, 0xFF6A1B9A,
        0xFF1565C0, 0xFF00838F, 0xFF2E7D32, 0xFFF9A825, 0xFFEF6C00, 0xFF4E342E,
    };
    return palette;
}

// Surrounding spaces and a missing # are accepted; any other length or character gives nullopt.
// Eight digits are read with alpha first.
std::optional<Argb> ColorPaletteDialog::parseHex(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^#?([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"));
    const QRegularExpressionMatch match = hex.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString digits = match.captured(1);
    // The pattern admits at most eight hex digits, which fit 32 bits, so the conversion needs no
    // error check.
    const Argb value = digits.toUInt(nullptr, 16);
    // Six digits get full opacity: "#1565C0" becomes 0xFF1565C0, while "801565C0" keeps its alpha
    // of 0x80.
    return digits.size() == 6 ? (0xFF000000u | value) : value;
}

Argb ColorPaletteDialog::unusedColor(const BorderClassRegistry& registry) {
    // Blue first (what a new class always got), then the hues that tell gaps apart best; grey,
    // white and the near black of the default class last.
    static const Argb order[] = {0xFF1565C0, 0xFFC62828, 0xFF2E7D32, 0xFFF9A825,
                                 0xFF6A1B9A, 0xFF00838F, 0xFFEF6C00, 0xFFAD1457,
                                 0xFF4E342E, 0xFF9E9E9E, 0xFFFFFFFF, 0xFF1A1A1A};
    for (const Argb color : order) {
        // The whole value is compared, alpha included, so a half transparent blue does not count
        // as the opaque one.
        const bool used = std::any_of(registry.classes.begin(), registry.classes.end(),
                                      [color](const auto& cls) { return cls->color == color; });
        if (!used)
            return color;
    }
    // With all twelve taken, blue is given out again, so callers can't rely on the result being
    // unique.
    return order[0];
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
            // The callback is taken out before closing, so a dismissed signal raised by
            // closeDialog finds done_ empty and can't report nullopt as well.
            auto done = std::move(done_);
            done_ = nullptr;
            closeDialog();
            if (done)
                done(color);
        });
        // Six to a row: swatch 7 lands in row 1, column 1.
        grid->addWidget(swatch, int(i) / kPerLine, int(i) % kPerLine);
    }
    body()->addLayout(grid);

    // Any other colour, typed: a print shop's brand colour, a colour picked from a photo.
    const auto& texts = AppLocalizations::of(this);
    auto* custom = new QHBoxLayout;
    custom->setSpacing(kSpacing);
    auto* label = new QLabel(texts.customColor(), this);
    label->setObjectName("fieldLabel");
    custom->addWidget(label);
    auto* field = new QLineEdit(this);
    field->setObjectName("customColor");
    field->setPlaceholderText(QStringLiteral("#RRGGBB"));
    field->setAccessibleName(texts.customColor());
    // Room for # and eight digits, with one character to spare.
    field->setMaxLength(10);
    field->setFixedWidth(130);
    custom->addWidget(field);
    auto* preview = new ColorSwatch(QColor(Qt::transparent), kSwatchDiameter, this);
    preview->setObjectName("customSwatch");
    preview->setFocusPolicy(Qt::NoFocus);
    preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    custom->addWidget(preview);
    custom->addStretch(1);
    auto* use = new QPushButton(texts.useColor(), this);
    use->setObjectName("useCustomColor");
    use->setProperty("variant", "text");
    use->setEnabled(false);
    custom->addWidget(use);
    body()->addLayout(custom);
    connect(field, &QLineEdit::textChanged, this, [preview, use](const QString& text) {
        const std::optional<Argb> color = parseHex(text);
        use->setEnabled(color.has_value());
        preview->setColor(color ? QColor::fromRgba(*color) : QColor(Qt::transparent));
    });
    // Enter reaches this without passing the button's enabled state, so the text is checked again
    // here and an invalid entry leaves the dialog open.
    const auto apply = [this, field] {
        const std::optional<Argb> color = parseHex(field->text());
        if (!color)
            return;
        auto done = std::move(done_);
        done_ = nullptr;
        closeDialog();
        if (done)
            done(*color);
    };
    connect(use, &QPushButton::clicked, this, apply);
    connect(field, &QLineEdit::returnPressed, this, apply);

    connect(this, &OverlayDialog::dismissed, this, [this] {
        auto done = std::move(done_);
        done_ = nullptr;
        if (done)
            done(std::nullopt);
    });
}

}  // namespace tilora
