#include "l10n/app_localizations.h"

#include <QHash>
#include <QRegularExpression>
#include <stdexcept>

#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"

namespace tilora {

namespace {

std::unique_ptr<AppLocalizations>& current() {
    static std::unique_ptr<AppLocalizations> texts = std::make_unique<AppLocalizationsEn>();
    return texts;
}

// The language code of a locale name such as "de_CH.UTF-8", "en-US" or "iw", with the deprecated
// codes replaced by their current ones.
QString languageCode(const QString& name) {
    QString code = name.section(QRegularExpression("[_\\-.@]"), 0, 0).toLower();
    static const QHash<QString, QString> replaced = {
        {"iw", "he"}, {"in", "id"}, {"ji", "yi"},  {"jw", "jv"},
        {"mo", "ro"}, {"no", "nb"}, {"tl", "fil"}, {"sh", "sr"},
    };
    return replaced.value(code, code);
}

}  // namespace

const AppLocalizations& AppLocalizations::of(const QWidget*) {
    return *current();
}

void AppLocalizations::setCurrent(std::unique_ptr<AppLocalizations> texts) {
    if (texts)
        current() = std::move(texts);
}

bool isSupported(const QLocale& locale) {
    const QString code = languageCode(locale.name());
    return code == "de" || code == "en";
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale) {
    const QString code = languageCode(locale.name());
    if (code == "de")
        return std::make_unique<AppLocalizationsDe>();
    if (code == "en")
        return std::make_unique<AppLocalizationsEn>();
    throw std::runtime_error(
        "AppLocalizations.delegate failed to load unsupported locale \"" +
        locale.name().toStdString() +
        "\". This is likely an issue with the localization set-up: the application asked for a "
        "language it does not ship texts for.");
}

QLocale resolveLocale(const QStringList& preferredLanguages) {
    for (const QString& name : preferredLanguages) {
        const QString code = languageCode(name);
        if (code == "de")
            return QLocale(QLocale::German);
        if (code == "en")
            return QLocale(QLocale::English);
    }
    // A system in another language (or in the C locale of a bare session) gets English, the
    // language its user more likely reads than German.
    return QLocale(QLocale::English);
}

}  // namespace tilora
