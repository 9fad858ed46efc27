// The real print system behind the print dialog: the toolkit's print dialog over CUPS to choose
// printer and copies, the printer profiles installed for the user or by colord, then our own PDF
// of the page sent through libcups.
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "export/export_service.h"
#include "widgets/editor/print_dialog.h"

namespace tilora {

namespace {

// The page's size as a paper: named (A3) where it is one, given portrait with the orientation
// apart, as the dialog lists papers. A landscape A3 given as 420 × 297 would be an unnamed custom
// size turned once more.
QPageLayout pageLayoutOf(double widthMm, double heightMm) {
    const QSizeF portrait(std::min(widthMm, heightMm), std::max(widthMm, heightMm));
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                       widthMm > heightMm ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF());
}

// What the user chose in the dialog besides printer, copies and paper, for the job.
std::vector<std::pair<std::string, std::string>> optionsOf(QPrinter& printer) {
    std::vector<std::pair<std::string, std::string>> options;
    switch (printer.duplex()) {
        case QPrinter::DuplexLongSide:
            options.emplace_back("sides", "two-sided-long-edge");
            break;
        case QPrinter::DuplexShortSide:
            options.emplace_back("sides", "two-sided-short-edge");
            break;
        case QPrinter::DuplexNone:
            options.emplace_back("sides", "one-sided");
            break;
        case QPrinter::DuplexAuto:
            break;
    }
    options.emplace_back("print-color-mode",
                         printer.colorMode() == QPrinter::GrayScale ? "monochrome" : "color");
    // The orientation is not asked of the print system: the page is a PDF page of its own
    // orientation, which the print system turns onto the paper by itself (asked as well, it would
    // turn the page twice). It counts in which way round the chosen paper lies.
    // The printer's own settings from the dialog's advanced page (tray, paper type, quality …),
    // which Qt's CUPS support keeps as name and value pairs under this key.
    const QVariant cups =
        printer.printEngine()->property(QPrintEngine::PrintEnginePropertyKey(0xfe00));
    const QStringList pairs = cups.toStringList();
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        const std::string name = pairs[i].toStdString();
        // Ours decide these: the media of the plan, the scaling, the copies.
        if (name == "media" || name == "PageSize" || name == "copies" || name == "fit-to-page" ||
            name == "print-scaling")
            continue;
        options.emplace_back(name, pairs[i + 1].toStdString());
    }
    return options;
}

}  // namespace

PrintDialog::Deps PrintDialog::Deps::real() {
    Deps deps;
    deps.readiness = [] { return PrintService().readiness(); };
    deps.choose = [](QWidget* context, const PrintRequest& request) -> std::optional<PrintChoice> {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(request.title);
        // The page's own size, so that the dialog offers the printer's matching paper first.
        printer.setPageLayout(pageLayoutOf(request.widthMm, request.heightMm));
        QPrintDialog dialog(&printer, context ? context->window() : nullptr);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        if (dialog.exec() != QDialog::Accepted || printer.printerName().isEmpty())
            return std::nullopt;
        PrintChoice choice{printer.printerName().toStdString(), std::max(1, printer.copyCount())};
        const QPageLayout layout = printer.pageLayout();
        const QSizeF paper = layout.fullRect(QPageLayout::Millimeter).size();
        choice.paperWidthMm = paper.width();
        choice.paperHeightMm = paper.height();
        choice.paperName = layout.pageSize().name().toStdString();
        choice.options = optionsOf(printer);
        return choice;
    };
    deps.papers = [](const std::string& printer) { return PrintService().papers(printer); };
    deps.submit = [](const PrintJob& job) { return PrintService().submit(job); };
    deps.profiles = [] { return PrinterProfiles::installed(); };
    deps.render = [](const CollageModel& model, const PrintColor& color) {
        if (color.profilePath.empty())
            return ExportService().exportAsync(model, ExportFormat::pdf, model.targetPrintDpi());
        const ColorProfilePtr profile = PrinterProfiles::load(color.profilePath);
        if (!profile)
            throw PrintError("The printer profile \"" + color.profilePath + "\" cannot be read.");
        // Photos and fills converted for this printer and paper; the driver must not convert
        // again, so the file names the profile as what its device colours mean.
        return ExportService().exportAsync(model, ExportFormat::pdf, model.targetPrintDpi(),
                                           ColorTarget{profile, color.intent}, true);
    };
    return deps;
}

void PrintDialog::start(QWidget* context, std::shared_ptr<CollageModel> model) {
    start(context, std::move(model), Deps::real());
}

}  // namespace tilora
