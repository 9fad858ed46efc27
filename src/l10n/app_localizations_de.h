/*
 * Supplies the German wording of the texts AppLocalizations declares, as the set that
 * lookupAppLocalizations() creates for the language code "de". The methods keep no state of their
 * own: a constant text comes straight from a literal, and a text with values is joined with + or
 * filled in through numbered markers, from the arguments alone. Callers work through the base
 * class, for instance with the set AppLocalizations::of() returns, so word order and plural forms
 * are settled here and not in the calling code.
 */
#pragma once

#include "l10n/app_localizations.h"

namespace tilora {

// A pure virtual added to AppLocalizations needs its German text here as well; otherwise this
// class turns abstract and the make_unique in lookupAppLocalizations() stops compiling. Texts are
// returned by value, so a caller may keep one after setCurrent() has replaced the set it came
// from. The reference that of() returned doesn't survive that replacement.
class AppLocalizationsDe : public AppLocalizations {
  public:
    // The base class holds the code in a const member, so it stays the same for the object's whole
    // life. The methods below don't read it: where the wording depends on a count, they compare
    // the count with 1 themselves, as photosAdded() does.
    AppLocalizationsDe() : AppLocalizations("de") {}

    // Decodes a literal as UTF-8, so narrow strings have to be compiled as UTF-8, or umlauts,
    // dashes and quotes come out garbled. The result is a QString, which lets + and arg() follow
    // directly; C++ can't add two bare literals. Literals returned without u() go through
    // QString's const char* constructor, which has decoded UTF-8 as well since Qt 5.
    static QString u(const char* text) { return QString::fromUtf8(text); }

    QString cancel() const override { return "Abbrechen"; }
    QString back() const override { return u("Zurück"); }
    QString save() const override { return "Speichern"; }
    QString aboutTilora() const override { return u("Über Tilora"); }
    QString targetDpi() const override { return "Ziel-DPI"; }
    QString photoLibrary() const override { return "Foto-Bibliothek"; }
    QString width() const override { return "Breite"; }
    // The cause is appended exactly as the caller passes it, in whatever language it is written.
    // The colon lets it follow as a sentence or fragment of its own, so nothing in the German part
    // has to agree with it.
    QString savingFailed(const QString& e) const override {
        return "Speichern fehlgeschlagen: " + e;
    }
    QString openingFailed(const QString& e) const override {
        return u("Öffnen fehlgeschlagen: ") + e;
    }
    QString exportFailed(const QString& e) const override { return "Export fehlgeschlagen: " + e; }
    QString importFailed(const QString& e) const override { return "Import fehlgeschlagen: " + e; }
    QString loadingFailed(const QString& e) const override { return "Laden fehlgeschlagen: " + e; }

    QString newProjectTitle() const override { return u("Tilora — Neues Projekt"); }
    QString openProject() const override { return u("Projekt öffnen"); }
    QString orientation() const override { return "Ausrichtung"; }
    QString portrait() const override { return "Hochformat"; }
    QString landscape() const override { return "Querformat"; }
    QString chooseFormat() const override { return u("Format wählen"); }
    QString customFormat() const override { return "Eigenes Format"; }
    QString height() const override { return u("Höhe"); }
    QString create() const override { return "Erstellen"; }

    QString selectPhoto() const override { return u("Foto auswählen"); }
    QString addFromDevice() const override { return u("Von Gerät hinzufügen"); }
    QString addFromUrl() const override { return u("Von URL hinzufügen"); }
    QString clickPhotoToFill() const override {
        return u("Klicke auf ein Foto, um die Kachel zu füllen.");
    }
    QString noPhotosYet() const override { return "Noch keine Fotos importiert."; }
    QString photoFromUrl() const override { return "Foto von URL"; }
    QString load() const override { return "Laden"; }
    QString photosAdded(int n) const override {
        // Only exactly 1 takes the singular: 0 gives "0 Fotos hinzugefügt." and 3 gives "3 Fotos
        // hinzugefügt." The leading space in the plural literal separates the noun from the
        // number.
        return n == 1 ? u("1 Foto hinzugefügt.") : QString::number(n) + u(" Fotos hinzugefügt.");
    }
    QString photoAdded() const override { return u("Foto hinzugefügt."); }
    QString imageNotDecoded() const override { return "Bild konnte nicht dekodiert werden."; }

