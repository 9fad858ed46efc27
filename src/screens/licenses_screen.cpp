/*
 * Reads the license texts bundled as a resource and shows them as a list of libraries beside a
 * read-only text pane. entries() cuts the resource into records; the constructor gives each record
 * a list item that carries its text, so choosing a row only copies text from the item to the pane.
 * The translated strings are set in _retranslate() alone, once at the end of construction and
 * again on a language change.
 */
#include "screens/licenses_screen.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "widgets/controls/app_bar.h"

namespace tilora {

namespace {

// The build writes one file: for each package a line "@@@ <library>|<package>" followed by the
// package's copyright file.
constexpr const char* marker = "@@@ ";

}  // namespace

// When the resource cannot be opened the result is empty, and the page then shows an empty list
// and an empty pane instead of an error.
std::vector<LicensesScreen::Entry> LicensesScreen::entries() {
    std::vector<Entry> result;
    QFile file(":/licenses/licenses.txt");
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QString all = QString::fromUtf8(file.readAll());
    // The newline belongs to the separator, so an "@@@ " in the middle of a license line does not
    // start a new entry.
    for (const QString& block : all.split(QString("\n") + marker, Qt::SkipEmptyParts)) {
        // Only a marker at the very start of the file survives the split, having no newline before
        // it. The 4 is the length of marker and must change with it.
        QString body = block.startsWith(marker) ? block.mid(4) : block;
        // For "Qt 6 Base|libqt6core6" and a newline, head is that line and the rest is the text.
        // Without a newline end is -1, left(-1) returns the whole block, and the text stays empty.
        const qsizetype end = body.indexOf('\n');
        const QString head = body.left(end);
        Entry entry;
        entry.library = head.section('|', 0, 0).trimmed();
        entry.package = head.section('|', 1, 1).trimmed();
        entry.text = end < 0 ? QString() : body.mid(end + 1);
        if (!entry.library.isEmpty())
            result.push_back(std::move(entry));
    }
    return result;
}

LicensesScreen::LicensesScreen(QWidget* parent) : Screen(parent) {
    setObjectName("licensesScreen");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    appBar_ = new AppBar(this, true);
    page->addWidget(appBar_);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 16, 24, 24);
    body->setSpacing(12);
    page->addLayout(body, 1);

    // Name and legal text only: the page carries no version and no icon.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* name = new QLabel(QApplication::applicationName(), this);
    name->setObjectName("licensesAppName");
    lines->addWidget(name);
    legalNotice_ = new QLabel(this);
    legalNotice_->setObjectName("legalNotice");
    legalNotice_->setWordWrap(true);
    lines->addWidget(legalNotice_);
    intro_ = new QLabel(this);
    intro_->setObjectName("secondaryText");
    intro_->setWordWrap(true);
    lines->addWidget(intro_);
    header->addLayout(lines, 1);
    aboutQt_ = new QPushButton(this);
    aboutQt_->setProperty("variant", "outlined");
    connect(aboutQt_, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this); });
    header->addWidget(aboutQt_, 0, Qt::AlignTop);
    body->addLayout(header);

    auto* split = new QHBoxLayout;
    split->setSpacing(12);
    list_ = new QListWidget(this);
    list_->setObjectName("licenseList");
    list_->setFixedWidth(260);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("licenseText");
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setTabStopDistance(4 * text_->fontMetrics().horizontalAdvance(' '));
    split->addWidget(list_);
    split->addWidget(text_, 1);
    body->addLayout(split, 1);

    const std::vector<Entry> all = entries();
    for (const Entry& entry : all) {
        auto* item = new QListWidgetItem(entry.library, list_);
        item->setToolTip(entry.package);
        // The item keeps its own text because the vector of entries ends with the constructor.
        item->setData(Qt::UserRole, entry.text);
    }
    // item is null when the list has no current row; the pane is then emptied.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        text_->setPlainText(item ? item->data(Qt::UserRole).toString() : QString());
    });
    // Selected after the connect above, so that the signal fills the pane with the first entry's
    // text.
    if (list_->count() > 0)
        list_->setCurrentRow(0);

    // Comes last because it uses the bar, labels and button made above.
    _retranslate();
}

void LicensesScreen::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        _retranslate();
    Screen::changeEvent(event);
}

void LicensesScreen::_retranslate() {
    const AppLocalizations& texts = AppLocalizations::of(this);
    appBar_->setTitle(texts.openSourceLicenses());
    legalNotice_->setText(texts.legalNotice());
    intro_->setText(texts.librariesIntro());
    aboutQt_->setText(texts.aboutQt());
}

}  // namespace tilora
