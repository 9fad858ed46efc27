// Writes a small seed corpus of valid project files for the fuzzer.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "models/collage_model.h"
#include "project/project_file_service.h"
#include "project/zip_writer.h"

using namespace tilora;

namespace {

// An ofstream creates the file but no directory, so dir has to exist already. Binary mode keeps
// the archive's bytes as they are.
void save(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The bytes are a repeating pattern and no real picture: byte 36 is 252 and byte 37 wraps from 259
// to 3. The 640 x 480 is therefore only stated, never measured from them.
PhotoPtr photo(const std::string& id, const std::string& ext, std::size_t size) {
    auto p = std::make_shared<CollagePhoto>();
    p->id = id;
    p->extension = ext;
    for (std::size_t i = 0; i < size; ++i)
        p->bytes.push_back(static_cast<std::uint8_t>(i * 7));
    p->pixelWidth = 640;
    p->pixelHeight = 480;
    p->alignment = {0.25, 0.75};
    return p;
}

// The photo entry holds just the first four bytes of a PNG signature. Its name has to match the
// "file" value in the JSON that main passes in.
Bytes archive(const std::string& json) {
    ZipWriter zip(std::time(nullptr));
    zip.add("project.json", reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    const Bytes png = {0x89, 'P', 'N', 'G'};
    zip.add("photos/p1", png.data(), png.size());
    return zip.finish();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    ProjectFileService service;

    // Index 4 needs at least five predefined formats; the list's order decides which one this seed
    // gets.
    CollageModel empty(PaperFormatRegistry::predefined()[4]);
    save(dir, "empty.tilora", service.serialize(empty));

    CollageModel model(
        PaperFormatRegistry::custom(100, 150).withOrientation(PageOrientation::landscape));
    // Photo a is shown by both t1 and t4, so the file covers one photo shared between tiles.
    auto a = photo("p1", "jpg", 40);
    auto b = photo("p2", "png", 10);
    // Each linear node here has one flex per child and one divider class id per gap: two children,
    // two flexes and one id inside; three, three and two outside.
    auto inner =
        std::make_shared<LinearNode>(Axis::vertical,
                                     std::vector<LayoutNodePtr>{std::make_shared<TileNode>("t2", b),
                                                                std::make_shared<TileNode>("t3")},
                                     std::vector<double>{1.0, 2.0}, std::vector<std::string>{"c1"});
    // The dividers refer to "c1", so the class is registered next to the default one before the
    // layout is applied.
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
    save(dir, "photos.tilora", service.serialize(model));

    // Here the layout is a "split" with a ratio and two named halves instead of a list of
    // children. The adjacent raw strings join into one JSON text, and tile b has no photo.
    save(dir, "legacy.tilora",
         archive(
             R"({"format":{"name":"A5","baseWidthMm":148,"baseHeightMm":210},)"
             R"("borderClasses":[],"photos":[{"id":"p1","file":"photos/p1","pixelWidth":1,)"
             R"("pixelHeight":2,"alignmentX":0,"alignmentY":1}],"layout":{"type":"split",)"
             R"("axis":"horizontal","ratio":0.3,"first":{"type":"tile","id":"a","photoId":"p1"},)"
             R"("second":{"type":"tile","id":"b","photoId":null}}})"));
    return 0;
}
