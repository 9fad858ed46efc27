// Opening a project file: the ZIP container, project.json and the layout tree. Any input must end
// in the opened document or in an exception with a message, never in a crash, a hang or runaway
// memory; and whatever opens must save and open again as the same document. Entries' CRCs are
// set to match their content first, so mutated documents get past the check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fuzz_target.h"
#include "models/collage_model.h"
#include "project/project_file_service.h"
#include "project/zip_writer.h"
#include "seed_archive.h"
#include "zip_crcs.h"

using namespace tilora;

namespace {

// The length in front keeps neighbouring strings apart whatever they contain: "ab" becomes "2:ab
// ", so a space or newline inside a name cannot pass for a field boundary.
void text(std::ostringstream& out, const std::string& s) {
    out << s.size() << ':' << s << ' ';
}

// Everything of a document that a save keeps, in one comparable text: the photos that tiles
// show (a save stores only those), every double exactly.
std::string describe(const ProjectData& data) {
    std::ostringstream out;
    out << std::hexfloat;
    text(out, data.format.name);
    out << data.format.baseWidthMm << ' ' << data.format.baseHeightMm << ' '
        << static_cast<int>(data.format.orientation) << ' ' << data.targetPrintDpi << '\n';
    // Classes are written in registry order, so a save that reordered them would count as a change
    // too.
    for (const auto& c : data.borderClasses.classes) {
        text(out, c->id);
        text(out, c->name);
        out << c->width << ' ' << c->color << ' ' << c->deletable << '\n';
    }
    // The tree is walked with an explicit stack, so a deeply nested layout from a mutated file
    // cannot exhaust the call stack here. Writing each node's depth in preorder fixes the shape of
    // the tree in the text.
    std::vector<std::pair<const LayoutNode*, int>> pending{{data.layout.get(), 0}};
    std::unordered_set<const CollagePhoto*> photos;
    while (!pending.empty()) {
        // The pair is copied out, not referenced, because pop_back destroys the element.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        out << depth << ' ';
        if (node->isTile()) {
            const auto& tile = static_cast<const TileNode&>(*node);
            text(out, tile.id);
            // A tile without a photo writes its id alone.
            if (const CollagePhoto* p = tile.photo.get()) {
                text(out, p->id);
                // A photo's content is written the first time its object is met, and later tiles
                // add only its id. Since the set holds pointers, two equal but separate photo
                // objects are both written in full, so the comparison also notices when sharing
                // between tiles is lost or gained.
                if (photos.insert(p).second) {
                    text(out, p->extension);
                    out << p->pixelWidth << ' ' << p->pixelHeight << ' ' << p->alignment.x << ' '
                        << p->alignment.y << ' ';
                    text(out, std::string(p->bytes.begin(), p->bytes.end()));
                }
            }
        } else {
            const auto& linear = static_cast<const LinearNode&>(*node);
            out << static_cast<int>(linear.axis) << ' ';
            for (double f : linear.flexes)
                out << f << ' ';
            for (const auto& id : linear.dividerClassIds)
                text(out, id);
            // The stack gives back the last node pushed, so children go on in reverse and come off
            // first to last.
            for (auto it = linear.children.rbegin(); it != linear.children.rend(); ++it)
                pending.emplace_back(it->get(), depth + 1);
        }
        out << '\n';
    }
    return out.str();
}

// At most 4000 bytes of the detail are printed, as a described document contains whole photos. The
// abort is what makes libFuzzer keep the input as a crash.
[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%.4000s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

// An exception on the first opening is an accepted outcome; once a document has opened, a failure
// to save or reopen it is a finding. Only types derived from std::exception are caught, so
// anything else thrown ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes(data, data + size);
    // The repair has to come before deserialize, which would otherwise turn down most mutated
    // entries at the CRC check.
    fuzz::repairCrcs(bytes);
    fuzz::keepRepaired(bytes);
    ProjectData opened;
    try {
        opened = ProjectFileService().deserialize(bytes);
    } catch (const std::exception& e) {
        // Refused, with a message the user can read.
        if (e.what() == nullptr || e.what()[0] == '\0')
            fail("refused without a message", "");
        return 0;
    }
    // Described before the model takes the data: after the std::move below, opened no longer holds
    // the document. The model's constructor reads opened.format before that move for the same
    // reason.
    const std::string before = describe(opened);
    CollageModel model(opened.format);
    model.applyProjectData(std::move(opened));
    std::string after;
    try {
        // The whole round trip stands in one try block, so an exception from either the save or
        // the second opening reaches the fail below.
        after = describe(ProjectFileService().deserialize(ProjectFileService().serialize(model)));
    } catch (const std::exception& e) {
        fail("a document that opened does not save and open again:", e.what());
    }
    // Comparing text compares the doubles by their exact printed form, so 0 turning into -0 counts
    // as a change.
    if (after != before)
        fail("a document changed by saving it and opening it again; before:",
             before + "\nafter:\n" + after);
    return 0;
}

namespace tilora::fuzz {

namespace {

// The bytes count up in steps of seven modulo 256 and are no picture. Ten bytes end at 63; forty
// pass 255 and end at 17.
PhotoPtr photo(const std::string& id, const std::string& ext, std::size_t size) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->extension = ext;
    Bytes bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7));
    p->bytes = std::move(bytes);
    p->pixelWidth = 640;
    p->pixelHeight = 480;
    p->alignment = {0.25, 0.75};
    return p;
}

