/*
 * Supplies the English wording of the user interface, each text through its own virtual method, so
 * callers can work against AppLocalizations without knowing the language. A call builds a fresh
 * QString from literals and, where the text varies, from the names and numbers passed in. Nothing
 * is stored or cached here, so the methods can be called in any order. Some texts are worded as
 * parts of others: a step name completes undoStep or redoStep, and a quality word completes
 * resolutionBadge.
 */
#pragma once

#include "l10n/app_localizations.h"

namespace tilora {

// Adds no data members of its own. Because the texts are marked override, a signature that drifts
// from the base class stops the build instead of silently leaving a text of the base in use; a new
// text therefore has to be declared in AppLocalizations first.
class AppLocalizationsEn : public AppLocalizations {
  public:
    AppLocalizationsEn() : AppLocalizations("en") {}
    // Short form of QString::fromUtf8 for the pieces of a concatenation. It also makes a piece a
    // QString, which matters for +: two bare literals side by side are both character pointers and
    // cannot be added, so one operand of the first + must already be a QString.
    static QString u(const char* text) { return QString::fromUtf8(text); }

    // Bare literals become a QString through its implicit constructor from const char*, so this
    // header needs that conversion and would not compile with QT_NO_CAST_FROM_ASCII defined.
    QString cancel() const override { return "Cancel"; }
    QString back() const override { return "Back"; }
    QString save() const override { return "Save"; }
    QString aboutTilora() const override { return "About Tilora"; }
    QString targetDpi() const override { return "Target DPI"; }
    QString photoLibrary() const override { return "Photo library"; }
    QString width() const override { return "Width"; }
    // The reason is appended unchanged and without a closing full stop, so it can be a whole
    // sentence with its own punctuation. An empty reason leaves "Saving failed: " with nothing
    // after the colon. The other failure texts are built the same way.
    QString savingFailed(const QString& e) const override { return "Saving failed: " + e; }
    QString openingFailed(const QString& e) const override { return "Opening failed: " + e; }
    QString exportFailed(const QString& e) const override { return "Export failed: " + e; }
    QString importFailed(const QString& e) const override { return "Import failed: " + e; }
    QString loadingFailed(const QString& e) const override { return "Loading failed: " + e; }

    QString newProjectTitle() const override { return QString::fromUtf8("Tilora — New project"); }
    QString openProject() const override { return "Open project"; }
    QString orientation() const override { return "Orientation"; }
    QString portrait() const override { return "Portrait"; }
    QString landscape() const override { return "Landscape"; }
    QString chooseFormat() const override { return "Choose format"; }
    QString customFormat() const override { return "Custom format"; }
    QString height() const override { return "Height"; }
    QString create() const override { return "Create"; }

    QString selectPhoto() const override { return "Select photo"; }
    QString addFromDevice() const override { return "Add from device"; }
    QString addFromUrl() const override { return "Add from URL"; }
    QString clickPhotoToFill() const override { return "Click a photo to fill the tile."; }
    QString noPhotosYet() const override { return "No photos imported yet."; }
    QString photoFromUrl() const override { return "Photo from URL"; }
    QString load() const override { return "Load"; }
    // Only exactly 1 takes the singular; 0 gives "0 photos added." and 3 gives "3 photos added.".
    // The literal is wrapped in QString because both branches of the conditional need a common
    // type.
    QString photosAdded(int n) const override {
        return n == 1 ? QString("1 photo added.") : QString::number(n) + " photos added.";
    }
    QString photoAdded() const override { return "Photo added."; }
    QString imageNotDecoded() const override { return "Image could not be decoded."; }

    QString photoCollageEditor() const override { return "Photo collage editor"; }
    // The compiler joins adjacent literals with nothing between them, so the space before the
    // closing quote of the first piece is what separates "crops" from "and". The same holds for
    // the other texts split over several lines.
    QString aboutDescription() const override {
        return "Split the page into tiles, insert photos, drag tile borders, adjust photo crops "
               "and export at high resolution as PNG, JPEG or PDF.";
    }
    QString makerLine() const override { return "Made by the Tilora team"; }
    QString license() const override { return "License"; }
    QString legalNotice() const override {
        return QString::fromUtf8(
            "© 2026 the Tilora team. Tilora is freeware: free for personal use. It may not be "
            "sold or redistributed commercially. It is provided as is, without any warranty.");
    }
    // Says that the notices are "listed below", so whatever shows this text has to keep the list
    // of licenses underneath it.
    QString librariesIntro() const override {
        return "tilora is built with the following open-source libraries. Their copyright "
               "notices and license terms are listed below.";
    }
    QString aboutQt() const override { return "About Qt"; }
    QString openSourceLicenses() const override { return "Open-source licenses"; }