    QString photoCollageEditor() const override { return "Foto-Collage-Editor"; }
    QString aboutDescription() const override {
        // The compiler joins neighbouring literals with nothing in between, so each line but the
        // last ends in the space that its last word needs before the next one.
        return u(
            "Seite in Kacheln aufteilen, Fotos einfügen, Kachelgrenzen verschieben, "
            "Fotoausschnitte anpassen und in hoher Auflösung als PNG, JPEG oder PDF "
            "exportieren.");
    }
    QString makerLine() const override { return "Entwickelt vom Tilora-Team"; }
    QString license() const override { return "Lizenz"; }
    QString legalNotice() const override {
        return u(
            "© 2026 das Tilora-Team. Tilora ist Freeware: kostenlos für den privaten "
            "Gebrauch. Verkauf und kommerzielle Weitergabe sind nicht gestattet. Die Nutzung "
            "erfolgt ohne Gewähr.");
    }
    QString librariesIntro() const override {
        // The first literal ends in the middle of a word: joined, the two halves read
        // "Urheberrechtshinweise". A space at the break would split the word on screen.
        return u(
            "tilora ist mit den folgenden Open-Source-Bibliotheken gebaut. Ihre Urheberrechts"
            "hinweise und Lizenzbedingungen stehen unten.");
    }
    QString aboutQt() const override { return u("Über Qt"); }
    QString openSourceLicenses() const override { return "Open-Source-Lizenzen"; }

    QString editorTitle() const override { return u("Tilora — Editor"); }
    QString untitled() const override { return "Unbenannt"; }
    QString saveAs() const override { return u("Speichern unter…"); }
    QString exportCommand() const override { return "Exportieren (PNG/JPEG/PDF)"; }
    QString guides() const override { return "Hilfslinien"; }
    QString guideCross() const override { return "Kreuz"; }
    QString guideCrosshair() const override { return "Fadenkreuz"; }
    QString guideThirds() const override { return "Drittel"; }
    QString manageBorderClasses() const override { return "Rahmenklassen verwalten"; }
    QString randomLayout() const override { return "Zufalls-Layout aus Bibliothek"; }
    QString projectSaved() const override { return "Projekt gespeichert."; }
    QString importPhotosFirst() const override {
        return "Erst Fotos in die Bibliothek importieren.";
    }
    QString unsavedChangesTitle() const override { return u("Ungespeicherte Änderungen"); }
    QString unsavedChangesText() const override {
        return u("Dieses Projekt hat ungespeicherte Änderungen. Möchtest du sie speichern?");
    }
    QString discard() const override { return "Verwerfen"; }

    QString addPhoto() const override { return u("Foto hinzufügen"); }
    QString replacePhoto() const override { return "Foto ersetzen"; }
    QString removeTile() const override { return "Kachel entfernen"; }
    QString zoomIn() const override { return u("Vergrößern"); }
    QString zoomOut() const override { return "Verkleinern"; }
    QString zoomFit() const override { return "Einpassen"; }
    QString insertTileHere() const override { return u("Kachel hier einfügen"); }
    QString qualityGood() const override { return "ausreichend"; }
    QString qualityAcceptable() const override { return "grenzwertig"; }
    QString qualityPoor() const override { return "zu niedrig"; }
    // With "ausreichend", 312, 300, 4000 and 3000 the lines read "Druckauflösung ausreichend", "≈
    // 312 DPI (Ziel 300 DPI)" and "Foto 4000×3000 px"; the two breaks sit inside the literals. The
    // rating follows its noun, where German leaves it uninflected, so the quality texts above fit
    // as they are. QString::number() writes plain digits without a thousands separator.
    QString resolutionBadge(const QString& word, long long achieved, long long target, long long pw,
                            long long ph) const override {
        return u("Druckauflösung ") + word + u("\n≈ ") + QString::number(achieved) + " DPI (Ziel " +
               QString::number(target) + " DPI)\nFoto " + QString::number(pw) + u("×") +
               QString::number(ph) + " px";
    }

