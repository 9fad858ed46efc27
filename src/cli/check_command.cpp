/*
 * Checks one project file as a whole and reports what is damaged in it. run takes the path,
 * checkProject gathers the findings, and the describe overloads nest them into one JSON value for
 * stdout. When something is wrong, summarize repeats the failures as short lines on stderr. The
 * JSON is printed before the exit code is chosen, so a script gets the findings together with
 * kFailed too.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/photo_content_check.h"
#include "project/project_check.h"
#include "project/project_json.h"
#include "project/read_only_file.h"

namespace tilora::cli {
namespace {

// Problems are words a script can compare; the reader's own message, where there is one, goes
// along as the detail.
void describeProblem(Json& out, const std::string& problem, const std::string& detail = {}) {
    // Written before the early return, so a sound part carries ok alone and a reader finds problem
    // only where ok is false.
    out["ok"] = problem.empty();
    if (problem.empty())
        return;
    out["problem"] = problem;
    if (!detail.empty())
        out["detail"] = detail;
}

// A photo gets one problem, the first that applies: no entry, then a damaged entry, then
// contentProblem. The last is passed on as it stands, and an empty one gives ok true.
Json describe(const CheckedPhoto& photo) {
    Json p;
    p["id"] = photo.id;
    p["file"] = photo.file;
    // Both branches are made Json so that the conditional has one type. A missing photo has a null
    // byteCount, not 0.
    p["byteCount"] = photo.entry ? Json(photo.entry->byteCount) : Json(nullptr);
    if (!photo.entry)
        describeProblem(p, "missing");
    else if (!photo.entry->damage.empty())
        describeProblem(p, "damaged", photo.entry->damage);
    else
        describeProblem(p, photo.contentProblem);
    return p;
}

Json describe(const CheckedEntry& entry) {
    Json e;
    e["file"] = entry.name;
    e["byteCount"] = entry.byteCount;
    describeProblem(e, entry.damage.empty() ? std::string() : "damaged", entry.damage);
    return e;
}

Json describe(const std::string& path, const ProjectCheckResult& result) {
    Json out;
    out["file"] = path;
    out["ok"] = result.ok();
    Json archive;
    describeProblem(archive, result.archiveProblem.empty() ? std::string() : "damaged",
                    result.archiveProblem);
    out["archive"] = std::move(archive);
    // With a damaged archive the document is null instead of an object, so a reader must test for
    // null before looking up ok.
    if (result.archiveProblem.empty()) {
        Json document;
        document["file"] = "project.json";
        describeProblem(document, result.documentProblem.empty() ? std::string() : "unreadable",
                        result.documentProblem);
        out["document"] = std::move(document);
    } else {
        out["document"] = nullptr;
    }
    Json photos = Json::array();
    for (const CheckedPhoto& photo : result.photos)
        photos.push_back(describe(photo));
    out["photos"] = std::move(photos);
    Json others = Json::array();
    for (const CheckedEntry& entry : result.otherEntries)
        others.push_back(describe(entry));
    out["otherEntries"] = std::move(others);
    return out;
}

// One line for whoever runs the command by hand; the JSON says the rest.
void summarize(const std::string& path, const ProjectCheckResult& result) {
    const std::string prefix = "tilora-cli check: " + path + ": ";
    if (!result.archiveProblem.empty())
        std::cerr << prefix << result.archiveProblem << "\n";
    if (!result.documentProblem.empty())
        std::cerr << prefix << result.documentProblem << "\n";
    // Joined into one line, for example "damaged photos: a (a.jpg), b (b.jpg)".
    std::string damaged;
    for (const CheckedPhoto& photo : result.photos) {
        if (!photo.ok())
            damaged += (damaged.empty() ? "" : ", ") + photo.id + " (" + photo.file + ")";
    }
    if (!damaged.empty())
        std::cerr << prefix << "damaged photos: " << damaged << "\n";
    for (const CheckedEntry& entry : result.otherEntries) {
        if (!entry.damage.empty())
            std::cerr << prefix << entry.damage << "\n";
    }
}

int run(const std::vector<std::string>& args) {
    // The size is tested first, so args[0] is touched only when it exists. A lone "-" passes as a
    // path, while "-x" is a usage error.
    if (args.size() != 1 || args[0].empty() || (args[0][0] == '-' && args[0] != "-")) {
        throw UsageError{args.empty() ? "name one project file" : "takes exactly one project file"};
    }
    // A file that cannot be opened at all fails as in every command; whatever opens is checked
    // and reported, however damaged.
    const ProjectCheckResult result =
        checkProject(ReadOnlyFile::open(args[0]), &photoContentProblem);
    std::cout << describe(args[0], result).dump(2) << "\n";
    if (result.ok())
        return kOk;
    summarize(args[0], result);
    return kFailed;
}

// Its constructor adds the command during static initialisation; nothing else here refers to this
// object.
const CommandRegistration registration{
    Command{"check", "check FILE.tilora",
            "reads all of the project file: every entry's CRC, the document, and whether each "
            "photo's picture is whole; prints the findings as JSON and exits with 1 when anything "
            "is damaged",
            &run}};

}  // namespace
}  // namespace tilora::cli