// The deflated flag applies to project.json alone; the four photo bytes are stored in every case.
Bytes archive(const std::string& json, const SeedArchiveOptions& options = {},
              bool deflated = false) {
    return seedArchive({{"project.json", Bytes(json.begin(), json.end()), deflated},
                        {"photos/p1", {0x89, 'P', 'N', 'G'}, false}},
                       options);
}

}  // namespace

void writeSeeds(const std::string& dir) {
    ProjectFileService service;

    // Needs at least five predefined formats, since the fifth is taken.
    CollageModel empty(PaperFormatRegistry::predefined()[4]);
    saveSeed(dir, "empty.tilora", service.serialize(empty));

    CollageModel model(
        PaperFormatRegistry::custom(100, 150).withOrientation(PageOrientation::landscape));
    // Tiles t1 and t4 share photo a, which exercises the branch of describe that writes only an
    // id.
    auto a = photo("p1", "jpg", 40);
    auto b = photo("p2", "png", 10);
    // Two children go with two flexes and one divider class id, one for the gap between them; tile
    // t3 stays without a photo.
    auto inner =
        std::make_shared<LinearNode>(Axis::vertical,
                                     std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t2", b),
                                                                std::make_shared<TileNode>("t3")},
                                     std::vector<double>{1.0, 2.0}, std::vector<std::string>{"c1"});
    // The class "c1" must be in the registry because both linear nodes name it for a divider.
    BorderClassRegistry classes = BorderClassRegistry::withDefault();
    classes.classes.push_back(
        std::make_shared<BorderClass>(BorderClass{"c1", "Thin", 1.5, 0x80FF0000, true}));
    model.applyProjectData(ProjectData{
        model.format(),
        std::make_shared<LinearNode>(
            Axis::horizontal,
            std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t1", a), inner,
                                       std::make_shared<TileNode>("t4", a)},
            std::vector<double>{1.0, 1.5, 0.5}, std::vector<std::string>{"default", "c1"}),
        {a, b},
        std::move(classes),
        600});
    saveSeed(dir, "photos.tilora", service.serialize(model));

    // The two-way splits of the first files, a schema version, and colours of six digits.
    const std::string legacy =
        R"({"schemaVersion":1,"format":{"name":"A5","baseWidthMm":148,"baseHeightMm":210},)"
        R"("borderClasses":[{"id":"default","name":"Rand","width":2,"color":"#FFFFFF",)"
        R"("deletable":false}],"photos":[{"id":"p1","file":"photos/p1","pixelWidth":1,)"
        R"("pixelHeight":2.5,"alignmentX":0,"alignmentY":1e0}],"layout":{"type":"split",)"
        R"("axis":"horizontal","ratio":0.3,"borderClassId":null,"first":{"type":"tile",)"
        R"("id":"a","photoId":"p1"},"second":{"type":"tile","id":"b","photoId":null}}})";
    // The default options give plain stored entries; the seeds below put the same JSON into other
    // container forms, so they differ from this one in the archive alone.
    saveSeed(dir, "legacy.tilora", archive(legacy));
    // Archives other tools write: stored with data descriptors, ZIP64 fields and records, a
    // comment.
    saveSeed(dir, "descriptors.tilora", archive(legacy, {false, true, ""}, true));
    // The braces fill zip64, dataDescriptor and comment by position, so reordering the fields of
    // SeedArchiveOptions would change what these seeds cover.
    saveSeed(dir, "zip64.tilora", archive(legacy, {true, false, "made elsewhere"}));
    saveSeed(dir, "zip64-descriptors.tilora", archive(legacy, {true, true, ""}, true));
}

}  // namespace tilora::fuzz
