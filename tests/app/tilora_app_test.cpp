/*
 * Checks how the application picks its language, starts up, and reacts while running. The language
 * tests follow the path from environment variables to an ordered list of preferences, to a locale,
 * to a set of texts, first step by step and then through a whole TiloraApp. Tests that depend on
 * the process environment create an Environment first, so that it outlives the app and restores
 * the variables afterwards.
 */
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QTest>

#include "app/tilora_app.h"
#include "l10n/app_localizations.h"
#include "screens/new_project_screen.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/theme.h"

using namespace tilora;

namespace {

// Sets the locale variables for one test and restores the former values.
class Environment {
  public:
    // Variables that are not in values are unset, so the language of the machine running the tests
    // cannot leak in.
    Environment(const QMap<QString, QString>& values) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            saved_[name] = qgetenv(name);
            // Kept apart from the value because qgetenv returns an empty array both for an unset
            // variable and for one set to nothing.
            had_[name] = qEnvironmentVariableIsSet(name);
            if (values.contains(name))
                qputenv(name, values[name].toUtf8());
            else
                qunsetenv(name);
        }
    }
    // Restores the four names whatever happened in between, so a test may call qputenv on them
    // itself, as languageFollowsSystemWhileRunning does.
    ~Environment() {
        for (auto it = saved_.begin(); it != saved_.end(); ++it) {
            if (had_[it.key()])
                qputenv(it.key().toLatin1(), it.value());
            else
                qunsetenv(it.key().toLatin1());
        }
    }

  private:
    QMap<QString, QByteArray> saved_;
    QMap<QString, bool> had_;
};

// Reads index 0, the bottom of the navigator's stack, where the start screen stays even when
// another screen lies above it.
QString newProjectTitle(TiloraApp& app) {
    return app.navigator()->widget(0)->findChild<QLabel*>("appBarTitle")->text();
}

}  // namespace

