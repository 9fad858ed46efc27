/*
 * Prints what a project contains as JSON, with figures on how well its photos suit the print. run
 * loads the project, and describe lays the tiles out on the page in millimetres, then rates each
 * tile's photo against the project's own target DPI. It changes nothing in the project, and
 * exceptions from opening or loading it go on to the caller.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "layout/layout_geometry.h"
#include "layout/resolution_advisor.h"
#include "models/collage_model.h"
#include "project/project_file_service.h"
#include "project/project_json.h"
#include "project/read_only_file.h"

namespace tilora::cli {
namespace {

// The page size in millimetres is read once and used both for the output and for the layout, so
// the tile rectangles share its unit.
Json describe(const ProjectData& data) {
    const double widthMm = data.format.widthMm();
    const double heightMm = data.format.heightMm();
    Json out;
    out["format"] = projectjson::toJson(data.format);
    out["widthMm"] = widthMm;
    out["heightMm"] = heightMm;
    out["targetPrintDpi"] = data.targetPrintDpi;
    out["borderClasses"] = projectjson::toJson(data.borderClasses);

    Json photos = Json::array();
    for (const auto& photo : data.photos) {
        Json p;
        p["id"] = photo->id;
        p["extension"] = photo->extension;
        p["pixelWidth"] = photo->pixelWidth;
        p["pixelHeight"] = photo->pixelHeight;
        p["alignmentX"] = photo->alignment.x;
        p["alignmentY"] = photo->alignment.y;
        p["zoom"] = photo->zoom;
        // Written as left, top, right, bottom, the same order as rectMm below. A photo without a
        // focus box gets null, so the key is present either way.
        if (photo->focus) {
            const FocusBox& f = *photo->focus;
            p["focusBox"] = Json::array({f.left, f.top, f.right, f.bottom});
        } else {
            p["focusBox"] = nullptr;
        }
        p["croppedByHand"] = photo->croppedByHand;
        p["byteCount"] = photo->bytes.size();
        photos.push_back(std::move(p));
    }
    out["photos"] = std::move(photos);

    Json tiles = Json::array();
    // The rectangles depend on the border classes as well as the page, so both must come from the
    // same project.
    for (const auto& [tile, rect] :
         LayoutGeometry::computeTileRects(data.layout, widthMm, heightMm, data.borderClasses)) {
        Json t;
        t["id"] = tile->id;
        t["photoId"] = tile->photo ? Json(tile->photo->id) : Json(nullptr);
        t["rectMm"] = Json::array({rect.left, rect.top, rect.right, rect.bottom});
        if (tile->photo) {
            // Resolution and crop depend on the tile's size, not on the photo alone: the same
            // photo in a larger tile is spread over more millimetres and gets a lower DPI.
            const double dpi =
                ResolutionAdvisor::achievedDpi(*tile->photo, rect.width(), rect.height());
            t["achievedDpi"] = dpi;
            t["quality"] = toString(ResolutionAdvisor::rate(dpi, data.targetPrintDpi));
            t["cropFraction"] =
                ResolutionAdvisor::cropFraction(*tile->photo, rect.width(), rect.height());
        } else {
            // An empty tile keeps the same keys with null, so a script need not ask whether they
            // exist.
            t["achievedDpi"] = nullptr;
            t["quality"] = nullptr;
            t["cropFraction"] = nullptr;
        }
        tiles.push_back(std::move(t));
    }
    out["tiles"] = std::move(tiles);
    return out;
}

int run(const std::vector<std::string>& args) {
    // The size test guards args[0]. "-" is accepted as a path, other arguments with a leading dash
    // are not.
    if (args.size() != 1 || args[0].empty() || (args[0][0] == '-' && args[0] != "-")) {
        throw UsageError{args.empty() ? "name one project file" : "takes exactly one project file"};
    }
    // Only the document and the entries' headers are read: the photos stay in the file.
    const ProjectData data = ProjectFileService().deserialize(ReadOnlyFile::open(args[0]));
    // The whole text is built before it is written, so an exception in describe leaves stdout
    // empty rather than with half a JSON value.
    std::cout << describe(data).dump(2) << "\n";
    return kOk;
}

const CommandRegistration registration{
    Command{"info", "info FILE.tilora",
            "prints the project as JSON: format, photos and every tile with its print rating and "
            "the share of its photo cropped away",
            &run}};

}  // namespace
}  // namespace tilora::cli
