#pragma once

#include <QFuture>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/collage_model.h"
#include "print/print_plan.h"
#include "print/print_service.h"
#include "print/printer_profiles.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/overlay_dialog.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tilora {

class BusySpinner;
class PrintPlacementPreview;
class SegmentedButton;

// What the system's print dialog was asked for and what the user chose there.
struct PrintRequest {
    QString title;
    double widthMm = 0;
    double heightMm = 0;
};
struct PrintChoice {
    std::string printer;
    int copies = 1;
    // The paper chosen there as it lies on the printer (width across), and its name; 0 × 0: the
    // dialog named none, and the plan goes by the collage's size.
    double paperWidthMm = 0;
    double paperHeightMm = 0;
    std::string paperName = {};
    // The dialog's other choices as print-system options (duplex, colour mode, tray, …).
    std::vector<std::pair<std::string, std::string>> options = {};
};

// "Print…": first whether there is a print system and a printer at all (the window says so when
// not), then the system's print dialog with the collage's paper chosen, then how the page goes
// onto the paper (the printer's paper of the page's size, or, where the user chose another paper
// or the printer lacks it, fitted to the paper or at actual size, with a picture of where the
// page lands; a warning when the printer's margins cut into the collage) and, where printer
// profiles are installed, whether the colours are converted for one of them and with which
// rendering intent; then the page as the PDF export draws it, sent as one job with the dialog's
// choices. Asking the print system, rendering and sending run off the UI thread; the dialog shows
// the busy state meanwhile, and the window reports the result.
class PrintDialog : public OverlayDialog {
    Q_OBJECT
  public:
    struct Deps {
        // Whether printing is possible at all; blocking, run on the background pool. Left
        // empty, it is taken to be.
        std::function<PrintReadiness()> readiness;
        // The system's print dialog; none when the user cancelled it.
        std::function<std::optional<PrintChoice>(QWidget* context, const PrintRequest&)> choose;
        // Blocking calls of the print system, run on the background pool.
        std::function<std::vector<PrinterPaper>(const std::string& printer)> papers;
        std::function<int(const PrintJob&)> submit;
        // The printer profiles the user may convert the print for (none: no choice is shown).
        // Blocking (it reads and parses every profile file), run on the background pool.
        std::function<std::vector<PrinterProfile>()> profiles;
        // The page as PDF, rendered off the UI thread, converted for a printer profile when one
        // is given.
        std::function<QFuture<Bytes>(const CollageModel&, const PrintColor&)> render;
        // QPrintDialog, PrintService and ExportService.
        static Deps real();
    };

    // Opens the system's dialog and, unless it was cancelled, this one.
    static void start(QWidget* context, std::shared_ptr<CollageModel> model);
    static void start(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps);

    // Still asking the printer for its papers, looking for printer profiles, or printing.
    bool isBusy() const { return busy_ || !profilesLoaded_; }
    ~PrintDialog() override;

    // The paper the user chose when it is not the collage's; none otherwise.
    const std::optional<PrinterPaper>& otherPaper() const { return otherPaper_; }

  private:
    static void _choose(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps);
    PrintDialog(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps,
                PrintChoice choice);
    void _planned(std::vector<PrinterPaper> papers);
    void _profilesLoaded(std::vector<PrinterProfile> profiles);
    void _printIfNothingToDecide();
    void _rebuild();
    void _print();
    void _failed(const QString& message);

    std::shared_ptr<CollageModel> model_;
    Deps deps_;
    PrintChoice choice_;
    std::optional<PrintPlan> plan_;
    std::optional<PrinterPaper> otherPaper_;
    std::vector<PrinterProfile> profiles_;
    bool profilesLoaded_ = false;
    // Whether printing at once was decided on, or the user pressed Print: either ends the
    // question for good.
    bool printDecided_ = false;
    PrintColor color_;
    bool fit_ = true;
    bool busy_ = false;
    // From Print until the job is sent or has failed, the screen behind waits too.
    QPointer<BusyWork> busyWork_;
    std::shared_ptr<BusyWork::Ticket> printing_;

    QLabel* printer_;
    QLabel* paper_;
    SegmentedButton* scaling_;
    PrintPlacementPreview* preview_;
    QLabel* warning_;
    QLabel* profileLabel_;
    QComboBox* profileBox_;
    QLabel* intentLabel_;
    QComboBox* intentBox_;
    QPushButton* cancel_;
    QPushButton* print_;
    BusySpinner* spinner_;
};

}  // namespace tilora
