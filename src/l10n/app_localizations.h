#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace tilora {

// The text set of one language. Every text the user sees comes from here, in English and German.
class AppLocalizations {
  public:
    explicit AppLocalizations(QString localeName) : localeName(std::move(localeName)) {}
    virtual ~AppLocalizations() = default;

    // "en" or "de"; picks the plural forms (singular for exactly 1).
    const QString localeName;

    // The text set in effect for a widget (one per application, changed when the system's
    // preferred languages change). Always present.
    static const AppLocalizations& of(const QWidget* widget = nullptr);
    static void setCurrent(std::unique_ptr<AppLocalizations> texts);

    // --- shared ---
    virtual QString cancel() const = 0;
    virtual QString back() const = 0;
    virtual QString save() const = 0;
    virtual QString aboutTilora() const = 0;
    virtual QString targetDpi() const = 0;
    virtual QString photoLibrary() const = 0;
    virtual QString width() const = 0;
    virtual QString savingFailed(const QString& error) const = 0;
    virtual QString openingFailed(const QString& error) const = 0;
    virtual QString exportFailed(const QString& error) const = 0;
    virtual QString importFailed(const QString& error) const = 0;
    virtual QString loadingFailed(const QString& error) const = 0;

    // --- new project screen ---
    virtual QString newProjectTitle() const = 0;
    virtual QString openProject() const = 0;
    virtual QString orientation() const = 0;
    virtual QString portrait() const = 0;
    virtual QString landscape() const = 0;
    virtual QString chooseFormat() const = 0;
    virtual QString customFormat() const = 0;
    virtual QString height() const = 0;
    virtual QString create() const = 0;

    // --- photo import screen ---
    virtual QString selectPhoto() const = 0;
    virtual QString addFromDevice() const = 0;
    virtual QString addFromUrl() const = 0;
    virtual QString clickPhotoToFill() const = 0;
    virtual QString noPhotosYet() const = 0;
    virtual QString photoFromUrl() const = 0;
    virtual QString load() const = 0;
    virtual QString photosAdded(int count) const = 0;
    virtual QString photoAdded() const = 0;
    virtual QString imageNotDecoded() const = 0;

    // --- about screen ---
    virtual QString photoCollageEditor() const = 0;
    virtual QString aboutDescription() const = 0;
    virtual QString makerLine() const = 0;
    virtual QString license() const = 0;
    virtual QString legalNotice() const = 0;
    virtual QString librariesIntro() const = 0;
    virtual QString aboutQt() const = 0;
    virtual QString openSourceLicenses() const = 0;

    // --- editor frame ---
    virtual QString editorTitle() const = 0;
    virtual QString untitled() const = 0;
    virtual QString saveAs() const = 0;
    virtual QString exportCommand() const = 0;
    virtual QString guides() const = 0;
    virtual QString guideCross() const = 0;
    virtual QString guideCrosshair() const = 0;
    virtual QString guideThirds() const = 0;
    virtual QString manageBorderClasses() const = 0;
    virtual QString randomLayout() const = 0;
    virtual QString projectSaved() const = 0;
    virtual QString importPhotosFirst() const = 0;
    virtual QString unsavedChangesTitle() const = 0;
    virtual QString unsavedChangesText() const = 0;
    virtual QString discard() const = 0;

    // --- tile ---
    virtual QString addPhoto() const = 0;
    virtual QString replacePhoto() const = 0;
    virtual QString removeTile() const = 0;
    virtual QString zoomIn() const = 0;
    virtual QString zoomOut() const = 0;
    virtual QString zoomFit() const = 0;
    virtual QString insertTileHere() const = 0;
    virtual QString qualityGood() const = 0;        // "sufficient"
    virtual QString qualityAcceptable() const = 0;  // "borderline"
    virtual QString qualityPoor() const = 0;        // "too low"
    // Three lines: rating word, achieved and target DPI, photo size.
    virtual QString resolutionBadge(const QString& word, long long achievedDpi, long long targetDpi,
                                    long long pixelWidth, long long pixelHeight) const = 0;

    // --- divider toolbar and border-class dialog ---
    virtual QString borderClassLabel() const = 0;  // "Border class:"
    virtual QString manageClasses() const = 0;
    virtual QString borderClasses() const = 0;
    virtual QString addClass() const = 0;
    virtual QString close() const = 0;
    virtual QString name() const = 0;
    virtual QString deleteClass() const = 0;
    virtual QString defaultNotDeletable() const = 0;
    virtual QString chooseColor() const = 0;
    virtual QString newClassName() const = 0;

    // --- export dialog ---
    virtual QString exportTitle() const = 0;  // dialog title and its action button
    virtual QString formatLabel() const = 0;
    virtual QString outputSize(long long width, long long height) const = 0;
    virtual QString pdfSize(long long widthMm, long long heightMm) const = 0;
    virtual QString exportCreated() const = 0;
    virtual QString colorSpaceLabel() const = 0;
    virtual QString colorSrgb() const = 0;
    virtual QString colorDisplayP3() const = 0;
    virtual QString colorAdobeRgb() const = 0;
    virtual QString intentLabel() const = 0;
    virtual QString intentRelative() const = 0;
    virtual QString intentPerceptual() const = 0;

