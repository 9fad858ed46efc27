/*
 * Takes the print dialog from the system dialog's choice to the submitted job, with a fake in
 * place of the print system. The choice names a printer, whose papers are compared with the
 * collage's size. When the paper fits and no profile is on offer, the job goes out without a
 * click; otherwise the dialog waits for its print button. Jobs arrive from another thread, so
 * tests poll for them and for the end of the busy state. A test sets up the fake's answers before
 * it starts the dialog.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "support/model_setup.h"
#include "support/ui_test_support.h"
#include "widgets/controls/overlay_dialog.h"
#include "widgets/controls/segmented_button.h"
#include "widgets/controls/snack_bar.h"
#include "widgets/editor/print_dialog.h"
#include "widgets/editor/print_placement_preview.h"

namespace tilora {
namespace {

using namespace tilora::testing;

// With margins of 2 mm the tests expect printing without a question.
const PrinterPaper kA4{"iso_a4_210x297mm", 210, 297, 2, 2, 2, 2};
// Same media name and size as kA4, so only the margins tell the two apart. At 4.23 mm they are
// wide enough to bring up the warning about cut edges.
const PrinterPaper kA4WideMargins{"iso_a4_210x297mm", 210, 297, 4.23, 4.23, 4.23, 4.23};
// Differs from A4 in both directions, so a printer with only this paper has no match for the A4
// collage.
const PrinterPaper kLetter{"na_letter_8.5x11in", 215.9, 279.4, 2, 2, 2, 2};

// A print system that answers from the test: the system dialog's choice, the printer's papers,
// and the jobs it receives (sent from the background pool).
struct FakePrinting {
    // The callbacks capture this, so the fake has to outlive whatever may still call them. The
    // readiness callback is left unset; the tests about it add their own.
    PrintDialog::Deps deps() {
        PrintDialog::Deps d;
        // Keeps the request for the test and answers at once. An empty choice plays the user
        // cancelling the system dialog.
        d.choose = [this](QWidget*, const PrintRequest& request) {
            requests.push_back(request);
            return choice;
        };
        // Knows a single printer, "office". Another name throws, which is how a test plays a
        // printer that has disappeared.
        d.papers = [this](const std::string& printer) {
            if (printer != "office")
                throw PrintError("There is no printer named \"" + printer + "\".");
            return papers;
        };
        // Runs off the window's thread, hence the lock around the list that the test polls. A
        // refusal throws before the job is recorded, so jobs holds accepted ones only.
        d.submit = [this](const PrintJob& job) {
            std::lock_guard lock(mutex);
            if (!refusal.empty())
                throw PrintError(refusal);
            jobs.push_back(job);
            return 7;
        };
        d.profiles = [this] { return profiles; };
        // The future is ready when returned, so rendering adds no wait of its own. The counter
        // lets a test prove that nothing was rendered, and colors keeps the colour settings of
        // each call.
        d.render = [this](const CollageModel&, const PrintColor& color) {
            ++renders;
            colors.push_back(color);
            return QtFuture::makeReadyFuture(Bytes{'%', 'P', 'D', 'F'});
        };
        return d;
    }
    // Takes the lock because a test polls this while submit may be adding a job. Tests wait for
    // the count first and read jobs[0] afterwards.
    std::size_t jobCount() {
        std::lock_guard lock(mutex);
        return jobs.size();
    }

    // Gives a printer and two copies but no paper size, so the collage's own size decides which
    // paper is looked for.
    std::optional<PrintChoice> choice = PrintChoice{"office", 2};
    // Letter comes first on purpose for the matching: a plan that simply took the first paper
    // would fail the A4 test.
    std::vector<PrinterPaper> papers{kLetter, kA4};
    // Any text here makes submit throw it as the error; while it is empty, jobs are accepted.
    std::string refusal;
    std::vector<PrintRequest> requests;
    std::mutex mutex;
    std::vector<PrintJob> jobs;
    int renders = 0;
    // With no profiles, a matching paper prints without asking. One entry is enough to make the
    // dialog wait for the user.
    std::vector<PrinterProfile> profiles;
    std::vector<PrintColor> colors;
};

// The constructor opens only the window. Tests first change the fake or swap the model, then call
// start().
struct PrintFixture {
    PrintFixture() {
        model = std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[4]);  // A4
        showWindow(&window, QSize(800, 600));
    }
    void start() {
        PrintDialog::start(&window, model, fake.deps());
        QCoreApplication::processEvents();
    }
    // Looks the dialog up anew on each call. The result is null when nothing is open, when the
    // topmost overlay is of another type, and when the dialog is closed but not yet deleted. Tests
    // therefore check it before they use it.
    PrintDialog* dialog() const {
        auto* d = dynamic_cast<PrintDialog*>(OverlayDialog::topmost(&window));
        return d && !d->isClosed() ? d : nullptr;
    }
    // Needs an open dialog, as dialog() is dereferenced without a check.
    QString text(const char* name) const { return dialog()->findChild<QLabel*>(name)->text(); }

    QWidget window;
    FakePrinting fake;
    std::shared_ptr<CollageModel> model;
};

TEST(PrintDialog, ThePrintersOwnPaperPrintsAtOnce) {
    PrintFixture f;
    f.start();
    ASSERT_EQ(f.fake.requests.size(), 1u);
    EXPECT_EQ(f.fake.requests[0].title, "collage");
    EXPECT_DOUBLE_EQ(f.fake.requests[0].widthMm, 210);
    EXPECT_DOUBLE_EQ(f.fake.requests[0].heightMm, 297);

    ASSERT_TRUE(waitUntil([&] { return f.fake.jobCount() == 1; }));
    const PrintJob& job = f.fake.jobs[0];
    EXPECT_EQ(job.printer, "office");
    EXPECT_EQ(job.copies, 2);
    // The A4 entry was found by its size, although the list has Letter ahead of it.
    EXPECT_EQ(job.media, "iso_a4_210x297mm");
    EXPECT_FALSE(job.fitToPage);
    EXPECT_EQ(job.pdf, (Bytes{'%', 'P', 'D', 'F'}));
    // Closing follows the submission through the event loop, so it is waited for separately from
    // the job.
    ASSERT_TRUE(waitUntil([&] { return f.dialog() == nullptr; }));
    EXPECT_EQ(SnackBar::currentText(&f.window), QString::fromUtf8("Sent to printer “office”."));
}

// A printer that lists A4 twice, with margins and borderless, under one name: the job asks for
// the borderless entry the plan chose, margins and all, not for the name both share.
TEST(PrintDialog, TheJobAsksForThePlannedPaperEntry) {
    PrintFixture f;
    const PrinterPaper borderless{"iso_a4_210x297mm", 210, 297, 0, 0, 0, 0};
    // The entry with margins comes first, so neither the name nor the position in the list would
    // lead to the borderless one.
    f.fake.papers = {kA4WideMargins, borderless};
    f.start();
    ASSERT_TRUE(waitUntil([&] { return f.fake.jobCount() == 1; }));
    const PrintJob& job = f.fake.jobs[0];
    ASSERT_TRUE(job.paper);
    EXPECT_EQ(job.paper->media, "iso_a4_210x297mm");
    EXPECT_EQ((std::vector<double>{job.paper->widthMm, job.paper->heightMm, job.paper->leftMm,
                                   job.paper->rightMm, job.paper->topMm, job.paper->bottomMm}),
              (std::vector<double>{210, 297, 0, 0, 0, 0}));
}

TEST(PrintDialog, NoPrinterProfilesNoColourChoiceAndThePrinterManagesColour) {
    PrintFixture f;
    f.start();
    ASSERT_TRUE(waitUntil([&] { return f.fake.jobCount() == 1; }));
    ASSERT_EQ(f.fake.colors.size(), 1u);
    // An empty path means that no profile is applied and colour is left to the printer.
    EXPECT_TRUE(f.fake.colors[0].profilePath.empty());
}

TEST(PrintDialog, APrinterProfileConvertsThePrintWithTheIntentShown) {
    PrintFixture f;
    f.fake.profiles = {{"Photo printer, glossy", "/profiles/glossy.icc"},
                       {"Photo printer, matte", "/profiles/matte.icc"}};
    f.start();
    // The choices are settled only once the search for profiles has ended, so the test waits for
    // the busy state to end before it looks at them.
    ASSERT_TRUE(waitUntil([&] { return f.dialog() && !f.dialog()->isBusy(); }));
    EXPECT_EQ(f.fake.jobCount(), 0u) << "a profile to choose means the user decides first";
    auto* profile = f.dialog()->findChild<QComboBox*>("printProfile");
    auto* intent = f.dialog()->findChild<QComboBox*>("printIntent");
    ASSERT_TRUE(profile && intent);
    ASSERT_TRUE(profile->isVisible());
    EXPECT_EQ(profile->currentText(), "None (the printer manages colour)");
    // The two profiles found plus the "None" entry ahead of them.
    EXPECT_EQ(profile->count(), 3);
    EXPECT_TRUE(intent->isVisible());
    EXPECT_FALSE(intent->isEnabled()) << "no intent without a profile";
    profile->setFocus();
    // One step down from "None" selects the first profile, and that in turn enables the intent.
    QTest::keyClick(profile, Qt::Key_Down);
    EXPECT_EQ(profile->currentText(), "Photo printer, glossy");
    EXPECT_TRUE(intent->isEnabled());
    EXPECT_EQ(intent->currentText(), "Relative colorimetric");
    intent->setFocus();
    // One step down from "Relative colorimetric" is the perceptual intent, which the recorded
    // colour settings must carry.
    QTest::keyClick(intent, Qt::Key_Down);
    click(f.dialog()->findChild<QPushButton*>("printButton"));
    ASSERT_TRUE(waitUntil([&] { return f.fake.jobCount() == 1; }));
    ASSERT_EQ(f.fake.colors.size(), 1u);
    EXPECT_EQ(f.fake.colors[0].profilePath, "/profiles/glossy.icc");
    EXPECT_EQ(f.fake.colors[0].intent, RenderingIntent::perceptual);
}

// Listing the printer profiles reads and parses every file in their folders. The dialog opens
// before they are found and decides nothing that depends on them until they are: the printer's
// own paper waits, as there may be a profile to choose.
TEST(PrintDialog, PrinterProfilesAreSoughtOffTheWindowsThread) {
    // Each case holds the loader back, checks the waiting dialog, then lets the loader go and
    // checks what follows. closedFirst cancels the dialog before that release; printsAtOnce
    // expects a job without any click.
    struct Case {
        const char* what;
        std::vector<PrinterProfile> found;
        bool closedFirst;
        bool printsAtOnce;
    };
    const Case cases[] = {
        {"a profile found: the user chooses",
         {{"Photo printer, glossy", "/profiles/glossy.icc"}},
         false,
         false},
        {"none found: the printer's own paper prints at once", {}, false, true},
        {"the dialog closed before they were found", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shared with the loader, which may outlive a failed test on its thread.
        struct Loader {
            // Starts without a permit, so the loader blocks until the test releases one.
            QSemaphore released;
            // This counter and the flag below are atomic because the loader's thread writes them
            // while the test reads them.
            std::atomic<int> calls = 0;
            std::atomic<bool> onWindowThread = false;
            std::vector<PrinterProfile> found;
        };
        auto loader = std::make_shared<Loader>();
        // Filled before the dialog starts, so the loader's thread can read it later without a
        // lock.
        loader->found = c.found;
        PrintFixture f;
        PrintDialog::Deps deps = f.fake.deps();
        // Captures the shared pointer by value, so the loader keeps its data alive even after the
        // test has moved on.
        deps.profiles = [loader] {
            ++loader->calls;
            loader->onWindowThread = QThread::currentThread() == qApp->thread();
            // Bounded, so that a loader called on the window's thread fails the test instead of
            // hanging it.
            loader->released.tryAcquire(1, 3000);
            return loader->found;
        };
        PrintDialog::start(&f.window, f.model, deps);
        QCoreApplication::processEvents();
        ASSERT_NE(f.dialog(), nullptr);
        EXPECT_TRUE(f.dialog()->isVisible());
        // The papers come in while the profiles are still sought.
        ASSERT_TRUE(waitUntil([&] { return !f.text("printPaper").isEmpty(); }));
        // Gives a job sent too early the time to show up before the checks below.
        QTest::qWait(50);
        EXPECT_EQ(loader->calls, 1);
        EXPECT_FALSE(loader->onWindowThread);
        EXPECT_TRUE(f.dialog()->isBusy());
        EXPECT_FALSE(f.dialog()->findChild<QComboBox*>("printProfile")->isVisible());
        EXPECT_FALSE(f.dialog()->findChild<QPushButton*>("printButton")->isEnabled());
        EXPECT_EQ(f.fake.jobCount(), 0u) << "nothing printed before the profiles are known";

        // A QPointer, because the dialog may be deleted while the test still holds it; it then
        // reads as null instead of dangling.
        QPointer<PrintDialog> dialog = f.dialog();
        if (c.closedFirst) {
            auto* cancel = dialog->findChild<QPushButton*>("cancelButton");
            ASSERT_TRUE(cancel->isEnabled()) << "the search for profiles holds no one up";
            click(cancel);
            QCoreApplication::processEvents();
            EXPECT_EQ(f.dialog(), nullptr);
        }
        loader->released.release();
        if (c.printsAtOnce) {
            ASSERT_TRUE(waitUntil([&] { return f.fake.jobCount() == 1; }));
            EXPECT_TRUE(f.fake.colors[0].profilePath.empty());
            continue;
        }
        if (c.closedFirst) {
            // A job that must not come cannot be polled for, so the test waits a fixed time for
            // the late result to have its effect, then checks that nothing was rendered or sent.
            QTest::qWait(200);
            EXPECT_EQ(f.fake.renders, 0);
            EXPECT_EQ(f.fake.jobCount(), 0u);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return dialog && !dialog->isBusy(); }));
        auto* profile = dialog->findChild<QComboBox*>("printProfile");
        EXPECT_TRUE(profile->isVisible());
        // "None" and the one profile found.
        ASSERT_EQ(profile->count(), 2);
        EXPECT_EQ(profile->itemText(1), "Photo printer, glossy");
        EXPECT_TRUE(dialog->findChild<QPushButton*>("printButton")->isEnabled());
        QTest::qWait(50);
        EXPECT_EQ(f.fake.jobCount(), 0u) << "a profile to choose means the user decides first";
    }
}

TEST(PrintDialog, WithoutThePaperTheUserFitsOrPrintsAtActualSize) {
    for (bool fit : {true, false}) {
        PrintFixture f;
        f.fake.papers = {kLetter};
        f.start();
        ASSERT_TRUE(waitUntil([&] { return f.dialog() && !f.dialog()->isBusy(); }));
        EXPECT_EQ(f.text("printPaper"),
                  QString::fromUtf8("The printer has no paper of 210 × 297 mm."));
        // The two copies come from the fake's default choice.
        EXPECT_EQ(f.text("printPrinter"), "Printer: office, 2 copies");
        auto* scaling = f.dialog()->findChild<SegmentedButton*>("printScaling");
        ASSERT_TRUE(scaling->isVisible());
        // Segment 0 fits the page to the paper and segment 1 prints at actual size; the job's
        // fitToPage must follow.
        click(scaling, scaling->segmentRect(fit ? 0 : 1).center());
        EXPECT_EQ(f.fake.jobCount(), 0u) << "nothing printed before the user decides";
        click(f.dialog()->findChild<QPushButton*>("printButton"));
        ASSERT_TRUE(waitUntil([&] { return f.fake.jobCount() == 1; }));
        EXPECT_EQ(f.fake.jobs[0].fitToPage, fit);
        EXPECT_TRUE(f.fake.jobs[0].media.empty()) << "the printer's own paper";
    }
}

TEST(PrintDialog, MarginsThatCutIntoTheCollageAreShownBeforePrinting) {
    PrintFixture f;
    f.fake.papers = {kA4WideMargins};
    f.start();
    ASSERT_TRUE(waitUntil([&] { return f.dialog() && !f.dialog()->isBusy(); }));
    auto* warning = f.dialog()->findChild<QLabel*>("printWarning");
    EXPECT_TRUE(warning->isVisible());
    // The margin of 4.23 mm is shown with one decimal, as 4.2.
    EXPECT_EQ(warning->text(),
              QString::fromUtf8("The printer cannot print the outer 4.2 mm of the "
                                "paper: the edges of the collage will be cut off."));
    click(f.dialog()->findChild<QPushButton*>("cancelButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.dialog(), nullptr);
    // Rendering waits for the decision to print, so a cancelled dialog has cost none.
    EXPECT_EQ(f.fake.renders, 0);
    EXPECT_EQ(f.fake.jobCount(), 0u);
}

TEST(PrintDialog, CancelledSystemDialogAndFailuresPrintNothing) {
    {
        PrintFixture f;
        f.fake.choice.reset();
        f.start();
        // The system dialog's answer arrives within start(), so a cancel can be checked without
        // polling.
        EXPECT_EQ(f.dialog(), nullptr);
        EXPECT_EQ(f.fake.renders, 0);
    }
    {
        // The printer vanished between the two dialogs.
        PrintFixture f;
        // The fake's paper query throws for this name. The dialog closes and the error text ends
        // up in the window's snack bar.
        f.fake.choice = PrintChoice{"gone", 1};
        f.start();
        ASSERT_TRUE(waitUntil([&] { return f.dialog() == nullptr; }));
        EXPECT_EQ(SnackBar::currentText(&f.window),
                  "Printing failed: There is no printer named \"gone\".");
    }
    {
        // A refused job keeps the dialog open to try again.
        PrintFixture f;
        // Without A4 the dialog stops at its print button, so the refusal comes after a click and
        // not during an automatic print.
        f.fake.papers = {kLetter};
        f.fake.refusal = "The printer \"office\" refused the job: not accepting jobs";
        f.start();
        ASSERT_TRUE(waitUntil([&] { return f.dialog() && !f.dialog()->isBusy(); }));
        click(f.dialog()->findChild<QPushButton*>("printButton"));
        ASSERT_TRUE(waitUntil(
            [&] { return SnackBar::currentText(&f.window).startsWith("Printing failed: "); }));
        ASSERT_NE(f.dialog(), nullptr);
        // Waited for on its own, so the test does not depend on whether the message or the end of
        // the busy state comes first.
        EXPECT_TRUE(waitUntil([&] { return !f.dialog()->isBusy(); }));
        EXPECT_TRUE(f.dialog()->findChild<QPushButton*>("printButton")->isEnabled());
    }
}

// Without a print system or a printer the system's dialog would open with a Print button that
// does nothing: the window says why instead, and no dialog opens.
TEST(PrintDialog, NoPrintSystemOrNoPrinterIsSaidInsteadOfADialog) {
    const std::pair<PrintReadiness, const char*> cases[] = {
        {PrintReadiness::noPrintSystem,
         "Printing is not possible: no print system (CUPS) answers on this computer."},
        {PrintReadiness::noPrinter,
         "No printer is set up. Add one in the system's printer settings, then print again."},
    };
    for (const auto& [readiness, message] : cases) {
        PrintFixture f;
        PrintDialog::Deps deps = f.fake.deps();
        // The init-capture gives the lambda its own copy; a structured binding cannot be captured
        // by name before C++20.
        deps.readiness = [readiness = readiness] { return readiness; };
        PrintDialog::start(&f.window, f.model, deps);
        ASSERT_TRUE(waitUntil([&] { return !SnackBar::currentText(&f.window).isEmpty(); }));
        EXPECT_EQ(SnackBar::currentText(&f.window), message);
        EXPECT_TRUE(f.fake.requests.empty()) << "the system's dialog stays closed";
        EXPECT_EQ(f.dialog(), nullptr);
    }
    // Ready: the system's dialog opens.
    PrintFixture f;
    // The opposite case: with a ready print system the request must reach the system dialog, which
    // shows that the check does not block printing altogether.
    PrintDialog::Deps deps = f.fake.deps();
    deps.readiness = [] { return PrintReadiness::ready; };
    PrintDialog::start(&f.window, f.model, deps);
    ASSERT_TRUE(waitUntil([&] { return f.fake.requests.size() == 1; }));
}

// The user chose A4 for an A3 collage in the system's dialog, although the printer has A3: the
// page goes onto A4, fitted or at actual size, with the dialog's other choices in the job.
TEST(PrintDialog, AnotherPaperChosenInTheSystemDialogIsOfferedFittedOrAtActualSize) {
    for (bool fit : {true, false}) {
        PrintFixture f;
        // Swapped before start(), which hands the model to the dialog.
        f.model = std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[3]);  // A3
        const PrinterPaper a3{"iso_a3_297x420mm", 297, 420, 2, 2, 2, 2};
        // A3 is on offer too, so the test shows that the user's choice wins over a paper that
        // would match the collage.
        f.fake.papers = {kA4, a3};
        f.fake.choice =
            PrintChoice{"office", 1,    210,
                        297,      "A4", {{"sides", "two-sided-long-edge"}, {"InputSlot", "Tray2"}}};
        f.start();
        ASSERT_TRUE(waitUntil([&] { return f.dialog() && !f.dialog()->isBusy(); }));
        EXPECT_EQ(f.fake.jobCount(), 0u) << "nothing printed before the user decides";
        EXPECT_EQ(f.text("printPaper"),
                  QString::fromUtf8("The chosen paper, A4 (210 × 297 mm), differs from the "
                                    "collage (297 × 420 mm)."));
        ASSERT_TRUE(f.dialog()->otherPaper().has_value());
        auto* scaling = f.dialog()->findChild<SegmentedButton*>("printScaling");
        ASSERT_TRUE(scaling->isVisible());
        EXPECT_TRUE(f.dialog()->findChild<PrintPlacementPreview*>("printPlacement")->isVisible());
        click(scaling, scaling->segmentRect(fit ? 0 : 1).center());
        click(f.dialog()->findChild<QPushButton*>("printButton"));
        ASSERT_TRUE(waitUntil([&] { return f.fake.jobCount() == 1; }));
        const PrintJob& job = f.fake.jobs[0];
        // The job names the chosen A4 and not the A3 entry of the collage's size.
        EXPECT_EQ(job.media, "iso_a4_210x297mm");
        EXPECT_EQ(job.fitToPage, fit);
        // Compared as a list, so the options must arrive complete and in the order of the choice.
        EXPECT_EQ(job.options, (std::vector<std::pair<std::string, std::string>>{
                                   {"sides", "two-sided-long-edge"}, {"InputSlot", "Tray2"}}));
    }
}

TEST(PrintDialog, TheCollagesOwnPaperChosenPrintsAtOnceWithTheChoices) {
    PrintFixture f;
    // A4 landscape in the dialog is still the A4 collage's paper.
    f.fake.choice = PrintChoice{"office", 1, 297, 210, "A4", {{"print-color-mode", "monochrome"}}};
    f.start();
    ASSERT_TRUE(waitUntil([&] { return f.fake.jobCount() == 1; }));
    EXPECT_EQ(f.fake.jobs[0].media, "iso_a4_210x297mm");
    EXPECT_FALSE(f.fake.jobs[0].fitToPage);
    EXPECT_EQ(
        f.fake.jobs[0].options,
        (std::vector<std::pair<std::string, std::string>>{{"print-color-mode", "monochrome"}}));
}

// All sizes are in millimetres. The expected rectangle is left, top, width and height measured
// from the paper's top left corner; negative offsets mean that the page sticks out.
struct PlacementCase {
    const char* name;
    QSizeF paper;
    QSizeF page;
    bool fit;
    QRectF expected;
};

TEST(PrintPlacementPreview, PlacesThePageOnThePaper) {
    // Fitting scales by the smaller ratio: the 300 mm square gets 210 / 300 = 0.7, is 210 mm wide
    // and sits (297 - 210) / 2 = 43.5 mm down. Actual size only centres, so A3 on A4 starts at
    // (210 - 297) / 2 = -43.5 and (297 - 420) / 2 = -61.5. The landscape page is turned and then
    // fills the sheet.
    const PlacementCase cases[] = {
        {"A3 fitted to A4", {210, 297}, {297, 420}, true, {0, 0.0, 210, 297.0}},
        {"A3 at actual size on A4", {210, 297}, {297, 420}, false, {-43.5, -61.5, 297, 420}},
        {"A5 at actual size on A4", {210, 297}, {148, 210}, false, {31, 43.5, 148, 210}},
        {"A4 landscape turned onto A4", {210, 297}, {297, 210}, true, {0, 0, 210, 297}},
        {"square fitted to A4", {210, 297}, {300, 300}, true, {0, 43.5, 210, 210}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF r = PrintPlacementPreview::placement(c.paper.width(), c.paper.height(),
                                                          c.page.width(), c.page.height(), c.fit);
        // The tolerance absorbs the rounded table values: A3 fitted to A4 scales by 210 / 297,
        // which makes it 296.97 mm high, not 297.
        EXPECT_NEAR(r.left(), c.expected.left(), 0.2);
        EXPECT_NEAR(r.top(), c.expected.top(), 0.2);
        EXPECT_NEAR(r.width(), c.expected.width(), 0.2);
        EXPECT_NEAR(r.height(), c.expected.height(), 0.2);
    }
}

}  // namespace
}  // namespace tilora