    QString editorTitle() const override { return QString::fromUtf8("Tilora — Editor"); }
    QString untitled() const override { return "Untitled"; }
    QString saveAs() const override { return QString::fromUtf8("Save as…"); }
    QString exportCommand() const override { return "Export (PNG/JPEG/PDF)"; }
    QString guides() const override { return "Guides"; }
    QString guideCross() const override { return "Cross"; }
    QString guideCrosshair() const override { return "Crosshair"; }
    QString guideThirds() const override { return "Thirds"; }
    QString manageBorderClasses() const override { return "Manage border classes"; }
    QString randomLayout() const override { return "Random layout from library"; }
    QString projectSaved() const override { return "Project saved."; }
    QString importPhotosFirst() const override { return "Import photos into the library first."; }
    QString unsavedChangesTitle() const override { return "Unsaved changes"; }
    QString unsavedChangesText() const override {
        return "This project has unsaved changes. Do you want to save them?";
    }
    QString discard() const override { return "Discard"; }

    QString addPhoto() const override { return "Add photo"; }
    QString replacePhoto() const override { return "Replace photo"; }
    QString removeTile() const override { return "Remove tile"; }
    QString zoomIn() const override { return "Zoom in"; }
    QString zoomOut() const override { return "Zoom out"; }
    QString zoomFit() const override { return "Fit"; }
    QString insertTileHere() const override { return "Insert tile here"; }
    // The three quality words start in lower case because they are worded to stand in mid-line,
    // after "Print resolution " in resolutionBadge.
    QString qualityGood() const override { return "sufficient"; }
    QString qualityAcceptable() const override { return "borderline"; }
    QString qualityPoor() const override { return "too low"; }
    // Builds three lines separated by line feeds, so the place that shows it must allow for
    // several lines. With "sufficient", 312, 300, 4000 and 3000 it reads "Print resolution
    // sufficient", then "≈ 312 DPI (target 300 DPI)", then "Photo 4000×3000 px". The four numbers
    // share one type, so swapped arguments compile without complaint: achieved comes before
    // target, width before height.
    QString resolutionBadge(const QString& word, long long achieved, long long target, long long pw,
                            long long ph) const override {
        return "Print resolution " + word + QString::fromUtf8("\n≈ ") + QString::number(achieved) +
               " DPI (target " + QString::number(target) + " DPI)\nPhoto " + QString::number(pw) +
               QString::fromUtf8("×") + QString::number(ph) + " px";
    }

    // Ends in a colon and a space, unlike formatLabel or intentLabel, so a class name can be
    // appended directly.
    QString borderClassLabel() const override { return "Border class: "; }
    QString manageClasses() const override { return "Manage classes"; }
    QString borderClasses() const override { return "Border classes"; }
    QString addClass() const override { return "Add class"; }
    QString close() const override { return "Close"; }
    QString name() const override { return "Name"; }
    QString deleteClass() const override { return "Delete"; }
    // Spells out the name that defaultClassName returns; if one of the two is reworded, the other
    // has to follow.
    QString defaultNotDeletable() const override { return "Default cannot be deleted"; }
    QString chooseColor() const override { return "Choose color"; }
    QString newClassName() const override { return "New class"; }

    QString exportTitle() const override { return "Export"; }
    QString formatLabel() const override { return "Format"; }
    QString colorSpaceLabel() const override { return "Colours"; }
    QString colorSrgb() const override { return "sRGB (standard)"; }
    QString colorDisplayP3() const override { return "Wide gamut (Display P3)"; }
    QString colorAdobeRgb() const override { return "Adobe RGB"; }
    QString intentLabel() const override { return "Rendering intent"; }
    QString intentRelative() const override { return "Relative colorimetric"; }
    QString intentPerceptual() const override { return "Perceptual"; }
    // QString::number ignores the locale and puts in no group separators, so 12000 and 8000 give
    // "Output size: 12000×8000 px" whatever the system settings are.
    QString outputSize(long long w, long long h) const override {
        return "Output size: " + QString::number(w) + QString::fromUtf8("×") + QString::number(h) +
               " px";
    }
    // Takes whole millimetres: a fractional page size has to be rounded by the caller, since
    // converting it to long long would just cut the fraction off.
    QString pdfSize(long long w, long long h) const override {
        return "PDF: " + QString::number(w) + QString::fromUtf8("×") + QString::number(h) +
               " mm, photos at original resolution";
    }
    QString exportCreated() const override { return "Export created."; }

