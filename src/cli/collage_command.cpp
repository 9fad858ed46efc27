/*
 * Builds a project file from photos named on the command line, using the same model and importer
 * as the application. parse turns the arguments into Options, and run then imports the photos one
 * after another, waiting in a local event loop where an import does not finish at once. Imported
 * bytes move to a spool and come back only when the layout is about to be made, after which
 * writeProject packs the model into the output file. A photo that cannot be imported is reported
 * on stderr and skipped; the command fails for its photos only when none is left.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "layout/fit_layout_generator.h"
#include "layout/layout_generator.h"
#include "models/collage_model.h"
#include "models/paper_format.h"
#include "platform/atomic_file.h"
#include "platform/file_io_service.h"
#include "platform/image_import_service.h"
#include "platform/photo_file.h"
#include "project/photo_spool.h"
#include "project/project_file_service.h"

namespace tilora::cli {
namespace {

// Inside this unnamed namespace the name hides the exit code kUsage from cli_command.h, so here it
// means this text and not 2.
constexpr const char* kUsage =
    "collage -o OUT.tilora [--paper NAME | --custom WxH] [--landscape] [--target-dpi N] "
    "[--layout random|fit] [--seed N] [--no-faces] PHOTO...";

// Hands the import one file per dialog, as if the user had picked it, so every photo takes the
// same path as "Add from device" and the command still learns which files gave no photo.
class CommandLineFiles final : public FileDialogs {
  public:
    // Set by run just before it starts an import, and used up by the next openFiles call.
    std::optional<PickedFile> next;

    void getSavePath(const QStringList&, const QString&,
                     std::function<void(std::optional<QString>)> done) override {
        // Answers at once with no path: the output file comes from -o, not from a dialog.
        done(std::nullopt);
    }
    void openFiles(const QStringList&, bool,
                   std::function<void(std::vector<PickedFile>)> done) override {
        std::vector<PickedFile> files;
        if (next)
            files.push_back(std::move(*next));
        // Moving the file out leaves the optional engaged, so without the reset a second dialog
        // would hand over a moved-from file. After it, a further call gets an empty list.
        next.reset();
        done(std::move(files));
    }
};

// The defaults are what a run without options gets, except that format is filled in by parse.
// custom and paper record which option set the format, so that a second size can be refused.
struct Options {
    std::string out;
    PaperFormat format;
    bool custom = false;
    bool paper = false;
    bool landscape = false;
    double targetDpi = 300;
    std::optional<std::uint64_t> seed;
    bool fit = false;
    bool faces = true;
    std::vector<std::string> photos;
};

// A positive, finite number; a decimal comma is accepted as well as a point.
double parsePositive(std::string text, const char* what) {
    // from_chars knows only the point, whatever the locale. "62,5" becomes "62.5" and gives 62.5,
    // while "1,234.5" becomes "1.234.5", where reading stops at the second point and the number is
    // refused.
    for (char& c : text) {
        if (c == ',')
            c = '.';
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be the end of the text, so "300dpi" is refused although it starts with a
    // number. from_chars also reads "inf" and "nan", hence the test for a finite value.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value <= 0) {
        throw UsageError{std::string(what) + " must be a positive number, not \"" + text + "\""};
    }
    return value;
}

// Splits at the one x or X: "210x297" gives width 210 and height 297. A second x is refused here,
// and a side left empty, as in "x297", is refused by parsePositive.
PaperFormat parseCustom(const std::string& text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos || text.find_first_of("xX", x + 1) != std::string::npos) {
        throw UsageError{"--custom takes WIDTHxHEIGHT in millimetres, not \"" + text + "\""};
    }
    return PaperFormatRegistry::custom(parsePositive(text.substr(0, x), "--custom width"),
                                       parsePositive(text.substr(x + 1), "--custom height"));
}

// The name must match exactly, so "a4" does not find "A4". The names passed over are collected on
// the way, which makes the list complete by the time the error needs it.
PaperFormat parsePaper(const std::string& name) {
    std::string known;
    for (const auto& format : PaperFormatRegistry::predefined()) {
        if (format.name == name)
            return format;
        known += (known.empty() ? "" : ", ") + format.name;
    }
    throw UsageError{"unknown paper \"" + name + "\" (one of " + known + ")"};
}

// Options and photos may be mixed in any order until "--", after which even "-o" is a photo. Paper
// sizes may be given once; for the other options that take a value, the last one counts. The
// checks that need the whole command line come after the loop.
Options parse(const std::vector<std::string>& args) {
    Options options;
    bool onlyPhotos = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyPhotos || arg.empty() || arg[0] != '-' || arg == "-") {
            options.photos.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPhotos = true;
            continue;
        }
        if (arg == "--landscape") {
            options.landscape = true;
            continue;
        }
        if (arg == "--no-faces") {
            options.faces = false;
            continue;
        }
        // The options without a value are dealt with above, so from here on the next argument is
        // consumed as the value, even if it starts with a dash. An unknown option in last place is
        // therefore reported as lacking a value.
        if (i + 1 >= args.size())
            throw UsageError{arg + " needs a value"};
        const std::string& value = args[++i];
        if (arg == "-o" || arg == "--output") {
            options.out = value;
        } else if (arg == "--paper") {
            if (options.paper || options.custom)
                throw UsageError{"give one paper size only"};
            options.format = parsePaper(value);
            options.paper = true;
        } else if (arg == "--custom") {
            if (options.paper || options.custom)
                throw UsageError{"give one paper size only"};
            options.format = parseCustom(value);
            options.custom = true;
        } else if (arg == "--target-dpi") {
            options.targetDpi = parsePositive(value, "--target-dpi");
        } else if (arg == "--layout") {
            if (value != "fit" && value != "random")
                throw UsageError{"--layout is fit or random, not \"" + value + "\""};
            options.fit = value == "fit";
        } else if (arg == "--seed") {
            std::uint64_t seed = 0;
            // Read as an integer, not through double, which could not hold the larger 64-bit seeds
            // exactly. from_chars takes no minus sign for an unsigned type, so "-1" is refused
            // instead of wrapping round.
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
                throw UsageError{"--seed must be a whole number from 0 to 2^64-1, not \"" + value +
                                 "\""};
            }
            options.seed = seed;
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    if (options.out.empty())
        throw UsageError{"-o OUT.tilora is required"};
    if (options.photos.empty())
        throw UsageError{"name at least one photo"};
    if (!options.paper && !options.custom)
        options.format = parsePaper("A4");
    // Applied after the loop, so --landscape works before or after the size option, and on the
    // default A4 as well.
    if (options.landscape)
        options.format = options.format.withOrientation(PageOrientation::landscape);
    return options;
}

bool isWebAddress(const std::string& text) {
    const QString lower = QString::fromStdString(text).left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

// Scripts see our own lines only; the decoders' warnings about damaged files would repeat them.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << message.toStdString() << "\n";
}

// Writes the project into file as it is packed; it appears whole or not at all.
void writeProject(AtomicFile& file, const CollageModel& model) {
    // commit is reached only when pack has returned. An exception from prepare, pack or write
    // leaves the function before it.
    const ProjectFileService service;
    service.pack(service.prepare(model),
                 [&](const std::uint8_t* data, std::size_t size) { file.write(data, size); });
    file.commit();
}

int run(const std::vector<std::string>& args) {
    const Options options = parse(args);

    // QCoreApplication keeps references to argc and argv, which must stay valid as long as it
    // lives; static storage ensures that. The event loops below need the application object to
    // exist.
    static int argc = 1;
    static char name[] = "tilora-cli";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietQtMessages);

    CommandLineFiles files;
    FileDialogs::setInstance(&files);
    // Declared after files, so it is destroyed first and the global pointer is cleared before the
    // object it points to goes away, also when an exception leaves run.
    struct Restore {
        ~Restore() { FileDialogs::setInstance(nullptr); }
    } restore;

    auto importer = std::make_unique<ImageImportService>();
    // Must come before the move into the model, which leaves importer null.
    importer->setFindFaces(options.faces);
    CollageModel model(options.format, std::move(importer));
    // Opened first, so that a folder that cannot take it fails before any photo is read.
    AtomicFile file(options.out);
    // Each photo goes into the spool once imported and its bytes are let go, so hundreds of
    // photos are never held at once; the layout needs their sizes only. The project is written
    // from the spool at the end, its photos copied as they were compressed there.
    PhotoSpool spool(QFileInfo(QString::fromStdString(options.out)).absolutePath().toStdString());
    // The pointer leads to the photo the model holds, so clearing the bytes here empties that one
    // too. The file name is the key under which they are fetched again below.
    auto putAside = [&spool](const PhotoPtr& photo) {
        spool.add(photo->fileName(), photo->bytes);
        photo->bytes = PhotoBytes();
    };
    for (const std::string& path : options.photos) {
        if (isWebAddress(path)) {
            // As "Add from URL" imports it: same download limits, same messages.
            bool finished = false;
            PhotoPtr photo;
            std::optional<std::string> error;
            QEventLoop loop;
            model.addPhotoFromUrl(
                path,
                [&](PhotoPtr added) {
                    photo = std::move(added);
                    finished = true;
                    loop.quit();
                },
                [&](const std::string& message) {
                    error = message;
                    finished = true;
                    loop.quit();
                });
            // The callback may already have run inside the call above. A quit before exec has no
            // effect, so entering the loop then would wait for ever.
            if (!finished)
                loop.exec();
            if (error)
                std::cerr << "skipped " << path << ": " << *error << "\n";
            else if (!photo)
                std::cerr << "skipped " << path << ": not an image that decodes\n";
            else
                putAside(photo);
            continue;
        }
        // Checked before it is read: a large file that is no photo costs its first bytes only.
        const QString name = QString::fromStdString(path);
        PhotoFile::Result read = PhotoFile::read(name);
        if (!read.bytes) {
            const QString message = PhotoFile::message(name, read);
            std::cerr << "skipped " << path << ": "
                      << (read.problem == PhotoFile::Problem::unreadable ? read.systemError
                          : message.isEmpty() ? std::string("not an image that decodes")
                                              : message.toStdString())
                      << "\n";
            continue;
        }
        // Sets up the one file that openFiles will hand out during the addPhotosFromFiles call
        // below.
        files.next =
            FileDialogs::PickedFile{QFileInfo(name).fileName(), name, std::move(read.bytes)};
        bool finished = false;
        std::size_t added = 0;
        QEventLoop loop;
        model.addPhotosFromFiles([&](std::vector<PhotoPtr> photos) {
            for (const PhotoPtr& photo : photos)
                putAside(photo);
            added = photos.size();
            finished = true;
            loop.quit();
        });
        if (!finished)
            loop.exec();
        if (added == 0)
            std::cerr << "skipped " << path << ": not an image that decodes\n";
    }
    // A few skipped photos still give a project and kOk; only an empty model ends the command
    // here.
    if (model.photos().empty())
        throw std::runtime_error("no photo could be imported");
    spool.close();
    // Gives the photos their bytes back, by the names they were added under, before the layout and
    // the project take them. The spool is closed first, after the last add.
    for (const PhotoPtr& photo : model.photos())
        photo->bytes = spool.bytes(photo->fileName());

    const BorderClassRegistry classes = BorderClassRegistry::withDefault();
    LayoutNodePtr layout;
    if (options.fit) {
        // The fit layout needs a seed in either case. Without --seed one is drawn here, so two
        // runs may differ.
        const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
        layout = FitLayoutGenerator::generate(model.photos(),
                                              FitLayoutGenerator::pageOf(options.format, classes),
                                              options.targetDpi, seed);
    } else {
        LayoutGenerator::Random random(options.seed.value_or(0));
        // Tests whether a seed was given, not its value, so --seed 0 is a fixed seed like the
        // others.
        layout = options.seed ? LayoutGenerator::generate(model.photos(), random)
                              : LayoutGenerator::generate(model.photos());
    }
    // Uses the same format, border classes and target DPI that the fit layout was made for, so the
    // project describes the page that was fitted.
    model.applyProjectData(ProjectData{options.format, std::move(layout), model.photos(),
                                       classes.clone(), options.targetDpi});

    writeProject(file, model);
    return kOk;
}

const CommandRegistration registration{
    Command{"collage", kUsage,
            "imports the photos (files, or http and https addresses; HEIC becomes JPEG) and finds "
            "their faces, arranges all of them in a random layout or one that fits their shapes "
            "and pixels, and writes the project file",
            &run}};

}  // namespace
}  // namespace tilora::cli
