/*
 * Renders a project file to a PNG, JPEG or PDF without a window. run reads the options, opens the
 * project, loads it into a model and lets ExportService write through an AtomicFile. The output is
 * committed only after the export has succeeded and the project file is found unchanged; on the
 * failures handled before that it is discarded. Usage errors and exceptions from loading or
 * rendering go on to the caller, while failures to open or commit a file are reported here and
 * return kFailed.
 */
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "export/export_service.h"
#include "models/collage_model.h"
#include "platform/atomic_file.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"

namespace tilora::cli {

namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for bytes beyond ASCII, so the character goes through unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<ExportFormat> formatNamed(const std::string& name) {
    const std::string n = lower(name);
    if (n == "png")
        return ExportFormat::png;
    if (n == "jpeg" || n == "jpg")
        return ExportFormat::jpeg;
    if (n == "pdf")
        return ExportFormat::pdf;
    return std::nullopt;
}

// The last dot counts only if it follows the last slash: "out.d/page" has its dot at 3 and its
// slash at 5, so it has no extension. "out.d/PAGE.JPG" gives "jpg" and so JPEG. No match is not an
// error yet; run decides that.
std::optional<ExportFormat> formatOfPath(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    const std::string ext = lower(path.substr(dot + 1));
    if (ext == "png")
        return ExportFormat::png;
    if (ext == "jpg" || ext == "jpeg")
        return ExportFormat::jpeg;
    if (ext == "pdf")
        return ExportFormat::pdf;
    return std::nullopt;
}

WorkingSpace spaceNamed(const std::string& name) {
    const std::string n = lower(name);
    if (n == "srgb")
        return WorkingSpace::srgb;
    if (n == "display-p3" || n == "p3")
        return WorkingSpace::displayP3;
    if (n == "adobe-rgb")
        return WorkingSpace::adobeRgb;
    throw UsageError{"unknown colour space \"" + name + "\" (srgb, display-p3 or adobe-rgb)"};
}

RenderingIntent intentNamed(const std::string& name) {
    const std::string n = lower(name);
    if (n == "relative")
        return RenderingIntent::relativeColorimetric;
    if (n == "perceptual")
        return RenderingIntent::perceptual;
    throw UsageError{"unknown rendering intent \"" + name + "\" (relative or perceptual)"};
}

double parseDpi(const std::string& text) {
    std::size_t used = 0;
    double dpi = 0;
    try {
        dpi = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // used must cover the whole text, so "300dpi" fails with 3 of 6 characters read. Empty text
    // gets past that test, as 0 equals 0, but is caught because dpi is still 0. stod also accepts
    // "inf" and "nan", which the finite test refuses.
    if (used != text.size() || !std::isfinite(dpi) || dpi <= 0) {
        throw UsageError{"--dpi needs a positive number, not \"" + text + "\""};
    }
    return dpi;
}

int run(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::optional<ExportFormat> format;
    std::optional<double> dpi;
    WorkingSpace space = WorkingSpace::srgb;
    RenderingIntent intent = RenderingIntent::relativeColorimetric;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i onto it, so the loop goes on behind the value. a was
        // bound before the move and still names the option in the message. A value may start with
        // a dash: "--dpi -5" reaches parseDpi and is refused there.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--format") {
            const std::string& name = value();
            format = formatNamed(name);
            if (!format)
                throw UsageError{"unknown format \"" + name + "\" (png, jpeg or pdf)"};
        } else if (a == "--dpi") {
            dpi = parseDpi(value());
        } else if (a == "--color-space") {
            space = spaceNamed(value());
        } else if (a == "--intent") {
            // A lone "-" is not an option and falls through to the positional arguments.
            intent = intentNamed(value());
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError{"unknown option " + a};
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2)
        throw UsageError{"expected a project file and an output file"};
    const std::string& input = positional[0];
    const std::string& output = positional[1];
    // --format wins over the extension, so a file named .png can be written as JPEG.
    if (!format)
        format = formatOfPath(output);
    if (!format) {
        throw UsageError{"cannot tell the format from \"" + output +
                         "\"; name it .png, .jpg, .jpeg or .pdf or pass --format"};
    }

    // Left open, not read whole: each photo is read from the file while its decoder needs it, so
    // a project of large photos is never held in memory at once.
    std::shared_ptr<const ReadOnlyFile> file;
    try {
        file = ReadOnlyFile::open(input);
    } catch (const std::runtime_error& e) {
        std::cerr << "tilora-cli export: " << e.what() << "\n";
        return kFailed;
    }
    ProjectData project = ProjectFileService().deserialize(file);
    // The format is read before the project is moved into the model on the next line.
    CollageModel model(project.format);
    model.applyProjectData(std::move(project));

    // Written to a temporary file beside OUT and renamed only on success, so a failed export
    // never leaves a broken file or destroys an earlier one.
    std::optional<AtomicFile> out;
    try {
        // Opened only once the project has loaded, so an unreadable project does not get as far as
        // creating output.
        out.emplace(output);
    } catch (const std::runtime_error& e) {
        std::cerr << "tilora-cli export: " << e.what() << "\n";
        return kFailed;
    }
    ExportOptions options;
    options.color = ColorTarget::working(space, intent);
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (terminal) {
        // Starting last at -1 lets 0 % be printed; after that a line is written only when the
        // whole percent changes. The cast cuts off, so 0.426 shows 42 and 100 appears only at 1.0.
        // The carriage return rewrites the same line, and the fixed width covers the older digits.
        options.progress = [last = -1](double fraction) mutable {
            const int percent = static_cast<int>(fraction * 100);
            if (percent == last)
                return;
            last = percent;
            std::fprintf(stderr, "\rExport: %3d %%", percent);
            std::fflush(stderr);
        };
    }
    try {
        ExportService().exportTo(
            model, *format, dpi.value_or(model.targetPrintDpi()),
            [&out](const std::uint8_t* bytes, std::size_t size) { out->write(bytes, size); },
            options);
    } catch (...) {
        // Ends the progress line, so that an error message starts on a line of its own.
        if (terminal)
            std::fputs("\n", stderr);
        out->discard();
        throw;
    }
    if (terminal)
        std::fputs("\n", stderr);
    // A project that changed while it was exported: the image would show a file that is gone.
    try {
        // Must come after the last photo has been read and before commit, because a commit would
        // already have replaced an earlier output.
        file->checkUnchanged();
    } catch (const std::exception& e) {
        out->discard();
        std::cerr << "tilora-cli export: " << e.what() << "\n";
        return kFailed;
    }
    try {
        out->commit();
    } catch (const std::runtime_error& e) {
        std::cerr << "tilora-cli export: " << e.what() << "\n";
        return kFailed;
    }
    return kOk;
}

const CommandRegistration registration{Command{
    "export",
    "export FILE.tilora OUT [--format png|jpeg|pdf] [--dpi N] "
    "[--color-space srgb|display-p3|adobe-rgb] [--intent relative|perceptual]",
    "Renders a project as PNG, JPEG or PDF; the format follows OUT's extension unless given, "
    "the resolution the project's target DPI, the colours sRGB with relative colorimetric "
    "rendering.",
    &run,
}};

}  // namespace

}  // namespace tilora::cli
