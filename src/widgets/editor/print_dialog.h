#pragma once

#include <QFuture>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/collage_model.h"
#include "print/print_plan.h"
#include "print/print_service.h"
#include "widgets/controls/busy_work.h"
#include "widgets/controls/overlay_dialog.h"

class QLabel;
class QPushButton;

namespace tilora {

class BusySpinner;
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
};

// "Print…": after the system's print dialog, how the page goes onto the printer's paper (its own
// paper of the page's size, or fitted to another one, or at actual size, with a warning when the
// printer's margins cut into the collage), then the page as the PDF export draws it, sent as one
// job. Asking the printer, rendering and sending run off the UI thread; the dialog shows the busy
// state meanwhile, and the window reports the result.
class PrintDialog : public OverlayDialog {
    Q_OBJECT
  public:
    struct Deps {
        // The system's print dialog; none when the user cancelled it.
        std::function<std::optional<PrintChoice>(QWidget* context, const PrintRequest&)> choose;
        // Blocking calls of the print system, run on the background pool.
        std::function<std::vector<PrinterPaper>(const std::string& printer)> papers;
        std::function<int(const PrintJob&)> submit;
        // The page as PDF, rendered off the UI thread.
        std::function<QFuture<Bytes>(const CollageModel&)> render;
        // QPrintDialog, PrintService and ExportService.
        static Deps real();
    };

    // Opens the system's dialog and, unless it was cancelled, this one.
    static void start(QWidget* context, std::shared_ptr<CollageModel> model);
    static void start(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps);

    bool isBusy() const { return busy_; }
    ~PrintDialog() override;

  private:
    PrintDialog(QWidget* context, std::shared_ptr<CollageModel> model, Deps deps,
                PrintChoice choice);
    void _planned(std::vector<PrinterPaper> papers);
    void _rebuild();
    void _print();
    void _failed(const QString& message);

    std::shared_ptr<CollageModel> model_;
    Deps deps_;
    PrintChoice choice_;
    std::optional<PrintPlan> plan_;
    bool fit_ = true;
    bool busy_ = false;
    // From Print until the job is sent or has failed, the screen behind waits too.
    QPointer<BusyWork> busyWork_;
    std::shared_ptr<BusyWork::Ticket> printing_;

    QLabel* printer_;
    QLabel* paper_;
    SegmentedButton* scaling_;
    QLabel* warning_;
    QPushButton* cancel_;
    QPushButton* print_;
    BusySpinner* spinner_;
};

}  // namespace tilora
