/*
 * Builds the start page, where a click on a format card, a custom format or an opened project file
 * leads to the editor. All these routes meet in _pushEditor(), which notes the project's file and
 * puts the editor on the navigator. orientation_ is the state they share: setOrientation() changes
 * it, _refreshCards() redraws the cards for it, and _startProject() applies it to the chosen
 * format. Translated strings are kept apart in _retranslate(), so a language change leaves the
 * cards of the predefined formats alone.
 */
#include "screens/new_project_screen.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "l10n/app_localizations.h"
#include "models/collage_model.h"
#include "platform/file_io_service.h"
#include "screens/about_screen.h"
#include "screens/collage_editor_screen.h"
#include "screens/custom_format_dialog.h"
#include "screens/open_flow.h"
#include "screens/page_preview.h"
#include "widgets/controls/app_bar.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/controls/square_grid.h"
#include "widgets/controls/theme.h"

namespace tilora {

namespace {

// Holds a card's index into PaperFormatRegistry::predefined(). The custom card lacks it, and
// _refreshCards() tells the two kinds apart by that.
constexpr const char* formatIndexProperty = "formatIndex";

// Whole millimetres, a half going up: 210×297 mm.
QString sizeText(const PaperFormat& format) {
    // Adding 0.5 before floor rounds to the nearest whole number: 215.9 becomes 216 and 279.4
    // becomes 279.
    const auto mm = [](double v) { return QString::number(std::floor(v + 0.5), 'f', 0); };
    return mm(format.widthMm()) + QString::fromUtf8("×") + mm(format.heightMm()) + " mm";
}

// The label lets mouse events through, so a click on the text presses the card below it.
// _refreshCards() finds the labels of the format cards by the name given here.
QLabel* cardLabel(QWidget* card, const char* name) {
    auto* label = new QLabel(card);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One card per predefined format: the page preview above its name and size.
QPushButton* makeFormatCard(int index) {
    // Preview and labels stay blank here, because what they show depends on the orientation;
    // _refreshCards() fills them once the card is in the grid.
    auto* card = new QPushButton;
    card->setObjectName("formatCard");
    card->setProperty(formatIndexProperty, index);
    card->setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 10);
    column->setSpacing(2);
    column->addWidget(new PagePreview(card), 1);
    column->addSpacing(6);
    column->addWidget(cardLabel(card, "formatName"));
    column->addWidget(cardLabel(card, "formatSize"));
    return card;
}

// The button gets its text later, from _retranslate().
QToolButton* segment(const QString& icon, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setIcon(icons::get(icon));
    button->setIconSize(QSize(18, 18));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// busy_ is handed to OpenFlow by each way of opening a project, so a second opening cannot start
// while one is running.
NewProjectScreen::NewProjectScreen(QWidget* parent) : Screen(parent), busy_(new BusyWork(this)) {
    setObjectName("newProjectScreen");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    appBar_ = new AppBar(this, false);
    openButton_ = new QToolButton(appBar_);
    openButton_->setObjectName("openProjectButton");
    openButton_->setProperty("variant", "text");
    openButton_->setIcon(icons::get("folder", theme::primary));
    openButton_->setIconSize(QSize(20, 20));
    openButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    openButton_->setCursor(Qt::PointingHandCursor);
    connect(openButton_, &QToolButton::clicked, this, [this] { _openProject(); });
    appBar_->addActionWidget(openButton_);
    appBar_->addSpacing(4);
    aboutButton_ =
        appBar_->addIconAction(icons::get("info"), QString(), [this] { AboutScreen::open(this); });
    aboutButton_->setObjectName("aboutButton");
    page->addWidget(appBar_);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 24, 24, 0);
    body->setSpacing(0);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(0);
    columns->addLayout(body, 1);
    // The recent projects keep their fixed width at the side, while the body, with stretch 1,
    // takes the rest.
    columns->addWidget(_makeRecentProjects());
    _acceptProjectDrops();
    page->addLayout(columns, 1);

    orientationHeading_ = new QLabel(this);
    orientationHeading_->setObjectName("sectionHeading");
    body->addWidget(orientationHeading_);
    body->addSpacing(12);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    portraitSegment_ = segment("portrait", "segmentFirst", this);
    landscapeSegment_ = segment("landscape", "segmentLast", this);
    // Being exclusive, the group keeps one segment checked: a click on the checked one does not
    // uncheck it, and checking one unchecks the other.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(portraitSegment_);
    group->addButton(landscapeSegment_);
    portraitSegment_->setChecked(true);
    segments->addWidget(portraitSegment_);
    segments->addWidget(landscapeSegment_);
    segments->addStretch(1);
    body->addLayout(segments);
    // Connected to clicked, which setChecked() does not emit, so the setChecked() in
    // setOrientation() does not call back into it.
    connect(portraitSegment_, &QToolButton::clicked, this,
            [this] { setOrientation(PageOrientation::portrait); });
    connect(landscapeSegment_, &QToolButton::clicked, this,
            [this] { setOrientation(PageOrientation::landscape); });
    body->addSpacing(24);

    formatHeading_ = new QLabel(this);
    formatHeading_->setObjectName("sectionHeading");
    body->addWidget(formatHeading_);
    body->addSpacing(12);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("formatScroll");
    // The page inside follows the width of the scroll area, which lets the horizontal scroll bar
    // stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_ = new SquareGrid;
    grid_->setObjectName("formatGrid");
    grid_->setFixedColumns(4);
    grid_->setSpacing(12);
    const auto& formats = PaperFormatRegistry::predefined();
    for (int i = 0; i < static_cast<int>(formats.size()); ++i) {
        QPushButton* card = makeFormatCard(i);
        // The handler keeps the index and looks the format up on the click. _startProject() then
        // applies the orientation chosen at that moment, not the one set when the card was made.
        connect(card, &QPushButton::clicked, this, [this, i] {
            _startProject(PaperFormatRegistry::predefined()[static_cast<std::size_t>(i)]);
        });
        grid_->addItem(card);
    }

    // The card for a format of the user's own. It has no format index and no size label, so
    // _refreshCards() must pass over it.
    auto* custom = new QPushButton;
    custom->setObjectName("customFormatCard");
    custom->setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(custom);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* plus = new QLabel(custom);
    plus->setPixmap(icons::get("add", theme::primary).pixmap(32, 32));
    plus->setAlignment(Qt::AlignCenter);
    plus->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This stretch and the one after the label centre the plus sign and its text vertically.
    column->addStretch(1);
    column->addWidget(plus);
    customLabel_ = cardLabel(custom, "formatName");
    column->addWidget(customLabel_);
    column->addStretch(1);
    connect(custom, &QPushButton::clicked, this, [this] { _pickCustomFormat(); });
    grid_->addItem(custom);

    // Room below the last row so its cards' shadows and the snack bar do not cut them off.
    auto* gridPage = new QWidget;
    gridPage->setObjectName("scrollPage");
    auto* gridColumn = new QVBoxLayout(gridPage);
    gridColumn->setContentsMargins(0, 0, 0, 24);
    gridColumn->addWidget(grid_);
    gridColumn->addStretch(1);
    scroll->setWidget(gridPage);
    body->addWidget(scroll, 1);

    // Both calls need the finished page: _retranslate() uses the labels and buttons, and
    // _refreshCards() goes through the cards already in the grid.
    _retranslate();
    _refreshCards();
}

// Serves callers in code as well as the segments, so it checks the matching segment itself.
// orientation_ must be set before the cards are refreshed, since they read it.
void NewProjectScreen::setOrientation(PageOrientation orientation) {
    orientation_ = orientation;
    (orientation == PageOrientation::portrait ? portraitSegment_ : landscapeSegment_)
        ->setChecked(true);
    _refreshCards();
}

void NewProjectScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        _retranslate();
    Screen::changeEvent(event);
}

void NewProjectScreen::_retranslate() {
    const AppLocalizations& texts = AppLocalizations::of(this);
    appBar_->setTitle(texts.newProjectTitle());
    // The accessible name takes the plain translation, without the icon gap that goes into the
    // visible text.
    openButton_->setText(icons::withIconGap(texts.openProject()));
    openButton_->setAccessibleName(texts.openProject());
    aboutButton_->setToolTip(texts.aboutTilora());
    aboutButton_->setAccessibleName(texts.aboutTilora());
    orientationHeading_->setText(texts.orientation());
    formatHeading_->setText(texts.chooseFormat());
    portraitSegment_->setText(icons::withIconGap(texts.portrait()));
    portraitSegment_->setAccessibleName(texts.portrait());
    landscapeSegment_->setText(icons::withIconGap(texts.landscape()));
    landscapeSegment_->setAccessibleName(texts.landscape());
    customLabel_->setText(texts.customFormat());
    // The label's parent is the card. The button has no text of its own, so the name has to be set
    // on it for screen readers.
    customLabel_->parentWidget()->setAccessibleName(texts.customFormat());
}

void NewProjectScreen::_refreshCards() {
    const auto& formats = PaperFormatRegistry::predefined();
    for (QWidget* card : grid_->items()) {
        const QVariant index = card->property(formatIndexProperty);
        // The custom card stops here; going on would look for a size label and a preview it does
        // not have.
        if (!index.isValid())
            continue;
        // withOrientation() gives a separate format for this card, and the predefined list stays
        // as it is.
        const PaperFormat format =
            formats[static_cast<std::size_t>(index.toInt())].withOrientation(orientation_);
        const QString name = QString::fromStdString(format.name);
        card->findChild<QLabel*>("formatName")->setText(name);
        card->findChild<QLabel*>("formatSize")->setText(sizeText(format));
        card->findChild<PagePreview*>()->setAspectRatio(format.aspectRatio());
        // Name and size together, such as "A4, 210×297 mm", because the button itself has no text.
        card->setAccessibleName(name + ", " + sizeText(format));
    }
}

// Custom formats come through here too, so the orientation chosen on this screen is applied to
// them as well.
void NewProjectScreen::_startProject(const PaperFormat& format) {
    _pushEditor(std::make_shared<CollageModel>(format.withOrientation(orientation_)));
}

// open() returns at once, so the format has to be read in the accepted handler. The dialog deletes
// itself after closing; no pointer to it may be kept beyond that.
void NewProjectScreen::_pickCustomFormat() {
    auto* dialog = new CustomFormatDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // A dialog accepted without a format starts no project.
        if (dialog->format())
            _startProject(*dialog->format());
    });
    dialog->open();
}

