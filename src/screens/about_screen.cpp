/*
 * Builds the about page once in the constructor, as a centred column inside a scroll area, and
 * leaves the translated texts to _retranslate(). That method fills the widgets held as members and
 * runs again on a language change, so the widgets stay while their texts are replaced. Product
 * name and version are set once, being the same in each language. open() brings the page up by
 * pushing it onto the navigator found from the given widget.
 */
#include "screens/about_screen.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "screens/licenses_screen.h"
#include "tilora_version.h"
#include "widgets/controls/app_bar.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/theme.h"

namespace tilora {

namespace {

// The label comes back empty; _retranslate() supplies the text later. Wrapping lets a long
// translation grow in height instead of widening the column.
QLabel* textLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

AboutScreen::AboutScreen(QWidget* parent) : Screen(parent) {
    setObjectName("aboutScreen");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    appBar_ = new AppBar(this, true);
    page->addWidget(appBar_);

    auto* scroll = new QScrollArea(this);
    // Lets the canvas follow the viewport's width, so the labels inside wrap anew when the window
    // is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget;
    canvas->setObjectName("scrollPage");
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(32, 32, 32, 32);
    auto* content = new QWidget(canvas);
    content->setMaximumWidth(560);
    // With the weights 1, 100 and 1 the content takes nearly the whole width until it reaches its
    // maximum, and the rest goes to both sides equally. A canvas 1000 wide has 936 inside its
    // margins: 560 for the content and 188 on each side.
    centring->addStretch(1);
    centring->addWidget(content, 100, Qt::AlignTop);
    centring->addStretch(1);
    // The scroll area takes ownership here of the canvas, which was created without a parent.
    scroll->setWidget(canvas);
    page->addWidget(scroll, 1);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* logo = new QLabel(content);
    logo->setPixmap(icons::get("mosaic").pixmap(48, 48));
    logo->setFixedSize(48, 48);
    header->addWidget(logo, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* name = new QLabel("tilora", content);
    name->setObjectName("productName");
    lines->addWidget(name);
    maker_ = textLabel("makerLine", content);
    lines->addWidget(maker_);
    auto* version = new QLabel(QString("Version ") + kAppVersion, content);
    version->setObjectName("versionLine");
    lines->addWidget(version);
    header->addLayout(lines, 1);
    column->addLayout(header);

    column->addSpacing(24);
    subtitle_ = textLabel("aboutSubtitle", content);
    column->addWidget(subtitle_);
    column->addSpacing(8);
    description_ = textLabel("aboutDescription", content);
    column->addWidget(description_);
    column->addSpacing(24);

    auto* card = new QFrame(content);
    card->setObjectName("tintedCard");
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    cardColumn->setSpacing(8);
    auto* cardHeader = new QHBoxLayout;
    cardHeader->setSpacing(8);
    auto* badge = new QLabel(card);
    badge->setPixmap(icons::get("badge", theme::primary).pixmap(20, 20));
    cardHeader->addWidget(badge);
    licenseHeading_ = textLabel("cardHeading", card);
    cardHeader->addWidget(licenseHeading_, 1);
    cardColumn->addLayout(cardHeader);
    legalNotice_ = textLabel("legalNotice", card);
    cardColumn->addWidget(legalNotice_);
    column->addWidget(card);

    column->addSpacing(16);
    licensesButton_ = new QToolButton(content);
    licensesButton_->setObjectName("licensesButton");
    licensesButton_->setProperty("variant", "text");
    licensesButton_->setIcon(icons::get("description", theme::primary));
    licensesButton_->setIconSize(QSize(20, 20));
    licensesButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    licensesButton_->setCursor(Qt::PointingHandCursor);
    // The navigator is looked up on the click, not during construction, when the page has not been
    // pushed yet.
    connect(licensesButton_, &QToolButton::clicked, this, [this] {
        if (auto* navigator = Navigator::of(this))
            navigator->push(new LicensesScreen);
    });
    column->addWidget(licensesButton_, 0, Qt::AlignRight);
    column->addStretch(1);

    // Has to follow the creation of the last widget, because _retranslate() uses the members
    // without checking them.
    _retranslate();
}

// Without a navigator around context no page is created and nothing happens.
void AboutScreen::open(QWidget* context) {
    if (auto* navigator = Navigator::of(context))
        navigator->push(new AboutScreen);
}

void AboutScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        _retranslate();
    Screen::changeEvent(event);
}

void AboutScreen::_retranslate() {
    const AppLocalizations& texts = AppLocalizations::of(this);
    appBar_->setTitle(texts.aboutTilora());
    maker_->setText(texts.makerLine());
    subtitle_->setText(texts.photoCollageEditor());
    description_->setText(texts.aboutDescription());
    licenseHeading_->setText(texts.license());
    legalNotice_->setText(texts.legalNotice());
    // The visible text is adapted to the icon beside it; the accessible name keeps the plain
    // wording.
    licensesButton_->setText(icons::withIconGap(texts.openSourceLicenses()));
    licensesButton_->setAccessibleName(texts.openSourceLicenses());
}

}  // namespace tilora
