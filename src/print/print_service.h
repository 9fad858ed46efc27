#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "print/print_plan.h"

namespace tilora {

struct PrinterInfo {
    std::string name;
    std::string description;
    bool isDefault = false;
};

struct PrintJob {
    // Empty: the default printer.
    std::string printer;
    std::string title;
    // A complete PDF file: the page as the PDF export draws it.
    std::vector<std::uint8_t> pdf;
    int copies = 1;
    // The printer's media to print on; empty: the printer's default paper.
    std::string media;
    // The paper entry the plan chose (PrintService::papers): asked for with its size and its
    // margins, so a borderless entry is not confused with the bordered paper of the same name.
    // Wins over media.
    std::optional<PrinterPaper> paper;
    // Scale the page to the paper (aspect kept, centred) instead of printing it at its size.
    bool fitToPage = false;
    // Further choices of the system's print dialog as print-system options (duplex, colour mode,
    // tray, …); the copies, media and scaling above take precedence.
    std::vector<std::pair<std::string, std::string>> options;
};

// Whether the print dialog has anything to offer.
enum class PrintReadiness { noPrintSystem, noPrinter, ready };

struct PrintError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The printers of the print system (CUPS: the server the user's client configuration or
// CUPS_SERVER names) and one job per call. Blocking: call it off the UI thread.
class PrintService {
  public:
    std::vector<PrinterInfo> printers() const;
    // No print system answering, no printer set up, or ready to print.
    PrintReadiness readiness() const;
    // The name of the default printer, or none.
    std::optional<std::string> defaultPrinter() const;
    // The papers the printer offers; throws PrintError when there is no such printer.
    std::vector<PrinterPaper> papers(const std::string& printer) const;
    // Sends the job as one PDF document; returns the job's id. Throws PrintError with the print
    // system's message when the printer is missing or refuses the job.
    int submit(const PrintJob& job) const;
};

}  // namespace tilora
