#include "screens/recent_projects_list.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "l10n/app_localizations.h"
#include "platform/recent_projects.h"
#include "widgets/controls/icons.h"
#include "widgets/controls/theme.h"

namespace tilora {

namespace {

// Long names and folders are shortened in the middle to the row's width (the tooltip has all).
QLabel* rowLabel(QWidget* row, const char* name, const QString& text) {
    auto* label = new QLabel(row);
    label->setObjectName(name);
    label->ensurePolished();
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, 250));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

RecentProjectsList::RecentProjectsList(RecentProjects& projects, QWidget* parent,
                                       std::function<bool(const QString&)> fileExists)
    : QWidget(parent), projects_(projects), fileExists_(std::move(fileExists)) {
    setObjectName("recentProjects");
    if (!fileExists_)
        fileExists_ = [](const QString& path) { return QFileInfo(path).isFile(); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    heading_ = new QLabel(this);
    heading_->setObjectName("sectionHeading");
    column->addWidget(heading_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(4);
    column->addLayout(rows_);
    column->addStretch(1);
    heading_->setText(AppLocalizations::of(this).recentProjects());
    if (parent)
        parent->installEventFilter(this);
    refresh(true);
}

void RecentProjectsList::refresh(bool force) {
    if (!force && shownGeneration_ == projects_.generation())
        return;
    _rebuild();
}

void RecentProjectsList::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        heading_->setText(AppLocalizations::of(this).recentProjects());
        _rebuild();
    }
    QWidget::changeEvent(event);
}

bool RecentProjectsList::eventFilter(QObject* watched, QEvent* event) {
    // The screen comes back from the editor: a save may have added a project, a file may have
    // gone. Watched on the parent, as a list that is hidden while empty gets no show event itself.
    if (watched == parentWidget() && event->type() == QEvent::Show)
        refresh(true);
    return QWidget::eventFilter(watched, event);
}

void RecentProjectsList::_rebuild() {
    shownGeneration_ = projects_.generation();
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations& texts = AppLocalizations::of(this);
    const QLocale locale;
    for (const RecentProjects::Entry& entry : projects_.entries()) {
        const QFileInfo info(entry.path);
        auto* row = new QWidget(this);
        row->setObjectName("recentProjectRow");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);

        auto* open = new QPushButton(row);
        open->setObjectName("recentProject");
        open->setProperty("path", entry.path);
        open->setProperty("missing", false);
        open->setCursor(Qt::PointingHandCursor);
        auto* text = new QVBoxLayout(open);
        text->setContentsMargins(12, 8, 12, 8);
        text->setSpacing(2);
        text->addWidget(rowLabel(open, "recentName", info.fileName()));
        text->addWidget(
            rowLabel(open, "recentFolder", QDir::toNativeSeparators(info.absolutePath())));
        text->addWidget(
            rowLabel(open, "recentDate", locale.toString(entry.when, QLocale::ShortFormat)));
        // A button sizes itself by its own text, which it has none of: take the labels' height.
        open->setMinimumHeight(text->sizeHint().height());
        open->setToolTip(QDir::toNativeSeparators(entry.path));
        open->setAccessibleName(info.fileName());
        const QString path = entry.path;
        connect(open, &QPushButton::clicked, this, [this, path] { emit openRequested(path); });
        line->addWidget(open, 1);

        auto* remove = new QToolButton(row);
        remove->setObjectName("removeRecentProject");
        remove->setIcon(icons::get("close"));
        remove->setIconSize(QSize(18, 18));
        remove->setAutoRaise(true);
        remove->setToolTip(texts.removeFromList());
        remove->setAccessibleName(texts.removeFromList() + ": " + info.fileName());
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QToolButton::clicked, this, [this, path] {
            projects_.remove(path);
            // Later: the button that was clicked goes away with its row.
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        rows_->addWidget(row);
    }
    // Never shown on its own as a window: without a parent it only hides.
    if (parentWidget() || projects_.entries().empty())
        setHidden(projects_.entries().empty());
    _lookForFiles();
}

void RecentProjectsList::_lookForFiles() {
    QStringList paths;
    for (const RecentProjects::Entry& entry : projects_.entries())
        paths << entry.path;
    if (paths.isEmpty())
        return;
    // Not the background pool: a look that hangs on a dead share must not hold up a save. Never
    // deleted, so quitting does not wait for such a look either.
    static QThreadPool* lookups = new QThreadPool;
    const int look = ++look_;
    QtConcurrent::run(lookups, [paths, exists = fileExists_] {
        QStringList missing;
        for (const QString& path : paths) {
            if (!exists(path))
                missing << path;
        }
        return missing;
    }).then(this, [this, look](const QStringList& missing) {
        if (look != look_)
            return;
        for (QPushButton* open : findChildren<QPushButton*>("recentProject")) {
            if (missing.contains(open->property("path").toString()))
                _markMissing(open);
        }
    });
}

void RecentProjectsList::_markMissing(QPushButton* open) {
    const AppLocalizations& texts = AppLocalizations::of(this);
    open->setProperty("missing", true);
    open->setEnabled(false);
    open->setCursor(Qt::ArrowCursor);
    auto* text = static_cast<QVBoxLayout*>(open->layout());
    text->addWidget(rowLabel(open, "recentMissing", texts.projectMissing()));
    open->setMinimumHeight(text->sizeHint().height());
    open->setAccessibleName(open->accessibleName() + ", " + texts.projectMissing());
    // The style sheet styles missing rows by the property.
    open->style()->unpolish(open);
    open->style()->polish(open);
}

}  // namespace tilora
