/*
 * Offers the fixed print resolutions in a drop-down and writes the picked one to the shared model.
 * Nothing here listens to the model: sync reads its value once at construction, and the owner has
 * to call it again after the target changes elsewhere.
 */
#include "widgets/editor/dpi_selector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include "l10n/app_localizations.h"
#include "layout/resolution_advisor.h"
#include "models/collage_model.h"

namespace tilora {

DpiSelector::DpiSelector(std::shared_ptr<CollageModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName("dpiSelector");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* label = new QLabel(AppLocalizations::of(this).targetDpi(), this);
    label->setObjectName("dpiLabel");
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    row->addWidget(label);
    box_ = new QComboBox(this);
    box_->setObjectName("dpiBox");
    box_->setAccessibleName(AppLocalizations::of(this).targetDpi());
    // The number itself travels as item data, so the handler never parses the displayed text.
    for (double value : kPrintDpiChoices)
        box_->addItem(QString::number(value), value);
    row->addWidget(box_);
    // Picking an entry always sets it, also the one already shown.
    connect(box_, &QComboBox::activated, this, [this](int index) {
        auto model = model_;
        model->setTargetPrintDpi(box_->itemData(index).toDouble());
    });
    sync();
}

void DpiSelector::sync() {
    int shown = 1;  // 300 for values the drop-down does not offer; the document keeps its own
    // The bound covers the three choices and must follow the list if it grows.
    for (int i = 0; i < 3; ++i) {
        if (kPrintDpiChoices[i] == model_->targetPrintDpi())
            shown = i;
    }
    if (box_->currentIndex() != shown) {
        // Showing a value must not look like a change of selection to anyone connected to the box.
        const QSignalBlocker blocker(box_);
        box_->setCurrentIndex(shown);
    }
}

}  // namespace tilora