void NewProjectScreen::_openProject() {
    // The callbacks can run after this screen is gone, so they hold a guarded pointer that turns
    // null instead of this.
    QPointer<NewProjectScreen> self(this);
    auto fail = [self](const QString& message) {
        if (self)
            SnackBar::show(self, AppLocalizations::of(self).openingFailed(message));
    };
    FileIoService().openBytes(
        [self, fail](std::optional<OpenResult> opened) {
            // No result ends the opening without a message; errors come through fail instead.
            if (!opened || !self)
                return;
            OpenFlow::openRead(
                std::move(*opened), self, self->busy_,
                [self](std::shared_ptr<CollageModel> model) {
                    // Reading runs in the background, and another page may have come to the top
                    // meanwhile. The opened project is then dropped rather than pushed over that
                    // page.
                    auto* navigator = Navigator::of(self);
                    if (navigator && navigator->top() == self)
                        self->_pushEditor(std::move(model));
                },
                fail);
        },
        fail, false);
}

void NewProjectScreen::_pushEditor(std::shared_ptr<CollageModel> model) {
    // Must come before the push, which moves model away and leaves the pointer here null.
    _noteRecentProject(model);
    if (auto* navigator = Navigator::of(this))
        navigator->push(new CollageEditorScreen(std::move(model)));
}

}  // namespace tilora
