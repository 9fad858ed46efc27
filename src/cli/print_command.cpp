// `printers` and `print`: the print system's printers, and a project printed as one PDF job.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "export/export_service.h"
#include "models/collage_model.h"
#include "print/print_plan.h"
#include "print/print_service.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"

namespace tilora::cli {
namespace {

// Names and descriptions go to standard output, separated by a tab, and the explanation of an
// empty list goes to standard error, so a script can read the list undisturbed. An empty list
// still counts as success.
int listPrinters(const std::vector<std::string>& args) {
    if (!args.empty())
        throw UsageError{"takes no arguments"};
    const std::vector<PrinterInfo> printers = PrintService().printers();
    for (const PrinterInfo& printer : printers) {
        // A description that is empty or only repeats the name is left out, together with its tab.
        std::cout << printer.name << (printer.isDefault ? " (default)" : "");
        if (!printer.description.empty() && printer.description != printer.name)
            std::cout << "\t" << printer.description;
        std::cout << "\n";
    }
    // An empty list says nothing about why; a script's user wants to know.
    if (printers.empty()) {
        switch (PrintService().readiness()) {
            case PrintReadiness::noPrintSystem:
                std::cerr << "No print system (CUPS) answers.\n";
                break;
            case PrintReadiness::noPrinter:
                std::cerr << "No printer is set up.\n";
                break;
            case PrintReadiness::ready:
                break;
        }
    }
    return kOk;
}

// Takes the text only if std::stol used up all of it: "3x" stops after one of two characters and
// is refused, as are "0" and "1000".
int parseCopies(const std::string& text) {
    std::size_t used = 0;
    long copies = 0;
    try {
        copies = std::stol(text, &used);
    } catch (const std::exception&) {
        // After a throw copies is still 0, so the range check below refuses the text even when it
        // is empty and used equals its size.
        used = 0;
    }
    if (used != text.size() || copies < 1 || copies > 999)
        throw UsageError{"--copies needs a whole number from 1 to 999, not \"" + text + "\""};
    return static_cast<int>(copies);
}

// std::to_string writes six decimals, so trailing zeros are cut and then a point left bare:
// 210.000000 becomes "210." and then "210", while 3.500000 becomes "3.5".
std::string millimetres(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

int print(const std::vector<std::string>& args) {
    std::optional<std::string> input;
    PrintJob job;
    bool fit = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the option's value, so the loop does not see that value as an argument of
        // its own. A value may therefore start with a dash.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "-P" || a == "--printer") {
            job.printer = value();
        } else if (a == "--copies" || a == "-n") {
            job.copies = parseCopies(value());
        } else if (a == "--fit") {
            fit = true;
        } else if (!a.empty() && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else if (input) {
            throw UsageError{"takes one project file"};
        } else {
            input = a;
        }
    }
    if (!input)
        throw UsageError{"needs a project file"};

    const PrintService printing;
    // The default printer is asked for only without -P, and before the project is opened, so a
    // missing printer is reported without reading the file.
    if (job.printer.empty()) {
        const auto fallback = printing.defaultPrinter();
        if (!fallback) {
            std::cerr << "tilora-cli print: there is no default printer; name one with -P "
                         "(tilora-cli printers lists them)\n";
            return kFailed;
        }
        job.printer = *fallback;
    }

    // Photos are read from the file as the page is drawn, as the export does.
    ProjectData project = ProjectFileService().deserialize(ReadOnlyFile::open(*input));
    // The model takes its format from the project first, because the next line moves the project
    // away. From there on everything is read from the model.
    CollageModel model(project.format);
    model.applyProjectData(std::move(project));
    const double widthMm = model.format().widthMm();
    const double heightMm = model.format().heightMm();

    // Matches the page size against the papers this printer offers. The default border's width
    // goes in too, to be compared with the margins the printer cannot reach.
    const PrintPlan plan = planPrint(widthMm, heightMm, model.borderClasses().defaultClass().width,
                                     printing.papers(job.printer));
    if (plan.paper) {
        job.media = plan.paper->media;
        job.paper = plan.paper;
        if (plan.marginsCutIn) {
            // Names the largest of the four margins: with 3, 3, 4.2 and 5 mm the warning says 5
            // mm.
            std::cerr << "tilora-cli print: warning: the printer cannot print the outer "
                      << millimetres(std::max({plan.paper->leftMm, plan.paper->rightMm,
                                               plan.paper->topMm, plan.paper->bottomMm}))
                      << " mm of the paper, wider than the collage's frame; the photos' edges "
                         "will be cut\n";
        }
    } else {
        // --fit matters only in this branch; when a paper matches, fitToPage keeps the value
        // PrintJob gives it.
        job.fitToPage = fit;
        std::cerr << "tilora-cli print: the printer has no paper of " << millimetres(widthMm)
                  << " x " << millimetres(heightMm) << " mm; "
                  << (fit ? "the page is fitted to its paper\n"
                          : "printing at actual size on its paper (--fit fits the page)\n");
    }

    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole input is
    // the name. "out/a.tilora" gives "a.tilora".
    const std::string name = input->substr(input->find_last_of('/') + 1);
    job.title = name;
    // The page as the PDF export draws it: photos at full resolution, JPEG bytes passed through.
    job.pdf = ExportService().exportNow(model, ExportFormat::pdf, model.targetPrintDpi());
    // Reached only once the whole PDF is in job.pdf; an export that throws leaves the printer
    // without a job.
    const int id = printing.submit(job);
    std::cout << "Sent " << name << " to " << job.printer << " (job " << id << ", " << job.copies
              << (job.copies == 1 ? " copy" : " copies") << ").\n";
    return kOk;
}

// No code here refers to this object by name: constructing it during static initialization is what
// hands the command over, before main looks for it.
const CommandRegistration printersRegistration{Command{
    "printers", "printers", "lists the printers; the default one is marked", &listPrinters}};

// The usage text begins with the command's name because main prints it straight after "tilora-cli
// ".
const CommandRegistration printRegistration{
    Command{"print", "print FILE.tilora [-P PRINTER] [--copies N] [--fit]",
            "prints the project on a printer (the default one without -P) as one job", &print}};

}  // namespace
}  // namespace tilora::cli
