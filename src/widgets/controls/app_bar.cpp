/*
 * Lays out a bar as one row: a back button or a small gap, the title, then a nested layout for the
 * actions. The title takes all the stretch, which pushes the actions to the right end. The back
 * button's text is fetched again on a language change, while action tooltips stay as the caller
 * passed them.
 */
#include "widgets/controls/app_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "l10n/app_localizations.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/screen.h"

namespace tilora {

AppBar::AppBar(Screen* owner, bool withBack) : QWidget(owner), owner_(owner) {
    setObjectName("appBar");
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(64);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(8, 0, 12, 0);
    row_->setSpacing(4);
    if (withBack) {
        back_ = new QToolButton(this);
        back_->setObjectName("backButton");
        back_->setIcon(icons::get("back"));
        back_->setIconSize(QSize(24, 24));
        back_->setAutoRaise(true);
        _applyTexts();
        // The navigator is looked up at each click, not at construction; if none is found, the
        // click does nothing.
        connect(back_, &QToolButton::clicked, this, [this] {
            if (auto* nav = Navigator::of(owner_))
                nav->requestBack(owner_);
        });
        row_->addWidget(back_);
    } else {
        row_->addSpacing(8);
    }
    title_ = new QLabel(this);
    title_->setObjectName("appBarTitle");
    row_->addWidget(title_, 1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(2);
    row_->addLayout(actions_);
}

void AppBar::_applyTexts() {
    // changeEvent also comes here for bars built without a back button.
    if (!back_)
        return;
    const QString text = AppLocalizations::of(this).back();
    back_->setToolTip(text);
    back_->setAccessibleName(text);
}

void AppBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        _applyTexts();
    QWidget::changeEvent(event);
}

void AppBar::setTitle(const QString& title) {
    title_->setText(title);
}

void AppBar::setTitleWidget(QWidget* widget) {
    const int index = row_->indexOf(title_);
    // The label is hidden, not deleted, so setTitle() and titleLabel() still have a valid object.
    title_->hide();
    row_->insertWidget(index, widget, 1);
}

QToolButton* AppBar::addIconAction(const QIcon& icon, const QString& tooltip,
                                   std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    // An empty action is allowed and makes the click do nothing.
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    actions_->addWidget(button);
    return button;
}

void AppBar::addActionWidget(QWidget* widget) {
    actions_->addWidget(widget);
}

void AppBar::addSpacing(int pixels) {
    actions_->addSpacing(pixels);
}

}  // namespace tilora
