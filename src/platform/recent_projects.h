#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

class QSettings;

namespace tilora {

// The projects opened or saved last, newest first, at most kLimit. The process-wide list lives in
// memory until useSettings() names where it is kept (the application uses the user's config
// folder; tests a file of their own or nothing).
class RecentProjects {
  public:
    struct Entry {
        QString path;  // absolute
        QDateTime when;
        bool operator==(const Entry&) const = default;
    };
    static constexpr int kLimit = 8;

    static RecentProjects& instance();
    // The user's settings file of the application: ~/.config/tilora/tilora.conf.
    static std::unique_ptr<QSettings> userSettings();

    RecentProjects();
    ~RecentProjects();

    // Reads the list kept there and keeps every later change there; null: memory only.
    void useSettings(std::unique_ptr<QSettings> settings);

    const std::vector<Entry>& entries() const { return entries_; }
    // Puts path first (once), dropping the oldest beyond the limit.
    void note(const QString& path, const QDateTime& when);
    void remove(const QString& path);
    // Counts every change, so a view knows whether to rebuild.
    int generation() const { return generation_; }

  private:
    void _store();

    std::unique_ptr<QSettings> settings_;
    std::vector<Entry> entries_;
    int generation_ = 0;
};

}  // namespace tilora
