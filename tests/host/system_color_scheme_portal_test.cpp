// Runs on a private session bus (dbus-run-session) where this process itself serves the settings
// portal, so the portal path of the theme preference is exercised without a desktop.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "host/system_color_scheme.h"

namespace tilora {
namespace {

// The scheme looks the portal up under these well-known names, so the fakes have to be registered
// under exactly the same ones.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A portal of version 1, which only knows Read and wraps the value twice.
class OldPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    // The portal's values are 0 for no preference, 1 for dark and 2 for light. They travel as
    // unsigned integers.
    uint scheme = 0;
    // Shows that the fallback really went through `Read`, and how often.
    int reads = 0;

  public slots:
    Q_SCRIPTABLE QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        const uint value = group == QLatin1String("org.freedesktop.appearance") &&
                                   key == QLatin1String("color-scheme")
                               ? scheme
                               : 0;
        // A scheme of 1 leaves as a variant that holds a variant that holds 1, so the reader has
        // to unwrap it twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }
};

// The current portal with ReadOne.
class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    uint scheme = 0;

  public slots:
    // Wraps the value once. The older class above lacks this method, so a call to it there gets an
    // error reply, and that is the cue to try `Read`.
    Q_SCRIPTABLE QDBusVariant ReadOne(const QString& group, const QString& key) {
        return QDBusVariant(group == QLatin1String("org.freedesktop.appearance") &&
                                    key == QLatin1String("color-scheme")
                                ? scheme
                                : 0u);
    }
};

// Sends the signal from the object path and interface of the portal, with the value inside a
// variant as the portal does. Sending does not wait for delivery, so callers must let the event
// loop run before they see an effect.
void emitSettingChanged(const QString& group, const QString& key, uint value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection::sessionBus().send(signal);
}

class SystemColorSchemePortalTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir _dir;
    QString _lightGtkFile;
    QString _darkGtkFile;

    // The portal is switched on and the GTK file says light, so a dark result can only have come
    // from the portal.
    SystemColorScheme::Sources sources() const { return {true, false, _lightGtkFile}; }

    // The object is registered before the name, so whoever sees the service can already call it.
    // The portal stays owned by the test. It must be served before a `SystemColorScheme` is built,
    // because the tests expect the preference right after construction.
    void serve(QObject* portal) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(kPath, portal, QDBusConnection::ExportScriptableSlots));
        QVERIFY(bus.registerService(kService));
    }

    void stopServing() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(kService);
        bus.unregisterObject(kPath);
    }

  private slots:
    void initTestCase() {
        // A failure here keeps the other tests from running, where they would fail for lack of a
        // bus with less helpful messages.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
        // GTK's file says light: where the portal answers, it decides.
        _lightGtkFile = _dir.filePath(QStringLiteral("settings.ini"));
        // Both files are locals, so they are closed and fully written when this function ends,
        // before the first test reads them.
        QFile file(_lightGtkFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\ngtk-application-prefer-dark-theme=0\n");
        _darkGtkFile = _dir.filePath(QStringLiteral("dark.ini"));
        QFile dark(_darkGtkFile);
        QVERIFY(dark.open(QIODevice::WriteOnly));
        dark.write("[Settings]\ngtk-application-prefer-dark-theme=1\n");
    }

    // Runs after each test, also after a failed one. The name must be free again for the next
    // `serve`, and absent for the test without a portal. If nothing was served, the two calls
    // change nothing.
    void cleanup() { stopServing(); }

    void followsThePortalAndItsChanges() {
        Portal portal;
        portal.scheme = 1;
        serve(&portal);
        SystemColorScheme scheme(sources());
        QVERIFY(scheme.prefersDark());

        QSignalSpy spy(&scheme, &SystemColorScheme::changed);
        // The scheme goes from 1, dark, to 2, light, which has to produce exactly one change.
        emitSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                           QStringLiteral("color-scheme"), 2);
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(!scheme.prefersDark());

        // Other settings leave the preference alone.
        emitSettingChanged(QStringLiteral("org.gnome.desktop.interface"),
                           QStringLiteral("color-scheme"), 1);
        // Each of the two foreign signals is wrong in one part only: the first has the right key
        // in another group, this one the right group with another key. Both carry 1, which would
        // mean dark if it were taken for the preference.
        emitSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                           QStringLiteral("accent-color"), 1);
        emitSettingChanged(QStringLiteral("org.freedesktop.appearance"),
                           QStringLiteral("color-scheme"), 1);
        QTRY_COMPARE(spy.count(), 2);
        QVERIFY(scheme.prefersDark());
        QCOMPARE(spy.count(), 2);
    }

    void treatsNoPreferenceAsLight() {
        // "No preference" is the portal's answer too: GTK's dark file does not override it.
        Portal portal;
        portal.scheme = 0;
        serve(&portal);
        // Uses the dark file instead of `sources()`, so that falling through to GTK would show up
        // as a dark result.
        SystemColorScheme scheme({true, false, _darkGtkFile});
        QVERIFY(!scheme.prefersDark());
    }

    void fallsBackToReadOnOlderPortals() {
        OldPortal portal;
        portal.scheme = 1;
        serve(&portal);
        SystemColorScheme scheme(sources());
        QVERIFY(scheme.prefersDark());
        // One call must be enough; a repeated read would mean an extra round trip over the bus.
        QCOMPARE(portal.reads, 1);
    }

    void usesGtkSettingsWithoutPortal() {
        // No portal is served here, so the enabled portal source finds nobody and the dark file
        // decides.
        SystemColorScheme scheme({true, false, _darkGtkFile});
        QVERIFY(scheme.prefersDark());
    }
};

}  // namespace
}  // namespace tilora

// Runs with a `QCoreApplication`, so no display is needed.
QTEST_GUILESS_MAIN(tilora::SystemColorSchemePortalTest)
#include "system_color_scheme_portal_test.moc"