    // --- keyboard shortcut hint appended to a tooltip: "Save (Ctrl+S)" ---
    virtual QString withShortcut(const QString& text, const QString& shortcut) const = 0;
    // --- undo and redo ---
    virtual QString undo() const = 0;
    virtual QString redo() const = 0;
    virtual QString undoStep(const QString& step) const = 0;  // "Undo Remove tile"
    virtual QString redoStep(const QString& step) const = 0;
    virtual QString stepInsertTile() const = 0;
    virtual QString stepMoveGap() const = 0;
    virtual QString stepSwapPhotos() const = 0;
    virtual QString stepPlacePhoto() const = 0;
    virtual QString stepCropPhoto() const = 0;
    virtual QString stepZoomPhoto() const = 0;
    virtual QString stepResetCrop() const = 0;
    virtual QString stepRandomLayout() const = 0;
    virtual QString stepArrangeLayout() const = 0;
    virtual QString stepAddClass() const = 0;
    virtual QString stepDeleteClass() const = 0;
    virtual QString stepRenameClass() const = 0;
    virtual QString stepClassColor() const = 0;
    virtual QString stepClassWidth() const = 0;
    virtual QString stepAssignClass() const = 0;
    // --- arranged layout ---
    virtual QString arrangeLayout() const = 0;
    // --- printing ---
    virtual QString print() const = 0;        // command and dialog title: "Print…"
    virtual QString printAction() const = 0;  // the dialog's button: "Print"
    virtual QString printTo(const QString& printer, int copies) const = 0;
    virtual QString printPaper(const QString& media, long long widthMm,
                               long long heightMm) const = 0;
    virtual QString printNoPaper(long long widthMm, long long heightMm) const = 0;
    virtual QString printFit() const = 0;
    virtual QString printActualSize() const = 0;
    virtual QString printMargins(const QString& millimetres) const = 0;
    virtual QString printSent(const QString& printer) const = 0;
    virtual QString printFailed(const QString& error) const = 0;
    virtual QString printProfileLabel() const = 0;
    virtual QString printProfileNone() const = 0;

    // --- downloads ---
    virtual QString downloadStalled(int seconds) const = 0;
    virtual QString downloadTooLarge(int megabytes) const = 0;
    virtual QString downloadInsecureRedirect() const = 0;

    // --- local photo files, refused before they are read ---
    virtual QString photoFileTooLarge(const QString& name, int megabytes) const = 0;
    virtual QString photoFileTooManyPixels(const QString& name, int width, int height) const = 0;
    virtual QString photoFileOutOfMemory(const QString& name, int megabytes) const = 0;

    // --- desktop: recent projects, drop and paste ---
    virtual QString recentProjects() const = 0;
    virtual QString projectMissing() const = 0;
    virtual QString removeFromList() const = 0;
    virtual QString dropNotUsable() const = 0;
    virtual QString nothingToPaste() const = 0;

    // --- arranged layout, worked out off the UI thread ---
    virtual QString arrangeOutdated() const = 0;
    virtual QString arrangeFailed(const QString& error) const = 0;

    // --- file names in save dialogs ---
    virtual QString keepNameTitle() const = 0;
    virtual QString keepNameText(const QString& name, const QString& extension) const = 0;
    virtual QString keepName() const = 0;
    virtual QString addExtension(const QString& extension) const = 0;  // "Add “.png”"
    // --- after an export ---
    virtual QString exportCreatedAs(const QString& fileName) const = 0;
    virtual QString showInFolder() const = 0;
    // --- the tile's commands ---
    virtual QString insertTileAbove() const = 0;
    virtual QString insertTileBelow() const = 0;
    virtual QString insertTileLeft() const = 0;
    virtual QString insertTileRight() const = 0;
    virtual QString tileCommands() const = 0;
    // --- printing without a printer, on another paper ---
    virtual QString noPrintSystem() const = 0;
    virtual QString noPrinter() const = 0;
    virtual QString printOtherPaper(const QString& media, long long widthMm, long long heightMm,
                                    long long pageWidthMm, long long pageHeightMm) const = 0;
    // --- colours beyond the palette ---
    virtual QString customColor() const = 0;
    virtual QString useColor() const = 0;
    // --- names the document keeps in English ---
    virtual QString defaultClassName() const = 0;
    // --- the opened file changing under the editor ---
    virtual QString fileChangedTitle() const = 0;
    virtual QString fileChangedText(const QString& fileName) const = 0;
    virtual QString overwrite() const = 0;
    virtual QString fileChangedNotice(const QString& fileName) const = 0;
    virtual QString unreadablePhotosTitle() const = 0;
    // count photos of fileName, listed one per line in photos
    virtual QString unreadablePhotosText(int count, const QString& fileName,
                                         const QString& photos) const = 0;
    virtual QString saveWithoutThem() const = 0;
    virtual QString stepLeaveOutPhotos() const = 0;
    // --- the notice over the window's title bar ---
    virtual QString freewareNotice() const = 0;
};

// "de" or "en" by language code alone (deprecated codes replaced first); throws std::runtime_error
// for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);
bool isSupported(const QLocale& locale);

// The supported locale chosen for the system's preferred languages, in order of preference: the
// first German or English one; English when none is.
QLocale resolveLocale(const QStringList& preferredLanguages);

}  // namespace tilora
