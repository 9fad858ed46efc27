// Renders the editor in its main states to PNG files for review by eye (not a test):
//   QT_QPA_PLATFORM=offscreen ./editor_screenshots /tmp/shots
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QStyleFactory>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "layout/layout_generator.h"
#include "screens/collage_editor_screen.h"
#include "support/ui_test_support.h"
#include "widgets/controls/navigator.h"
#include "widgets/controls/segmented_button.h"
#include "widgets/editor/border_class_editor_dialog.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/export_dialog.h"
#include "widgets/editor/photo_image_cache.h"
#include "widgets/editor/print_dialog.h"
#include "widgets/editor/split_divider.h"

using namespace tilora;
using namespace tilora::testing;

namespace {

// Waits until the canvas shows its final pictures. Painting requests images, waitForPending lets
// the background work finish, and the event loop delivers the results, which may call for another
// paint; hence the repeated rounds rather than a single one.
void settle(CollageEditorScreen* editor) {
    for (int i = 0; i < 20; ++i) {
        editor->canvas()->repaint();
        editor->canvas()->imageCache()->waitForPending();
        QCoreApplication::processEvents();
    }
    QTest::qWait(200);  // the settled, smoothly scaled pictures
    QCoreApplication::processEvents();
}

// Grabs the widget as it is now, after handling queued events so that pending layout changes are
// in the picture. Callers settle the canvas first when its photos matter.
void shoot(QWidget* window, const QString& path) {
    QCoreApplication::processEvents();
    window->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Takes one full series of pictures. The steps build on each other: the model, the window and
// settings such as the 600 dpi target carry over to later pictures. The language itself must be
// set by the caller, since lang only goes into the file names and picks the border class name.
void run(const QString& dir, const QString& lang) {
    // Pixel sizes from tall to very wide, such as 900×1350 with a ratio of 0.67 and 2000×1000 with
    // 2.0, so that the layout has to deal with mixed shapes.
    const int sizes[][2] = {{1600, 1200}, {1200, 1600}, {2000, 1000}, {1500, 1500},
                            {1800, 1200}, {1200, 900},  {900, 1350},  {2400, 1600}};
    auto model = std::make_shared<CollageModel>(
        PaperFormatRegistry::predefined()[4].withOrientation(PageOrientation::landscape));
    for (int i = 0; i < 8; ++i) {
        model->addPhotos({makePhoto("p" + std::to_string(i), sizes[i][0], sizes[i][1],
                                    syntheticJpeg(sizes[i][0], sizes[i][1], i * 3 + 1))});
    }
    // One low-resolution photo so a badge shows another colour.
    model->addPhotos({makePhoto("small", 640, 480, syntheticJpeg(640, 480, 11))});
    model->replaceLayout(LayoutGenerator::generate(model->photos()));
    // Everything so far counts as saved, so the editor starts out with no unsaved changes.
    model->markSaved(model->revision());

    Navigator navigator;
    // A plain screen goes underneath, so the editor is not the lowest one in the navigator.
    navigator.push(new Screen);
    CollageEditorScreen::Hooks hooks;
    hooks.openExport = [](QWidget* context, std::shared_ptr<CollageModel> m) {
        ExportDialog::Deps deps;
        // This promise is never finished, which keeps the export dialog in its busy state for the
        // picture. It is static because a QPromise destroyed unfinished cancels its future.
        static QPromise<Bytes> never;
        deps.run = [](const CollageModel&, ExportFormat, double, const ColorTarget&) {
            never.start();
            return never.future();
        };
        deps.save = [](auto&&...) {};
        ExportDialog::show(context, std::move(m), deps);
    };
    auto* editor = new CollageEditorScreen(model, hooks);
    navigator.push(editor);
    showWindow(&navigator, QSize(1280, 800));
    settle(editor);
    shoot(&navigator, dir + "/1_editor_random_" + lang + ".png");

    auto tiles = model->layout()->tiles();
    model->selectTile(tiles[1]);
    model->setTargetPrintDpi(600);
    settle(editor);
    shoot(&navigator, dir + "/2_tile_selected_" + lang + ".png");

    auto dividers = editor->canvas()->dividers();
    click(dividers.front(), dividers.front()->rect().center());
    settle(editor);
    shoot(&navigator, dir + "/3_divider_toolbar_" + lang + ".png");

    model->addBorderClass(lang == "de" ? "Haarlinie" : "Hairline");
    // Index 1 is the class added just above; index 0 is the default one.
    model->updateBorderClass(model->borderClasses().classes[1]->id, std::nullopt, 0.5, 0xFFC62828);
    // Returns while the dialog is still open, which is what allows the picture to be taken before
    // closeDialog.
    auto* classes = BorderClassEditorDialog::show(editor, model);
    settle(editor);
    shoot(&navigator, dir + "/4_border_classes_" + lang + ".png");
    classes->closeDialog();
    model->selectTile(nullptr);

    editor->setGuide(GuideType::cross, true);
    editor->setGuide(GuideType::thirds, true);
    settle(editor);
    shoot(&navigator, dir + "/5_guides_" + lang + ".png");
    // The guides are switched off again so that they do not appear in the remaining pictures.
    editor->setGuide(GuideType::cross, false);
    editor->setGuide(GuideType::thirds, false);

    click(editor->findChild<QWidget*>("exportCommand"));
    QCoreApplication::processEvents();
    auto* dialog = navigator.findChild<ExportDialog*>();
    click(dialog->findChild<QWidget*>("exportButton"));
    QTest::qWait(100);
    shoot(&navigator, dir + "/6_export_busy_" + lang + ".png");
    dialog->dismiss();

    // The print dialog after another paper than the collage's was chosen in the system's one.
    PrintDialog::Deps print;
    // Answers with A3, 297 by 420 mm, while the collage is on A4, so the print dialog has to deal
    // with a mismatch. The functions below neither print nor finish rendering.
    print.choose = [](QWidget*, const PrintRequest&) {
        return std::optional<PrintChoice>(PrintChoice{"office", 1, 297, 420, "A3", {}});
    };
    print.papers = [](const std::string&) {
        return std::vector<PrinterPaper>{{"iso_a4_210x297mm", 210, 297, 3, 3, 3, 3},
                                         {"iso_a3_297x420mm", 297, 420, 3, 3, 3, 3}};
    };
    print.submit = [](const PrintJob&) { return 1; };
    print.render = [](const CollageModel&) {
        static QPromise<Bytes> never;
        never.start();
        return never.future();
    };
    PrintDialog::start(editor, model, print);
    QTest::qWait(500);
    shoot(&navigator, dir + "/7_print_other_paper_fit_" + lang + ".png");
    // start() is used without a result here, so the dialog is looked up. If none is open, the
    // picture of the second scaling choice is skipped.
    if (auto* printing = navigator.findChild<PrintDialog*>()) {
        auto* scaling = printing->findChild<SegmentedButton*>("printScaling");
        click(scaling, scaling->segmentRect(1).center());
        QTest::qWait(100);
        shoot(&navigator, dir + "/8_print_other_paper_actual_" + lang + ".png");
        printing->dismiss();
    }
    // The edits made for the pictures would otherwise leave unsaved changes when the editor is
    // destroyed at the end of this function.
    model->markSaved(model->revision());
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, because the platform plugin is chosen there.
    // It replaces a value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A fixed style keeps the pictures independent of the desktop they are made on.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // The application's style sheet, when given: editor_screenshots <dir> <style.qss>
    if (argc > 2) {
        QFile sheet(argv[2]);
        if (sheet.open(QIODevice::ReadOnly))
            app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
    const QString dir = argc > 1 ? argv[1] : "/tmp/tilora_shots";
    QDir().mkpath(dir);
    run(dir, "en");
    // The language changes between the two runs, not during one: each run builds its own model and
    // widgets, so the second creates them all with German texts.
    AppLocalizations::setCurrent(std::make_unique<AppLocalizationsDe>());
    run(dir, "de");
    return 0;
}