    // The colon and the space after it are part of the text, so whatever is set right behind it is
    // already separated. Other labels, such as formatLabel() and intentLabel(), carry neither.
    QString borderClassLabel() const override { return "Rahmenklasse: "; }
    QString manageClasses() const override { return "Klassen verwalten"; }
    QString borderClasses() const override { return "Rahmenklassen"; }
    QString addClass() const override { return u("Klasse hinzufügen"); }
    QString close() const override { return u("Schließen"); }
    QString name() const override { return "Name"; }
    QString deleteClass() const override { return u("Löschen"); }
    QString defaultNotDeletable() const override { return u("Default ist nicht löschbar"); }
    QString chooseColor() const override { return u("Farbe wählen"); }
    QString newClassName() const override { return "Neue Klasse"; }

    QString exportTitle() const override { return "Exportieren"; }
    QString formatLabel() const override { return "Format"; }
    QString colorSpaceLabel() const override { return "Farben"; }
    QString colorSrgb() const override { return "sRGB (Standard)"; }
    QString colorDisplayP3() const override { return u("Großer Farbraum (Display P3)"); }
    QString colorAdobeRgb() const override { return "Adobe RGB"; }
    QString intentLabel() const override { return u("Renderpriorität"); }
    QString intentRelative() const override { return "Relativ farbmetrisch"; }
    QString intentPerceptual() const override { return "Perzeptiv"; }
    QString outputSize(long long w, long long h) const override {
        return u("Ausgabegröße: ") + QString::number(w) + u("×") + QString::number(h) + " px";
    }
    QString pdfSize(long long w, long long h) const override {
        return "PDF: " + QString::number(w) + u("×") + QString::number(h) +
               u(" mm, Fotos in Originalauflösung");
    }
    QString exportCreated() const override { return "Export erstellt."; }

    // The toolkit names keys in German only when its own translations are loaded; the key names
    // are ours either way.
    QString withShortcut(const QString& text, const QString& shortcut) const override {
        // Works on a copy because the argument is const. "Ctrl+Shift+S" becomes "Strg+Umschalt+S";
        // a shortcut that already uses the German names contains neither pattern and passes
        // through unchanged, so the two cases need no test. Other key names are left as they come.
        QString keys = shortcut;
        keys.replace("Ctrl+", "Strg+").replace("Shift+", "Umschalt+");
        return text + " (" + keys + ")";
    }
    QString undo() const override { return u("Rückgängig"); }
    QString redo() const override { return "Wiederholen"; }
    // The step texts below are worded to stand after the colon: undoing a zoom reads "Rückgängig:
    // Foto zoomen". Without the colon the step's name would have to be inflected to fit the
    // sentence, so a new step text should keep to the same short form.
    QString undoStep(const QString& step) const override { return u("Rückgängig: ") + step; }
    QString redoStep(const QString& step) const override { return "Wiederholen: " + step; }
    QString stepInsertTile() const override { return u("Kachel einfügen"); }
    QString stepMoveGap() const override { return "Trennlinie verschieben"; }
    QString stepSwapPhotos() const override { return "Fotos tauschen"; }
    QString stepPlacePhoto() const override { return "Foto platzieren"; }
    QString stepCropPhoto() const override { return "Bildausschnitt verschieben"; }
    QString stepZoomPhoto() const override { return "Foto zoomen"; }
    QString stepResetCrop() const override { return "Bildausschnitt zurücksetzen"; }
    QString stepRandomLayout() const override { return "Zufalls-Layout"; }
    QString stepArrangeLayout() const override { return "Layout anordnen"; }
    QString stepAddClass() const override { return u("Rahmenklasse hinzufügen"); }
    QString stepDeleteClass() const override { return u("Rahmenklasse löschen"); }
    QString stepRenameClass() const override { return "Rahmenklasse umbenennen"; }
    QString stepClassColor() const override { return "Farbe der Rahmenklasse"; }
    QString stepClassWidth() const override { return "Breite der Rahmenklasse"; }
    QString stepAssignClass() const override { return "Rahmenklasse zuweisen"; }
    QString arrangeLayout() const override { return "Fotos passend anordnen"; }
    QString print() const override { return u("Drucken…"); }
    QString printAction() const override { return "Drucken"; }
    QString printTo(const QString& printer, int copies) const override {
        // 1 gives "1 Exemplar"; 0 and 2 take the plural. The parentheses are needed because +
        // binds more tightly than == and ?:, so without them the joined text would become part of
        // the condition.
        return "Drucker: " + printer + ", " + QString::number(copies) +
               (copies == 1 ? " Exemplar" : " Exemplare");
    }
    QString printPaper(const QString& media, long long w, long long h) const override {
        return "Papier: " + media + u(" (") + QString::number(w) + u(" × ") + QString::number(h) +
               " mm)";
    }
    QString printNoPaper(long long w, long long h) const override {
        return "Der Drucker hat kein Papier mit " + QString::number(w) + u(" × ") +
               QString::number(h) + " mm.";
    }
    QString printFit() const override { return "An Papier anpassen"; }
    QString printActualSize() const override { return u("Originalgröße"); }
    // The width arrives as text, so the caller decides on rounding and on the decimal sign: "4,2"
    // gives "die äußeren 4,2 mm des Papiers". The unit is added here and must not be part of the
    // argument.
    QString printMargins(const QString& mm) const override {
        return u("Der Drucker kann die äußeren ") + mm +
               u(" mm des Papiers nicht bedrucken: die Ränder der Collage werden abgeschnitten.");
    }
    QString printSent(const QString& printer) const override {
        return u("An Drucker „") + printer + u("“ gesendet.");
    }
    QString printFailed(const QString& e) const override { return "Drucken fehlgeschlagen: " + e; }
    QString printProfileLabel() const override { return "Druckerprofil"; }
    QString printProfileNone() const override { return "Keins (der Drucker steuert die Farben)"; }

