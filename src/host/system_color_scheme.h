#pragma once

#include <QDBusVariant>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <optional>

namespace tilora {

// The user's light or dark preference for application windows on a freedesktop system. The
// settings portal answers where one runs (and tells about changes); otherwise GTK's own settings
// decide, first the settings file, then the GNOME color-scheme key; without either the answer is
// light.
class SystemColorScheme : public QObject {
    Q_OBJECT

  public:
    struct Sources {
        bool usePortal = true;
        bool useGsettings = true;
        // GTK 3's settings file; empty for $XDG_CONFIG_HOME/gtk-3.0/settings.ini.
        QString gtkSettingsFile;
    };

    explicit SystemColorScheme(QObject* parent = nullptr);
    SystemColorScheme(const Sources& sources, QObject* parent = nullptr);

    bool prefersDark() const { return _prefersDark; }

    // Reads a GTK settings file's gtk-application-prefer-dark-theme; nothing when the file or key
    // is missing.
    static std::optional<bool> readGtkSettingsFile(const QString& path);

  signals:
    void changed(bool prefersDark);

  private slots:
    void _onPortalSettingChanged(const QString& group, const QString& key,
                                 const QDBusVariant& value);

  private:
    void _refresh();
    std::optional<bool> _readPortal() const;
    std::optional<bool> _readGsettings() const;
    void _watchGtkSettings();
    void _update(bool prefersDark);

    Sources _sources;
    bool _portalAnswers = false;
    bool _prefersDark = false;
    QFileSystemWatcher _watcher;
};

}  // namespace tilora
