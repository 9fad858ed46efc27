/*
 * Keeps a drop-down and a button in step with one divider of the shared model. The constructor
 * builds the row, registers a listener and fills the list once; from then on a change to the
 * border classes or the layout structure runs _rebuild again. A choice in the list goes straight
 * to the model, and the list's new state is meant to come back through that listener rather than
 * being set here. The listener captures this widget, so the id kept in listener_ ties the
 * registration to the widget's lifetime.
 */
#include "widgets/editor/divider_context_toolbar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

#include "l10n/app_localizations.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/number_text.h"
#include "widgets/controls/theme.h"
#include "widgets/editor/border_class_editor_dialog.h"
#include "widgets/editor/border_class_name.h"

namespace tilora {

namespace {

constexpr int kShadow = 6;  // the raised bar's shadow falls inside its own top edge

// The brush takes the colour with its alpha, so a translucent class shows a translucent dot; the
// grey outline keeps a white or nearly clear one visible.
QIcon colorDot(Argb argb) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xFF9E9E9E), 1));
    painter.setBrush(QColor::fromRgba(argb));
    // Half a pixel of inset leaves room for the 1 px outline: its outer edge runs from 0 to 14,
    // exactly the pixmap's size.
    painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    return QIcon(pixmap);
}

}  // namespace

QString DividerContextToolbar::entryText(const BorderClass& cls) {
    return BorderClassName::of(cls) + " (" + shortestNumberText(cls.width) + " mm)";
}

DividerContextToolbar::DividerContextToolbar(std::shared_ptr<CollageModel> model,
                                             DividerRef divider, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), divider_(std::move(divider)) {
    setObjectName("dividerContextToolbar");
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const auto& texts = AppLocalizations::of(this);
    auto* row = new QHBoxLayout(this);
    // The top margin is 16, 10 plus the shadow's 6, so the controls stay clear of the shadow and
    // look evenly spaced below it.
    row->setContentsMargins(16, 10 + kShadow, 16, 10);
    row->setSpacing(0);
    row->addStretch(1);
    auto* label = new QLabel(texts.borderClassLabel(), this);
    row->addWidget(label);
    row->addSpacing(8);
    classes_ = new QComboBox(this);
    classes_->setObjectName("borderClassBox");
    classes_->setIconSize(QSize(14, 14));
    classes_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(classes_);
    row->addSpacing(16);
    manage_ = new QToolButton(this);
    manage_->setObjectName("manageClasses");
    manage_->setText(texts.manageClasses());
    manage_->setIcon(icons::get("sliders"));
    manage_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    manage_->setAutoRaise(true);
    manage_->setProperty("variant", "text");
    row->addWidget(manage_);
    row->addStretch(1);

    // activated fires for the entry already shown too: choosing it again still assigns it.
    connect(classes_, &QComboBox::activated, this, [this](int index) {
        // The class is found by the id stored with the entry, not by its position, which shifts
        // when classes are added or removed.
        const QString id = classes_->itemData(index).toString();
        // Local copies: the call below does not lean on this toolbar's members, should a listener
        // delete the toolbar meanwhile.
        auto model = model_;
        auto node = divider_.node;
        model->setDividerBorderClass(node, divider_.index, id.toStdString());
    });
    connect(manage_, &QToolButton::clicked, this,
            [this] { BorderClassEditorDialog::show(this, model_); });

    listener_ = model_->addListener([this](Changes changes) {
        if (changes.has(Change::borderClasses | Change::layoutStructure))
            _rebuild();
    });
    // The listener reports later changes only, so the first fill is done by hand.
    _rebuild();
}

// The model is shared and may outlive the toolbar; a listener left behind would call _rebuild on a
// destroyed widget.
DividerContextToolbar::~DividerContextToolbar() {
    model_->removeListener(listener_);
}

void DividerContextToolbar::_rebuild() {
    const auto& registry = model_->borderClasses();
    const auto& node = divider_.node;
    // A structure change can leave the divider without a node or with an index past the end; the
    // list then stays as it was. The negative test comes first because the cast would turn -1 into
    // a huge number.
    if (!node || divider_.index < 0 || std::size_t(divider_.index) >= node->dividerClassIds.size())
        return;
    // The id is read from the class that resolve returns, not from the stored text, so the
    // comparison in the loop is between ids of registry classes.
    const std::string shown = registry.resolve(node->dividerClassIds[divider_.index]).id;
    // Lasts to the end of the method, so the box sends no index changes while its rows are half
    // rewritten.
    const QSignalBlocker blocker(classes_);
    // Rewrite the entries in place where they exist so an open list does not jump.
    const int count = int(registry.classes.size());
    // Surplus rows go from the end: with 5 rows and 3 classes, rows 4 and 3 are removed.
    // Afterwards there are at most count rows, so the loop below appends any missing one exactly
    // at index i.
    while (classes_->count() > count)
        classes_->removeItem(classes_->count() - 1);
    // The first entry is selected if no class matches.
    int current = 0;
    for (int i = 0; i < count; ++i) {
        const BorderClass& cls = *registry.classes[std::size_t(i)];
        const QString id = QString::fromStdString(cls.id);
        if (i < classes_->count()) {
            classes_->setItemText(i, entryText(cls));
            classes_->setItemIcon(i, colorDot(cls.color));
            classes_->setItemData(i, id);
        } else {
            classes_->addItem(colorDot(cls.color), entryText(cls), id);
        }
        if (cls.id == shown)
            current = i;
    }
    // Set last, when the rows up to current are sure to exist.
    classes_->setCurrentIndex(current);
}

void DividerContextToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::surface);
    // Elevation: a soft shadow along the top edge, cast onto the bar from the page above.
    QLinearGradient shade(0, 0, 0, kShadow);
    // Black fades from alpha 50 at the top edge to clear at 6 px, where the plain surface takes
    // over.
    shade.setColorAt(0, QColor(0, 0, 0, 50));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(QRect(0, 0, width(), kShadow), shade);
}

}  // namespace tilora