    QString downloadStalled(int seconds) const override {
        return QString(
                   "Der Server hat %1 Sekunden lang keine Daten gesendet; der Download wurde "
                   "abgebrochen.")
            .arg(seconds);
    }
    QString downloadTooLarge(int megabytes) const override {
        return u("Der Download ist größer als %1 MB, zu groß für ein Foto.").arg(megabytes);
    }
    QString downloadInsecureRedirect() const override {
        return "Der Server hat von einer sicheren (https) auf eine unsichere Adresse umgeleitet; "
               "der Download wurde abgebrochen.";
    }

    QString photoFileTooLarge(const QString& name, int megabytes) const override {
        return u("%1 ist größer als %2 MB, zu groß für ein Foto.").arg(name).arg(megabytes);
    }
    QString photoFileTooManyPixels(const QString& name, int width, int height) const override {
        return u("%1 hat %2 × %3 Pixel, zu viele für ein Foto.").arg(name).arg(width).arg(height);
    }
    QString photoFileOutOfMemory(const QString& name, int megabytes) const override {
        return u("Nicht genug Arbeitsspeicher, um %1 zu lesen (%2 MB).").arg(name).arg(megabytes);
    }

    QString recentProjects() const override { return "Zuletzt verwendet"; }
    QString projectMissing() const override { return "Datei nicht gefunden"; }
    QString removeFromList() const override { return "Aus der Liste entfernen"; }
    QString dropNotUsable() const override { return u("Hiervon lässt sich nichts hinzufügen."); }
    QString nothingToPaste() const override {
        return u("Die Zwischenablage enthält kein Bild und keine Webadresse.");
    }

    QString arrangeOutdated() const override {
        return u(
            "Die Collage wurde geändert, während die Fotos angeordnet wurden; bitte erneut "
            "anordnen.");
    }
    QString arrangeFailed(const QString& e) const override {
        return "Anordnen fehlgeschlagen: " + e;
    }