    // The parentheses are added unconditionally, so this is meant for commands that have a
    // shortcut: "Undo" and "Ctrl+Z" give "Undo (Ctrl+Z)", while an empty shortcut would leave
    // "Undo ()".
    QString withShortcut(const QString& text, const QString& shortcut) const override {
        return text + " (" + shortcut + ")";
    }
    QString undo() const override { return "Undo"; }
    QString redo() const override { return "Redo"; }
    // The step name is appended as it stands, capital included: stepInsertTile gives "Undo Insert
    // tile".
    QString undoStep(const QString& step) const override { return "Undo " + step; }
    QString redoStep(const QString& step) const override { return "Redo " + step; }
    // The step names must read well after both "Undo " and "Redo ", so they carry no full stop and
    // no ellipsis.
    QString stepInsertTile() const override { return "Insert tile"; }
    QString stepMoveGap() const override { return "Move gap"; }
    QString stepSwapPhotos() const override { return "Swap photos"; }
    QString stepPlacePhoto() const override { return "Place photo"; }
    QString stepCropPhoto() const override { return "Move photo in tile"; }
    QString stepZoomPhoto() const override { return "Zoom photo"; }
    QString stepResetCrop() const override { return "Reset photo crop"; }
    QString stepRandomLayout() const override { return "Random layout"; }
    QString stepArrangeLayout() const override { return "Arrange layout"; }
    QString stepAddClass() const override { return "Add border class"; }
    QString stepDeleteClass() const override { return "Delete border class"; }
    QString stepRenameClass() const override { return "Rename border class"; }
    QString stepClassColor() const override { return "Border class color"; }
    QString stepClassWidth() const override { return "Border class width"; }
    QString stepAssignClass() const override { return "Assign border class"; }
    QString arrangeLayout() const override { return "Arrange photos to fit"; }
    // The ellipsis follows the usual convention for a command that asks for more before it acts;
    // printAction, the same word without it, suits the button that carries the command out.
    QString print() const override { return u("Print…"); }
    QString printAction() const override { return "Print"; }
    // Only 1 is singular, so 2 copies on "Office" give "Printer: Office, 2 copies". The
    // conditional needs its parentheses because + binds more tightly than ?: and would otherwise
    // become part of the condition.
    QString printTo(const QString& printer, int copies) const override {
        return "Printer: " + printer + ", " + QString::number(copies) +
               (copies == 1 ? " copy" : " copies");
    }
    // The paper's name comes first and its size in whole millimetres follows, width before height:
    // "A4", 210 and 297 give "Paper: A4 (210 × 297 mm)".
    QString printPaper(const QString& media, long long w, long long h) const override {
        return "Paper: " + media + u(" (") + QString::number(w) + u(" × ") + QString::number(h) +
               " mm)";
    }
    QString printNoPaper(long long w, long long h) const override {
        return "The printer has no paper of " + QString::number(w) + u(" × ") + QString::number(h) +
               " mm.";
    }
    QString printFit() const override { return "Fit to paper"; }
    QString printActualSize() const override { return "Actual size"; }
    // The margin arrives as finished text, unlike the numbers in the neighbouring methods, so the
    // caller decides on decimals and the decimal sign, for instance "4.2".
    QString printMargins(const QString& mm) const override {
        return "The printer cannot print the outer " + mm +
               " mm of the paper: the edges of the collage will be cut off.";
    }
    QString printSent(const QString& printer) const override {
        return u("Sent to printer “") + printer + u("”.");
    }
    QString printFailed(const QString& e) const override { return "Printing failed: " + e; }
    QString printProfileLabel() const override { return "Printer profile"; }
    QString printProfileNone() const override { return "None (the printer manages colour)"; }

    // The waiting time is a parameter, so the limit can change without touching the wording; 30
    // gives "no data for 30 seconds". downloadTooLarge treats its size limit the same way.
    QString downloadStalled(int seconds) const override {
        return QString("The server sent no data for %1 seconds; the download was stopped.")
            .arg(seconds);
    }
    QString downloadTooLarge(int megabytes) const override {
        return QString("The download is larger than %1 MB, too large for a photo.").arg(megabytes);
    }
    QString downloadInsecureRedirect() const override {
        return "The server redirected from a secure (https) to an insecure address; the download "
               "was stopped.";
    }

    QString photoFileTooLarge(const QString& name, int megabytes) const override {
        return QString("%1 is larger than %2 MB, too large for a photo.").arg(name).arg(megabytes);
    }
    QString photoFileTooManyPixels(const QString& name, int width, int height) const override {
        return QString::fromUtf8("%1 has %2 × %3 pixels, too many for a photo.")
            .arg(name)
            .arg(width)
            .arg(height);
    }
    QString photoFileOutOfMemory(const QString& name, int megabytes) const override {
        return QString("Not enough memory to read %1 (%2 MB).").arg(name).arg(megabytes);
    }

