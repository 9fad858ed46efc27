/*
 * Builds the root widget and sets what holds for the whole process: style, palette, language and
 * keyboard handling. The constructor settles look, display profile and language before it creates
 * the start screen, then hands that screen any project or photos from the command line. Later
 * language events on the application object reach updateLanguage through eventFilter.
 * updateLanguage itself causes such events, and the stored localeName_ ends that loop.
 */
#include "app/tilora_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QPalette>
#include <QShortcut>
#include <QStyleFactory>
#include <QTranslator>
#include <QVBoxLayout>

#include "app/launch_request.h"
#include "l10n/app_localizations.h"
#include "platform/display_profile.h"
#include "screens/new_project_screen.h"
#include "tilora_version.h"
#include "widgets/controls/button_keys.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/theme.h"

namespace tilora {

namespace {

QPalette tonalPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, theme::surface);
    palette.setColor(QPalette::WindowText, theme::onSurface);
    palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF3, 0xF1));
    palette.setColor(QPalette::Text, theme::onSurface);
    palette.setColor(QPalette::Button, QColor(0xEE, 0xF3, 0xF1));
    palette.setColor(QPalette::ButtonText, theme::onSurface);
    palette.setColor(QPalette::Highlight, theme::primary);
    palette.setColor(QPalette::HighlightedText, theme::onPrimary);
    palette.setColor(QPalette::Link, theme::primary);
    palette.setColor(QPalette::ToolTipBase, theme::inverseSurface);
    palette.setColor(QPalette::ToolTipText, theme::inverseOnSurface);
    palette.setColor(QPalette::PlaceholderText, theme::outline);
    palette.setColor(QPalette::Mid, theme::outlineVariant);
    palette.setColor(QPalette::Dark, theme::outline);
    // setColor without a group fills all groups, so these colours for disabled widgets must come
    // after the general ones.
    palette.setColor(QPalette::Disabled, QPalette::Text, theme::outline);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, theme::outline);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, theme::outline);
    return palette;
}

// Every language but German falls back to English: de_AT gives "de", fr_FR gives "en".
QString languageOf(const QLocale& locale) {
    return locale.language() == QLocale::German ? QStringLiteral("de") : QStringLiteral("en");
}

}  // namespace

TiloraApp::TiloraApp(QStringList arguments, QWidget* parent)
    : QWidget(parent), arguments_(std::move(arguments)) {
    setObjectName("tiloraApp");
    QCoreApplication::setApplicationName(title());
    QCoreApplication::setApplicationVersion(QStringLiteral(TILORA_VERSION));
    applyLook();
    // Before the first photo is decoded for the screen.
    DisplayProfile::applyToScreen();

    // The language is set before any screen exists, so the first texts are already made in it.
    updateLanguage();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new Navigator(this);
    layout->addWidget(navigator_);
    auto* start = new NewProjectScreen;
    navigator_->push(start);
    // Files named on the command line (a double-click in a file manager) open past the start
    // screen; the start screen stays below to come back to and to say when opening failed.
    const LaunchRequest request = LaunchRequest::fromArguments(arguments_, QDir::currentPath());
    if (request.project)
        start->openProjectFile(*request.project);
    else if (!request.photos.isEmpty())
        start->startProjectWithPhotos(request.photos);
    // A filter on the application object sees the events of other objects too, which is why
    // eventFilter compares the watched object.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    ButtonKeys::install();
    // Ctrl+Q closes the window as its close button does, so an unsaved document is asked about.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // The shortcut works only while this widget's window is the active one.
    quit->setContext(Qt::WindowShortcut);
    // Closes window() rather than this widget, which may be embedded in a window of the host.
    connect(quit, &QShortcut::activated, this, [this] { window()->close(); });
}

// The translator is a child of this widget and is deleted after this body, so the application lets
// go of it first.
TiloraApp::~TiloraApp() {
    if (qtTranslator_)
        QCoreApplication::removeTranslator(qtTranslator_);
}

QList<QLocale> TiloraApp::supportedLocales() {
    return {QLocale(QLocale::German), QLocale(QLocale::English)};
}

// Lists languages by falling preference, as gettext does: the entries of LANGUAGE, then the first
// non-empty one of the three locale variables. LANGUAGE=fr:de with only LANG=en_US.UTF-8 besides
// gives fr, de, en_US.UTF-8.
QStringList TiloraApp::preferredLanguagesFromEnvironment() {
    QStringList result;
    const QString language = qEnvironmentVariable("LANGUAGE");
    if (!language.isEmpty())
        result += language.split(':', Qt::SkipEmptyParts);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) {
            result << value;
            break;
        }
    }
    return result;
}

void TiloraApp::applyLook() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // create returns null for an unknown style, and the current style then stays. setStyle takes
    // ownership of the new one.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Changing the style can reset the palette, so the palette is set after it.
    QApplication::setPalette(tonalPalette());
    QFile sheet(QStringLiteral(":/style/style.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        app->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

void TiloraApp::updateLanguage() {
    const QLocale chosen = resolveLocale(preferredLanguagesFromEnvironment());
    const QString name = languageOf(chosen);
    // Compares the language only, so a change of region within one language rebuilds nothing.
    if (name == localeName_)
        return;
    // Stored before translators change and the event is sent: both can lead back here through
    // eventFilter, and the nested call must find the name already equal.
    localeName_ = name;
    AppLocalizations::setCurrent(lookupAppLocalizations(chosen));
    QLocale::setDefault(chosen);

    // Qt's own texts (standard buttons, context menus) in the same language.
    if (qtTranslator_) {
        QCoreApplication::removeTranslator(qtTranslator_);
        delete qtTranslator_;
        qtTranslator_ = nullptr;
    }
    // Qt's built-in texts are English, so only German needs a translator. If its file cannot be
    // loaded, Qt's own texts stay English while the application's are German.
    if (name == "de") {
        auto* translator = new QTranslator(this);
        if (translator->load(QStringLiteral("qtbase_de"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            qtTranslator_ = translator;
        } else {
            delete translator;
        }
    }
    // Every screen rebuilds its texts on this event, whether or not a translator changed.
    if (QCoreApplication::instance()) {
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    }
}

bool TiloraApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange)) {
        updateLanguage();
    }
    // The event is passed on, not consumed, so the application still handles it after the language
    // has been updated.
    return QWidget::eventFilter(watched, event);
}

}  // namespace tilora
