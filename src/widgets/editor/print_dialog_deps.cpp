// The real print system behind the print dialog: the toolkit's print dialog over CUPS to choose
// printer and copies, then our own PDF of the page sent through libcups.
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include "export/export_service.h"
#include "widgets/editor/print_dialog.h"

namespace tilora {

PrintDialog::Deps PrintDialog::Deps::real() {
    Deps deps;
    deps.choose = [](QWidget* context, const PrintRequest& request) -> std::optional<PrintChoice> {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(request.title);
        // The page's own size, so that the dialog offers the printer's matching paper first.
        printer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(request.widthMm, request.heightMm), QPageSize::Millimeter),
            request.widthMm > request.heightMm ? QPageLayout::Landscape : QPageLayout::Portrait,
            QMarginsF()));
        QPrintDialog dialog(&printer, context ? context->window() : nullptr);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        if (dialog.exec() != QDialog::Accepted || printer.printerName().isEmpty())
            return std::nullopt;
        return PrintChoice{printer.printerName().toStdString(), std::max(1, printer.copyCount())};
    };
    deps.papers = [](const std::string& printer) { return PrintService().papers(printer); };
    deps.submit = [](const PrintJob& job) { return PrintService().submit(job); };
    deps.render = [](const CollageModel& model) {
        return ExportService().exportAsync(model, ExportFormat::pdf, model.targetPrintDpi());
    };
    return deps;
}

void PrintDialog::start(QWidget* context, std::shared_ptr<CollageModel> model) {
    start(context, std::move(model), Deps::real());
}

}  // namespace tilora