    QString recentProjects() const override { return "Recent projects"; }
    QString projectMissing() const override { return "File not found"; }
    QString removeFromList() const override { return "Remove from list"; }
    QString dropNotUsable() const override { return "Nothing here can be added."; }
    QString nothingToPaste() const override {
        return "The clipboard holds no image and no web address.";
    }

    QString arrangeOutdated() const override {
        return "The collage changed while the photos were being arranged; arrange them again.";
    }
    QString arrangeFailed(const QString& e) const override { return "Arranging failed: " + e; }

    QString keepNameTitle() const override { return "Keep this name?"; }
    // Pass the extension without its dot, as the text supplies one: "trip.v2" and "png" give
    // “trip.v2” does not end in “.png”. With ".png" the dot would appear twice. The same applies
    // to addExtension.
    QString keepNameText(const QString& name, const QString& extension) const override {
        return u("“") + name + u("” does not end in “.") + extension +
               u("”: other programs may not recognise the file.");
    }
    QString keepName() const override { return "Keep name"; }
    QString addExtension(const QString& extension) const override {
        return u("Add “.") + extension + u("”");
    }
    QString exportCreatedAs(const QString& fileName) const override {
        return "Export created: " + fileName;
    }
    QString showInFolder() const override { return "Show in folder"; }
    QString insertTileAbove() const override { return "Insert tile above"; }
    QString insertTileBelow() const override { return "Insert tile below"; }
    QString insertTileLeft() const override { return "Insert tile on the left"; }
    QString insertTileRight() const override { return "Insert tile on the right"; }
    QString tileCommands() const override { return "Tile commands"; }
    // Kept apart from noPrinter because the remedy differs: here no print system answers at all,
    // there one only lacks a printer.
    QString noPrintSystem() const override {
        return "Printing is not possible: no print system (CUPS) answers on this computer.";
    }
    QString noPrinter() const override {
        return "No printer is set up. Add one in the system's printer settings, then print again.";
    }
    // Two sizes in whole millimetres: w and h belong to the chosen paper, pw and ph to the
    // collage, whereas in resolutionBadge pw and ph are a photo's pixels. A4 paper and a square
    // collage give "A4 (210 × 297 mm), differs from the collage (200 × 200 mm).".
    QString printOtherPaper(const QString& media, long long w, long long h, long long pw,
                            long long ph) const override {
        return "The chosen paper, " + media + u(" (") + QString::number(w) + u(" × ") +
               QString::number(h) + u(" mm), differs from the collage (") + QString::number(pw) +
               u(" × ") + QString::number(ph) + " mm).";
    }
    QString customColor() const override { return "Custom color"; }
    QString useColor() const override { return "Use"; }
    QString defaultClassName() const override { return "Default"; }
    QString fileChangedTitle() const override { return "File changed by another program"; }
    QString fileChangedText(const QString& fileName) const override {
        return QString::fromUtf8(
                   "\u201C%1\u201D was changed by another program since it was "
                   "opened or last saved here. Saving now replaces that version.")
            .arg(fileName);
    }
    QString overwrite() const override { return "Overwrite"; }
    // Only reports the change, whereas fileChangedText also warns of what saving would replace and
    // so belongs before a save, next to overwrite.
    QString fileChangedNotice(const QString& fileName) const override {
        return QString::fromUtf8("\u201C%1\u201D was changed on disk by another program.")
            .arg(fileName);
    }
    QString unreadablePhotosTitle() const override { return "Photos can no longer be read"; }
    // The list of photos is inserted as one ready-made paragraph, so the caller joins the names;
    // count is not compared with it. The text promises that Undo brings the photos back, which
    // holds only while leaving them out is recorded as an undoable step.
    QString unreadablePhotosText(int count, const QString& fileName,
                                 const QString& photos) const override {
        // Worked out beforehand because the sentence starts with it: 1 gives "1 photo can no
        // longer be read", 2 gives "2 photos can no longer be read".
        const QString what = count == 1 ? QString("1 photo") : QString::number(count) + " photos";
        // All three values go into a single arg call, which replaces the markers in one pass. A
        // file or photo name that itself contains "%2" or "%3" is therefore shown as it is and not
        // filled in again.
        return QString::fromUtf8(
                   "%1 can no longer be read from \u201C%2\u201D: the file was "
                   "changed by another program, or is damaged. Nothing was saved.\n\n"
                   "%3\n\nSave without them? Their tiles stay empty; Undo puts "
                   "them back.")
            .arg(what, fileName, photos);
    }
    QString saveWithoutThem() const override { return "Save without them"; }
    QString stepLeaveOutPhotos() const override { return "Leave out unreadable photos"; }
    QString freewareNotice() const override { return u("Freeware – free for personal use"); }
};

}  // namespace tilora