class TiloraAppTest : public QObject {
    Q_OBJECT
  private slots:
    // The first supported language in the list wins, whatever its territory or encoding suffix:
    // "ja_JP.UTF-8", "de" gives German because Japanese is passed over. A list without a supported
    // language gives English.
    void choiceOfLanguage_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("language");
        QTest::newRow("French, English") << QStringList{"fr_FR", "en_US"} << "en";
        // English is the language most users of other languages read.
        QTest::newRow("French only") << QStringList{"fr"} << "en";
        QTest::newRow("Swiss German") << QStringList{"de-CH"} << "de";
        QTest::newRow("German before English") << QStringList{"de_AT.UTF-8", "en"} << "de";
        QTest::newRow("deprecated Hebrew code, then English") << QStringList{"iw", "en_GB"} << "en";
        QTest::newRow("nothing") << QStringList{} << "en";
        QTest::newRow("C locale") << QStringList{"C.UTF-8"} << "en";
        QTest::newRow("POSIX") << QStringList{"POSIX"} << "en";
        QTest::newRow("Japanese, then German") << QStringList{"ja_JP.UTF-8", "de"} << "de";
    }

    // Looks the chosen locale up as well, so a row passes only if the choice leads to a set of
    // texts that exists.
    void choiceOfLanguage() {
        QFETCH(QStringList, preferred);
        QFETCH(QString, language);
        const QLocale chosen = resolveLocale(preferred);
        QCOMPARE(lookupAppLocalizations(chosen)->localeName, language);
    }

    void swissGermanTextSet() {
        const auto texts = lookupAppLocalizations(QLocale("de_CH"));
        QCOMPARE(texts->localeName, QString("de"));
        QCOMPARE(texts->newProjectTitle(), QString("Tilora — Neues Projekt"));
    }

    // Territories do not matter for support. The list has German before English, although English
    // is the fallback.
    void supportedLocales() {
        QVERIFY(isSupported(QLocale(QLocale::English, QLocale::UnitedStates)));
        QVERIFY(isSupported(QLocale(QLocale::German, QLocale::Switzerland)));
        QVERIFY(!isSupported(QLocale(QLocale::French)));
        const QList<QLocale> supported = TiloraApp::supportedLocales();
        QCOMPARE(supported.size(), 2);
        QCOMPARE(supported[0].language(), QLocale::German);
        QCOMPARE(supported[1].language(), QLocale::English);
    }

    // lookupAppLocalizations throws for a language it lacks, so callers have to go through
    // resolveLocale first, which falls back to English.
    void unsupportedLookupFails() {
        try {
            lookupAppLocalizations(QLocale(QLocale::French, QLocale::France));
            QFAIL("French must not load");
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            // Only the start is compared, up to the language code; how the rest of the locale is
            // written is left open.
            QVERIFY2(message.startsWith(
                         "AppLocalizations.delegate failed to load unsupported locale \"fr"),
                     qPrintable(message));
        }
    }

    // LANGUAGE is a colon-separated list and comes first; after it comes the one locale the other
    // variables give. In the first row "fr:en_GB" yields two entries and LC_ALL the third, while
    // LANG adds nothing. In the LC_MESSAGES row an empty LC_ALL is passed over.
    void preferredLanguagesFromEnvironment_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("LANGUAGE list first") << QStringList{"LANGUAGE", "LC_ALL", "LANG"}
                                             << QStringList{"fr:en_GB", "de_DE.UTF-8", "C"}
                                             << QStringList{"fr", "en_GB", "de_DE.UTF-8"};
        QTest::newRow("empty LANGUAGE is ignored")
            << QStringList{"LANGUAGE", "LANG"} << QStringList{"", "de_CH.UTF-8"}
            << QStringList{"de_CH.UTF-8"};
        QTest::newRow("LC_MESSAGES before LANG")
            << QStringList{"LC_ALL", "LC_MESSAGES", "LANG"}
            << QStringList{"", "en_US.UTF-8", "de_DE.UTF-8"} << QStringList{"en_US.UTF-8"};
        QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{};
    }

    void preferredLanguagesFromEnvironment() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, values);
        QFETCH(QStringList, expected);
        QMap<QString, QString> set;
        // Names and values are paired by index, so both lists of a row need the same length.
        for (int i = 0; i < names.size(); ++i)
            set[names[i]] = values[i];
        Environment environment(set);
        QCOMPARE(TiloraApp::preferredLanguagesFromEnvironment(), expected);
    }

    // Ctrl+Q closes the window as its close button does (the host asks about unsaved changes
    // there), wherever the focus is.
    void ctrlQClosesTheWindow() {
        Environment environment({{"LANGUAGE", "en"}});
        TiloraApp app;
        app.show();
        app.activateWindow();
        // The shortcut is only delivered to an active window, so the key press has to wait for
        // that.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        // Sends the key to the focused widget if there is one, as a real keyboard would, and
        // otherwise to the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &app;
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!app.isVisible());
    }

    // French comes first in the list but is not supported, so the start must end up in English.
    // The other checks cover what the app sets globally: style sheet, palette and application
    // name.
    void rootLooksAndStartsOnNewProjectScreen() {
        Environment environment({{"LANGUAGE", "fr:en"}});
        TiloraApp app;
        QVERIFY(!qApp->styleSheet().isEmpty());
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), theme::primary);
        QCOMPARE(QCoreApplication::applicationName(), QString("tilora"));
        QCOMPARE(app.navigator()->depth(), 1);
        QVERIFY(qobject_cast<NewProjectScreen*>(app.navigator()->widget(0)));
        QCOMPARE(app.localeName(), QString("en"));
        QCOMPARE(newProjectTitle(app), QString("Tilora — New project"));
    }

    // Takes one running app from English to German and back. Each step changes the environment,
    // sends the event and lets posted events run before it looks at the texts.
    void languageFollowsSystemWhileRunning() {
        Environment english({{"LANG", "en_US.UTF-8"}});
        TiloraApp app;
        QCOMPARE(app.localeName(), QString("en"));
        // Without a translator, translate returns its source text, so "Cancel" here means that no
        // German Qt translation is installed.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));

        qputenv("LANG", "de_CH.UTF-8");
        // Changing the variable notifies nobody; this event plays the part of the system's
        // announcement. The same object serves the second change too.
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(qApp, &change);
        QCoreApplication::sendPostedEvents();  // the screens rebuild on the posted change
        QCOMPARE(app.localeName(), QString("de"));
        QCOMPARE(AppLocalizations::of().localeName, QString("de"));
        QCOMPARE(newProjectTitle(app), QString("Tilora — Neues Projekt"));
        // Qt's own texts follow: its German translation is installed.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Abbrechen"));

        // LANG still says de_CH, but LANGUAGE outranks it: French is passed over and English is
        // chosen.
        qputenv("LANGUAGE", "fr:en");
        QCoreApplication::sendEvent(qApp, &change);
        QCoreApplication::sendPostedEvents();  // the screens rebuild on the posted change
        QCOMPARE(app.localeName(), QString("en"));
        QCOMPARE(newProjectTitle(app), QString("Tilora — New project"));
        // The German translator must have been removed again, or Qt's own texts would stay German
        // under English screens.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
    }
};

// Supplies main with a QApplication, which the widgets and the palette checks need.
QTEST_MAIN(TiloraAppTest)
#include "tilora_app_test.moc"
