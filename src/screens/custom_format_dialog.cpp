/*
 * Builds a small form for a page's width and height in millimetres and turns the entries into a
 * paper format. A click on the create button reads both fields through parseSize; only when both
 * are usable is the format stored and the dialog accepted. The caller reads the format after that,
 * since a cancelled dialog leaves it unset.
 */
#include "screens/custom_format_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "l10n/app_localizations.h"

namespace tilora {

namespace {

// A labelled millimetre field: the label above, "mm" inside the field's right end.
QLineEdit* sizeField(QWidget* parent, QVBoxLayout* column, const QString& label,
                     const QString& value, const char* name) {
    auto* caption = new QLabel(label, parent);
    caption->setObjectName("fieldLabel");
    auto* field = new QLineEdit(value, parent);
    field->setObjectName(name);
    field->setFixedWidth(90);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setAccessibleName(label);
    auto* suffix = new QLabel("mm", field);
    suffix->setObjectName("fieldSuffix");
    // The suffix lies on top of the field, so clicks on it have to pass through to the text
    // beneath.
    suffix->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps typed digits from running under the suffix.
    field->setTextMargins(0, 0, 26, 0);
    suffix->adjustSize();
    // Needs the width from adjustSize just before. A suffix 20 pixels wide starts at 60 and ends
    // 10 short of the field's right edge.
    suffix->move(90 - suffix->width() - 10, 0);
    suffix->setFixedHeight(field->sizeHint().height());
    column->addWidget(caption);
    column->addWidget(field);
    return field;
}

}  // namespace

CustomFormatDialog::CustomFormatDialog(QWidget* parent) : QDialog(parent) {
    const AppLocalizations& texts = AppLocalizations::of(parent);
    setObjectName("customFormatDialog");
    setWindowTitle(texts.customFormat());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(texts.customFormat(), this);
    title->setObjectName("dialogTitle");
    layout->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    width_ = sizeField(this, left, texts.width(), "200", "widthField");
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    height_ = sizeField(this, right, texts.height(), "300", "heightField");
    auto* times = new QLabel(QString::fromUtf8("×"), this);
    times->setObjectName("timesSign");
    row->addLayout(left);
    row->addWidget(times, 0, Qt::AlignBottom);
    row->addLayout(right);
    row->addStretch(1);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(texts.cancel(), this);
    cancel->setProperty("variant", "text");
    // Buttons in a dialog are auto-default, so a focused cancel button would otherwise take the
    // Enter key from the create button.
    cancel->setAutoDefault(false);
    create_ = new QPushButton(texts.create(), this);
    create_->setObjectName("createButton");
    create_->setProperty("variant", "text");
    create_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(create_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, [this] { _create(); });
    // With the preset selected, the first digit typed replaces it.
    width_->setFocus();
    width_->selectAll();
}

std::optional<double> CustomFormatDialog::parseSize(const QString& text) {
    QString normalized = text;
    // "21,5" becomes 21.5, while "1,234.5" turns into "1.234.5" and is refused: grouping marks are
    // not understood.
    normalized.replace(',', '.');
    bool ok = false;
    const double value = normalized.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value;
}

void CustomFormatDialog::_create() {
    const auto width = parseSize(width_->text());
    const auto height = parseSize(height_->text());
    if (!width || !height)
        return;
    // Set before accept, so that whatever reacts to the accepted signal already finds the format.
    format_ = PaperFormatRegistry::custom(*width, *height);
    accept();
}

}  // namespace tilora
