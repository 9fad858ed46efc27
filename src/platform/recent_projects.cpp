/*
 * Keeps the recent projects in memory and mirrors them to a settings array when a store is given.
 * useSettings() replaces the list with the stored one, while note() and remove() change the list
 * first and then have _store() rewrite the whole array. Both make a path absolute and clean before
 * comparing it, so two spellings of one path share an entry.
 */
#include "platform/recent_projects.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace tilora {

namespace {

constexpr const char* arrayKey = "recentProjects";

// Turns "/a/../b/x" into "/b/x" by text alone: symbolic links aren't resolved, and a relative path
// counts from the current directory.
QString normalized(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

RecentProjects& RecentProjects::instance() {
    static RecentProjects list;
    return list;
}

std::unique_ptr<QSettings> RecentProjects::userSettings() {
    return std::make_unique<QSettings>(QStringLiteral("tilora"), QStringLiteral("tilora"));
}

// Defined here because destroying the unique_ptr needs the complete QSettings type, which the
// header only declares.
RecentProjects::RecentProjects() = default;
RecentProjects::~RecentProjects() = default;

void RecentProjects::useSettings(std::unique_ptr<QSettings> settings) {
    settings_ = std::move(settings);
    entries_.clear();
    // Counted even for null settings, since the list was just emptied.
    ++generation_;
    if (!settings_)
        return;
    // Whatever another version or a hand edit left there: entries without a path or a valid time
    // are skipped, duplicates and the excess dropped.
    const int size = settings_->beginReadArray(arrayKey);
    // The limit counts accepted entries, so a skipped one takes up no place.
    for (int i = 0; i < size && static_cast<int>(entries_.size()) < kLimit; ++i) {
        settings_->setArrayIndex(i);
        const QString path = settings_->value("path").toString();
        const QDateTime when =
            QDateTime::fromString(settings_->value("when").toString(), Qt::ISODate);
        if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !when.isValid())
            continue;
        if (std::any_of(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.path == path; }))
            continue;
        entries_.push_back({path, when});
    }
    settings_->endArray();
}

void RecentProjects::note(const QString& path, const QDateTime& when) {
    if (path.isEmpty())
        return;
    const QString absolute = normalized(path);
    // Erasing first means that noting a listed project again in a full list pushes no other one
    // out.
    std::erase_if(entries_, [&](const Entry& e) { return e.path == absolute; });
    entries_.insert(entries_.begin(), Entry{absolute, when});
    if (static_cast<int>(entries_.size()) > kLimit)
        entries_.resize(kLimit);
    _store();
}

void RecentProjects::remove(const QString& path) {
    const QString absolute = normalized(path);
    // An unknown path leaves both the generation and the store untouched.
    if (std::erase_if(entries_, [&](const Entry& e) { return e.path == absolute; }) > 0)
        _store();
}

void RecentProjects::_store() {
    ++generation_;
    if (!settings_)
        return;
    // Without this, shrinking from three entries to two would leave the third one's keys in the
    // file.
    settings_->remove(arrayKey);
    settings_->beginWriteArray(arrayKey, static_cast<int>(entries_.size()));
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        settings_->setArrayIndex(i);
        settings_->setValue("path", entries_[static_cast<std::size_t>(i)].path);
        settings_->setValue("when",
                            entries_[static_cast<std::size_t>(i)].when.toString(Qt::ISODateWithMs));
    }
    settings_->endArray();
    settings_->sync();
}

}  // namespace tilora
