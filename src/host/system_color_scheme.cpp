/*
 * Finds out whether the desktop prefers dark windows and reports later changes. The constructor
 * settles on one of two paths: when the portal answers, its change signal alone drives updates;
 * otherwise a file watcher triggers a fresh read of the GTK settings file, with gsettings asked
 * when that file decides nothing. Both paths end in _update, which emits changed. The constructor
 * stores its first answer directly, so that one is read through prefersDark and not signalled.
 */
#include "host/system_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace tilora {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
// Serves both as the portal's key and as the gsettings key.
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value once more in its older Read method; unwrap whatever nesting comes.
QVariant unwrap(QVariant value) {
    // A reply holding a variant within a variant around 1 takes two turns to reach the 1; a plain
    // value passes through untouched.
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

// 1 asks for dark, 2 for light, 0 states no preference, which desktops show as light.
bool isDarkScheme(const QVariant& value) {
    bool ok = false;
    // A value that is no number leaves ok false and so counts as light, not as a missing answer.
    const uint scheme = unwrap(value).toUInt(&ok);
    return ok && scheme == 1;
}

QString defaultGtkSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/gtk-3.0/settings.ini");
}

}  // namespace

SystemColorScheme::SystemColorScheme(QObject* parent) : SystemColorScheme(Sources{}, parent) {}

SystemColorScheme::SystemColorScheme(const Sources& sources, QObject* parent)
    : QObject(parent), _sources(sources) {
    // Filled in before anything else, since both the watching and the reading below use this path.
    if (_sources.gtkSettingsFile.isEmpty()) {
        _sources.gtkSettingsFile = defaultGtkSettingsFile();
    }
    if (_sources.usePortal) {
        // An answer of light is still an answer: the optional then holds false, and GTK's settings
        // are neither read nor watched.
        if (const auto portal = _readPortal()) {
            _portalAnswers = true;
            _prefersDark = *portal;
            // The slot is looked up by this text at run time, so renaming it or changing its
            // parameters still compiles but ends the updates.
            QDBusConnection::sessionBus().connect(
                kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"),
                this, SLOT(_onPortalSettingChanged(QString, QString, QDBusVariant)));
            return;
        }
    }
    connect(&_watcher, &QFileSystemWatcher::fileChanged, this, &SystemColorScheme::_refresh);
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, &SystemColorScheme::_refresh);
    // Watching starts before the first read, so a change made between the two still leads to a
    // refresh.
    _watchGtkSettings();
    if (const auto gtk = readGtkSettingsFile(_sources.gtkSettingsFile)) {
        _prefersDark = *gtk;
    } else if (const auto gsettings = _readGsettings()) {
        _prefersDark = *gsettings;
    }
}

// Goes through the file line by line; when the key occurs more than once in the group, the last
// one wins.
std::optional<bool> SystemColorScheme::readGtkSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    QTextStream in(&file);
    bool inSettings = false;
    std::optional<bool> result;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches reading off again until the next [Settings].
            inSettings = line == QLatin1String("[Settings]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSettings || equals < 0) {
            continue;
        }
        // A line commented out with # keeps that sign in its key and so doesn't match.
        if (line.left(equals).trimmed() != QLatin1String("gtk-application-prefer-dark-theme")) {
            continue;
        }
        const QString value = line.mid(equals + 1).trimmed().toLower();
        // "TRUE" was lowered above and gives dark. Any other value, such as "0", gives a definite
        // light, which keeps gsettings from being asked.
        result = value == QLatin1String("1") || value == QLatin1String("true");
    }
    return result;
}

std::optional<bool> SystemColorScheme::_readPortal() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    // ReadOne is the current method; portals before version 2 only know Read.
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                           kPortalInterface, QLatin1String(method));
        call << kAppearance << kColorScheme;
        // Blocks the calling thread for up to a second.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            return isDarkScheme(reply.arguments().constFirst());
        }
        // Only an unknown method is worth a second try under the older name; after a time-out or a
        // missing service, another call would just add to the wait.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<bool> SystemColorScheme::_readGsettings() const {
    if (!_sources.useGsettings) {
        return std::nullopt;
    }
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              kColorScheme});
    // Also reached when the program could not be started. Killing has no effect on a process that
    // has already ended.
    if (!process.waitForFinished(1000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(100);
        return std::nullopt;
    }
    const QString value = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // gsettings prints the value in quotes, as 'prefer-dark', hence the search within the text.
    // Other values give light.
    return value.contains(QLatin1String("prefer-dark"));
}

void SystemColorScheme::_watchGtkSettings() {
    // Editors and settings tools replace the file rather than write into it, which ends a watch on
    // the file itself; the folder's watch brings it back.
    const QFileInfo info(_sources.gtkSettingsFile);
    if (info.exists() && !_watcher.files().contains(info.absoluteFilePath())) {
        _watcher.addPath(info.absoluteFilePath());
    }
    // Until GTK's folder exists, the folder above it tells when it appears.
    const QString folder =
        info.dir().exists() ? info.absolutePath() : QFileInfo(info.absolutePath()).absolutePath();
    // With ~/.config/gtk-3.0 missing, this watches ~/.config; once the folder appears, the
    // resulting refresh adds a watch on it.
    if (QFileInfo::exists(folder) && !_watcher.directories().contains(folder)) {
        _watcher.addPath(folder);
    }
}

void SystemColorScheme::_refresh() {
    // Renewed on every event, before reading, because a replaced file has lost its watch.
    _watchGtkSettings();
    std::optional<bool> dark = readGtkSettingsFile(_sources.gtkSettingsFile);
    if (!dark) {
        dark = _readGsettings();
    }
    // When no source decides any more, the preference falls back to light.
    _update(dark.value_or(false));
}

void SystemColorScheme::_onPortalSettingChanged(const QString& group, const QString& key,
                                                const QDBusVariant& value) {
    // The portal sends this signal for its other settings too.
    if (group == kAppearance && key == kColorScheme) {
        _update(isDarkScheme(value.variant()));
    }
}

void SystemColorScheme::_update(bool prefersDark) {
    // Folder watches also fire for unrelated files; those refreshes end here without a signal.
    if (prefersDark == _prefersDark) {
        return;
    }
    // Stored before emitting, so that a receiver calling prefersDark sees the new value.
    _prefersDark = prefersDark;
    emit changed(prefersDark);
}

}  // namespace tilora