    QString keepNameTitle() const override { return "Diesen Namen behalten?"; }
    // The extension is expected without its dot, which the literal supplies: "sommer.2024" and
    // "png" give „sommer.2024“ endet nicht auf „.png“, followed by the warning. An argument of
    // ".png" would show two dots. addExtension() follows the same rule, so both can be given the
    // same string.
    QString keepNameText(const QString& name, const QString& extension) const override {
        return u("„") + name + u("“ endet nicht auf „.") + extension +
               u("“: andere Programme erkennen die Datei womöglich nicht.");
    }
    QString keepName() const override { return "Namen behalten"; }
    QString addExtension(const QString& extension) const override {
        return u("„.") + extension + u("“ anhängen");
    }
    QString exportCreatedAs(const QString& fileName) const override {
        return "Export erstellt: " + fileName;
    }
    QString showInFolder() const override { return "Im Ordner zeigen"; }
    QString insertTileAbove() const override { return u("Kachel darüber einfügen"); }
    QString insertTileBelow() const override { return u("Kachel darunter einfügen"); }
    QString insertTileLeft() const override { return u("Kachel links einfügen"); }
    QString insertTileRight() const override { return u("Kachel rechts einfügen"); }
    QString tileCommands() const override { return "Kachelbefehle"; }
    QString noPrintSystem() const override {
        return u(
            "Drucken ist nicht möglich: Auf diesem Computer antwortet kein Drucksystem "
            "(CUPS).");
    }
    QString noPrinter() const override {
        return u(
            "Es ist kein Drucker eingerichtet. Richte in den Druckereinstellungen des "
            "Systems einen ein und drucke dann erneut.");
    }
    // The first pair of numbers is the paper in the printer, the second the collage's page, both
    // in whole millimetres. A4 paper for an A3 collage reads "Das gewählte Papier, A4 (210 × 297
    // mm), weicht von der Collage ab (297 × 420 mm)." All four share one type, so the compiler
    // won't notice swapped pairs.
    QString printOtherPaper(const QString& media, long long w, long long h, long long pw,
                            long long ph) const override {
        return u("Das gewählte Papier, ") + media + u(" (") + QString::number(w) + u(" × ") +
               QString::number(h) + u(" mm), weicht von der Collage ab (") + QString::number(pw) +
               u(" × ") + QString::number(ph) + " mm).";
    }
    QString customColor() const override { return "Eigene Farbe"; }
    QString useColor() const override { return u("Übernehmen"); }
    QString defaultClassName() const override { return "Standard"; }
    QString fileChangedTitle() const override { return u("Datei von anderem Programm geändert"); }
    QString fileChangedText(const QString& fileName) const override {
        // The escapes are the German opening and closing quotes „ and “, the same characters that
        // keepNameText() has typed out. The compiler still turns them into bytes of its narrow
        // string encoding, so u() relies on UTF-8 here just as it does for the umlauts.
        return u("\u201E%1\u201C wurde seit dem Öffnen oder letzten Speichern hier von einem "
                 "anderen Programm geändert. Speichern ersetzt jetzt diese Fassung.")
            .arg(fileName);
    }
    QString overwrite() const override { return u("Überschreiben"); }
    QString fileChangedNotice(const QString& fileName) const override {
        return u("\u201E%1\u201C wurde von einem anderen Programm geändert.").arg(fileName);
    }
    QString unreadablePhotosTitle() const override { return "Fotos nicht mehr lesbar"; }
    QString unreadablePhotosText(int count, const QString& fileName,
                                 const QString& photos) const override {
        // The verb changes along with the noun ("1 Foto kann", "3 Fotos können"), so number, noun
        // and verb go into the sentence together as one piece. The rest of the sentence then suits
        // both forms.
        const QString what =
            count == 1 ? QString("1 Foto kann") : QString::number(count) + u(" Fotos können");
        // The overload of arg() that takes several strings replaces the markers in a single pass,
        // so a file name that itself contains "%3" is shown as it is. The arguments follow the
        // marker numbers: the phrase built above, the file name, then the list of photos. That
        // list brings its own line breaks; the blank lines around %3 only set it apart from the
        // text.
        return u("%1 aus \u201E%2\u201C nicht mehr gelesen werden: Die Datei wurde von einem "
                 "anderen Programm verändert oder ist beschädigt. Es wurde nichts "
                 "gespeichert.\n\n%3\n\n"
                 "Ohne sie speichern? Ihre Kacheln bleiben leer; Rückgängig holt sie zurück.")
            .arg(what, fileName, photos);
    }
    QString saveWithoutThem() const override { return "Ohne sie speichern"; }
    QString stepLeaveOutPhotos() const override { return "Unlesbare Fotos weglassen"; }
    QString freewareNotice() const override {
        return u("Freeware – kostenlos für den privaten Gebrauch");
    }
};

}  // namespace tilora
