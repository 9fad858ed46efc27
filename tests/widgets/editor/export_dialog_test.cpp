/*
 * Runs the export dialog in a shown window, with rendering and saving replaced by a fake that
 * records its calls. A click on the export button reaches the fake's run callback, whose future
 * stays open until the test settles it. A result then travels through the event loop to the save
 * callback, and the outcome appears in the window's snack bar. Tests therefore settle the promise
 * only after a click and poll for the effect instead of expecting it at once.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <stdexcept>

#include "support/model_setup.h"
#include "support/ui_test_support.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/segmented_button.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/editor/export_dialog.h"

namespace tilora {
namespace {

using namespace tilora::testing;

// A runner whose export finishes when the test says so, and a save dialog that answers as told.
struct FakeExport {
    // The callbacks capture this, so the fake must stay at its address while a dialog may still
    // call them.
    ExportDialog::Deps deps() {
        ExportDialog::Deps d;
        // The future is handed out unfinished, which keeps the dialog busy until finish() or
        // fail() is called. Each run replaces the promise, so those two settle the latest run.
        d.run = [this](const CollageModel&, ExportFormat format, double dpi,
                       const ColorTarget& color) {
            runs.push_back({format, dpi, color});
            promise = std::make_unique<QPromise<Bytes>>();
            promise->start();
            return promise->future();
        };
        // Answers before it returns, through exactly one of the two callbacks. An error text takes
        // precedence over saveCancelled; a cancelled save passes no path and false, a successful
        // one savedPath and true.
        d.save = [this](const Bytes& bytes, const QStringList& extensions, const QString& name,
                        const std::optional<QString>& existing, FileIoService::SaveCallback done,
                        FileIoService::ErrorCallback failed) {
            saved.push_back({bytes, extensions, name, existing.has_value()});
            if (saveError.isEmpty())
                done(SaveResult{saveCancelled ? std::nullopt : std::optional<QString>(savedPath),
                                !saveCancelled});
            else
                failed(saveError);
        };
        return d;
    }
    // Needs a run before it, as the promise is null until then. The result goes in before
    // finish(), because a finished future takes no more results.
    void finish(Bytes bytes = {1, 2, 3}) {
        promise->addResult(std::move(bytes));
        promise->finish();
    }
    // Stores the exception in the future, so it surfaces where the result is taken and not here.
    void fail(const char* message) {
        promise->setException(std::make_exception_ptr(std::runtime_error(message)));
        promise->finish();
    }

    struct Run {
        ExportFormat format;
        double dpi;
        ColorTarget color;
    };
    struct Save {
        Bytes bytes;
        QStringList extensions;
        QString name;
        bool hadExistingPath;
    };
    std::vector<Run> runs;
    std::vector<Save> saved;
    std::unique_ptr<QPromise<Bytes>> promise;
    bool saveCancelled = false;
    QString saveError;
    QString savedPath = "/x";
};

// The dialog is already open when the constructor ends, so anything it reads on opening has to be
// passed in here.
struct ExportFixture {
    explicit ExportFixture(PaperFormat format, double dpi = 300) {
        model = std::make_shared<CollageModel>(std::move(format));
        // Set before the dialog is shown, as the tests check the resolution it opens with.
        tilora::testing::setDocument(*model, [&](ProjectData& d) { d.targetPrintDpi = dpi; });
        showWindow(&window, QSize(800, 600));
        dialog = ExportDialog::show(&window, model, fake.deps());
        QCoreApplication::processEvents();
    }
    // Goes through a mouse click on the segment's centre, as a user would. Index 0 is PNG, 1 JPEG
    // and 2 PDF.
    void pickFormat(int index) {
        auto* segments = dialog->findChild<SegmentedButton*>();
        click(segments, segments->segmentRect(index).center());
    }
    QComboBox* dpiBox() const { return dialog->findChild<QComboBox*>("exportDpi"); }
    QPushButton* exportButton() const { return dialog->findChild<QPushButton*>("exportButton"); }

    QWidget window;
    FakeExport fake;
    std::shared_ptr<CollageModel> model;
    QPointer<ExportDialog> dialog;  // deletes itself once closed
    // Both checks are needed: a closed dialog lives on until its deferred deletion is processed,
    // and after that the QPointer is null.
    bool closed() const { return !dialog || dialog->isClosed(); }
};

PaperFormat a4() {
    // Picked by position, so the tests depend on the order of the predefined formats.
    return PaperFormatRegistry::predefined()[4];
}

TEST(ExportDialog, OpensOnPngWithTheDocumentsResolution) {
    ExportFixture f(a4().withOrientation(PageOrientation::landscape));
    EXPECT_EQ(f.dialog->format(), ExportFormat::png);
    EXPECT_EQ(f.dpiBox()->currentText(), "300");
    EXPECT_TRUE(f.dpiBox()->isEnabled());
    // Landscape puts the long side first: 297 / 25.4 * 300 = 3507.9 gives 3508, and 210 / 25.4 *
    // 300 = 2480.3 gives 2480.
    EXPECT_EQ(f.dialog->infoText(), QString::fromUtf8("Output size: 3508×2480 px"));
}

TEST(ExportDialog, UnofferedResolutionShowsThreeHundredButComputesWithItsOwn) {
    ExportFixture f(a4(), 240);
    EXPECT_EQ(f.dpiBox()->currentText(), "300");
    // At 240 dpi, 210 mm is 1984.3 px and 297 mm is 2806.3 px. At the 300 on display the size
    // would read 2480×3508.
    EXPECT_EQ(f.dialog->infoText(), QString::fromUtf8("Output size: 1984×2806 px"));
    click(f.exportButton());
    ASSERT_EQ(f.fake.runs.size(), 1u);
    EXPECT_DOUBLE_EQ(f.fake.runs[0].dpi, 240);
    EXPECT_DOUBLE_EQ(f.model->targetPrintDpi(), 240) << "the dialog never writes the document";
}

TEST(ExportDialog, PdfDisablesTheResolutionAndShowsMillimetres) {
    ExportFixture f(PaperFormatRegistry::custom(100.5, 200.25), 600);
    f.pickFormat(2);
    EXPECT_EQ(f.dialog->format(), ExportFormat::pdf);
    EXPECT_FALSE(f.dpiBox()->isEnabled());
    // Whole millimetres: 100.5 rounds up to 101 and 200.25 down to 200.
    EXPECT_EQ(f.dialog->infoText(),
              QString::fromUtf8("PDF: 101×200 mm, photos at original resolution"));
    f.pickFormat(1);
    EXPECT_EQ(f.dialog->format(), ExportFormat::jpeg);
    EXPECT_TRUE(f.dpiBox()->isEnabled());
    EXPECT_EQ(f.dpiBox()->currentText(), "600") << "the resolution chosen before comes back";
}

TEST(ExportDialog, SuggestsTheNameOfEachFormat) {
    const std::pair<int, const char*> cases[] = {{0, "png"}, {1, "jpg"}, {2, "pdf"}};
    for (const auto& [segment, ext] : cases) {
        // A fresh fixture for each format, since a successful save closes the dialog.
        ExportFixture f(a4());
        f.pickFormat(segment);
        click(f.exportButton());
        f.fake.finish();
        // The result reaches the dialog through the event loop. The fake save answers within the
        // same call, so once it is recorded the closing and the message can be checked without
        // another wait.
        ASSERT_TRUE(waitUntil([&] { return !f.fake.saved.empty(); }));
        EXPECT_EQ(f.fake.saved[0].name, QString("collage.") + ext);
        // A JPEG may also be named .jpeg without a question about its extension.
        EXPECT_EQ(f.fake.saved[0].extensions,
                  (QString(ext) == "jpg" ? QStringList{"jpg", "jpeg"} : QStringList{ext}));
        EXPECT_FALSE(f.fake.saved[0].hadExistingPath) << "the save dialog always opens";
        EXPECT_EQ(f.fake.saved[0].bytes, (Bytes{1, 2, 3}));
        EXPECT_TRUE(f.closed());
        EXPECT_EQ(SnackBar::currentText(&f.window), "Export created.");
    }
}

TEST(ExportDialog, BusyWhileTheExportRunsThenClosesSilentlyWhenSaveIsCancelled) {
    ExportFixture f(a4());
    f.fake.saveCancelled = true;
    // A known message beforehand makes silence testable: if the cancelled save showed anything,
    // this text would be replaced.
    SnackBar::show(&f.window, "before");
    click(f.exportButton());
    EXPECT_TRUE(f.dialog->isBusy());
    EXPECT_FALSE(f.exportButton()->isEnabled());
    EXPECT_FALSE(f.dialog->findChild<QPushButton*>("cancelButton")->isEnabled());
    EXPECT_TRUE(f.exportButton()->text().isEmpty());
    auto* spinner = f.exportButton()->findChild<BusySpinner*>();
    ASSERT_TRUE(spinner && spinner->isVisible());
    EXPECT_EQ(spinner->size(), QSize(18, 18));
    // The window keeps handling events while the export runs.
    QTest::qWait(30);
    f.fake.finish();
    ASSERT_TRUE(waitUntil([&] { return f.closed(); }));
    EXPECT_EQ(SnackBar::currentText(&f.window), "before") << "a cancelled save shows nothing";
}

TEST(ExportDialog, FailureReopensTheButtonsAndReportsTheError) {
    ExportFixture f(a4());
    f.pickFormat(1);
    click(f.exportButton());
    f.fake.fail("renderer broke");
    // The dialog may be dereferenced while polling because a failure is expected to leave it open.
    ASSERT_TRUE(waitUntil([&] { return !f.dialog->isBusy(); }));
    EXPECT_FALSE(f.closed());
    EXPECT_TRUE(f.exportButton()->isEnabled());
    EXPECT_EQ(f.dialog->format(), ExportFormat::jpeg) << "settings kept";
    EXPECT_EQ(SnackBar::currentText(&f.window), "Export failed: renderer broke");
    EXPECT_TRUE(f.fake.saved.empty()) << "no file is touched";

    // Second round in the same dialog: rendering now succeeds and the save fails. The click makes
    // a new promise, which finish() then settles.
    f.fake.saveError = "disk full";
    click(f.exportButton());
    f.fake.finish();
    ASSERT_TRUE(waitUntil([&] { return !f.dialog->isBusy(); }));
    EXPECT_EQ(SnackBar::currentText(&f.window), "Export failed: disk full");
}

TEST(ExportDialog, ClosingWhileBusyLetsTheExportFinishAndSave) {
    ExportFixture f(a4());
    click(f.exportButton());
    // Escape closes the dialog even during an export, while the cancel button is disabled then.
    QTest::keyClick(f.dialog, Qt::Key_Escape);
    EXPECT_TRUE(f.closed());
    QPointer<ExportDialog> gone(f.dialog);
    // Delivers the pending deletion now, so the dialog is really gone before the export finishes.
    // Saving and reporting must then work without it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    f.fake.finish();
    ASSERT_TRUE(waitUntil([&] { return !f.fake.saved.empty(); }));
    EXPECT_EQ(SnackBar::currentText(&f.window), "Export created.");
}

TEST(ExportDialog, NamesTheWrittenFileAndOffersToShowItInItsFolder) {
    ExportFixture f(a4());
    std::vector<QString> shown;
    // The fixture's dialog was opened without showInFolder, so it is closed and deleted before
    // another opens with the extended callbacks.
    f.dialog->closeDialog();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ExportDialog::Deps deps = f.fake.deps();
    deps.showInFolder = [&](const QString& path) { shown.push_back(path); };
    // The save dialog completed the typed name "poster" with the type's extension.
    f.fake.savedPath = "/home/u/Pictures/poster.png";
    f.dialog = ExportDialog::show(&f.window, f.model, deps);
    click(f.exportButton());
    f.fake.finish();
    ASSERT_TRUE(waitUntil([&] { return f.closed(); }));
    EXPECT_EQ(SnackBar::currentText(&f.window), "Export created: poster.png");
    QPushButton* action = SnackBar::currentAction(&f.window);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Show in folder");
    // The folder is opened by the click alone, not by the finished save.
    EXPECT_TRUE(shown.empty());
    click(action);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "/home/u/Pictures/poster.png");
    EXPECT_EQ(SnackBar::currentAction(&f.window), nullptr) << "the message goes with its action";
}

TEST(ExportDialog, ExportsInSrgbUnlessTheUserPicksAWiderSpaceOrAnotherIntent) {
    {
        // The defaults are checked in a scope of their own, so the changed choices below start
        // from a new dialog.
        ExportFixture f(a4());
        auto* space = f.dialog->findChild<QComboBox*>("exportColorSpace");
        auto* intent = f.dialog->findChild<QComboBox*>("exportIntent");
        ASSERT_TRUE(space && intent);
        EXPECT_EQ(space->currentText(), "sRGB (standard)");
        EXPECT_EQ(intent->currentText(), "Relative colorimetric");
        click(f.exportButton());
        ASSERT_EQ(f.fake.runs.size(), 1u);
        EXPECT_EQ(f.fake.runs[0].color.profileOrSrgb(), ColorProfile::srgb());
        EXPECT_EQ(f.fake.runs[0].color.intent, RenderingIntent::relativeColorimetric);
    }
    ExportFixture f(a4());
    auto* space = f.dialog->findChild<QComboBox*>("exportColorSpace");
    auto* intent = f.dialog->findChild<QComboBox*>("exportIntent");
    // The keyboard picks the next entry of each, as a user would.
    space->setFocus();
    QTest::keyClick(space, Qt::Key_Down);
    EXPECT_EQ(space->currentText(), "Wide gamut (Display P3)");
    intent->setFocus();
    QTest::keyClick(intent, Qt::Key_Down);
    EXPECT_EQ(intent->currentText(), "Perceptual");
    f.pickFormat(2);
    EXPECT_TRUE(space->isEnabled()) << "decoded photos in the PDF are made in the space too";
    click(f.exportButton());
    ASSERT_EQ(f.fake.runs.size(), 1u);
    EXPECT_EQ(f.fake.runs[0].format, ExportFormat::pdf);
    EXPECT_EQ(f.fake.runs[0].color.profile, ColorProfile::displayP3());
    EXPECT_EQ(f.fake.runs[0].color.intent, RenderingIntent::perceptual);
    // The promise is left unfinished, so the dialog is still busy at this check.
    EXPECT_FALSE(space->isEnabled()) << "nothing changes while the export runs";
}

TEST(ExportDialog, PixelsRoundHalvesAwayFromZero) {
    EXPECT_EQ(ExportDialog::pixels(210, 297, 300), QSize(2480, 3508));
    EXPECT_EQ(ExportDialog::pixels(210, 297, 150), QSize(1240, 1754));
    // 25.4 mm is one inch, so 5 px at 5 dpi; 2.54 mm is a tenth of that, exactly 0.5 px, and
    // becomes 1 instead of vanishing.
    EXPECT_EQ(ExportDialog::pixels(25.4, 2.54, 5), QSize(5, 1)) << "0.5 rounds up";
}

}  // namespace
}  // namespace tilora
