#pragma once

#include <QLocale>
#include <QStringList>
#include <QWidget>

class QTranslator;

namespace tilora {

class Navigator;

// The root of the user interface: application title, look, language and the screen stack with the
// new-project screen at the bottom.
class TiloraApp : public QWidget {
    Q_OBJECT
  public:
    explicit TiloraApp(QStringList arguments = {}, QWidget* parent = nullptr);
    ~TiloraApp() override;

    static QString title() { return QStringLiteral("tilora"); }
    // German, then English; a system in neither language gets English (resolveLocale).
    static QList<QLocale> supportedLocales();
    // The system's preferred languages: LANGUAGE (a colon list) when set, then the first non-empty
    // of LC_ALL, LC_MESSAGES and LANG.
    static QStringList preferredLanguagesFromEnvironment();
    // Fusion with the tonal palette and the one style sheet, for the whole application.
    static void applyLook();

    Navigator* navigator() const { return navigator_; }
    // "de" or "en": the text set in effect.
    QString localeName() const { return localeName_; }
    // Chooses the language again from the system's preferred languages.
    void updateLanguage();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QStringList arguments_;
    Navigator* navigator_ = nullptr;
    QString localeName_;
    QTranslator* qtTranslator_ = nullptr;
};

}  // namespace tilora
