// Saving a large project after a small edit: the work the editor does off the UI thread when a
// project opened from its file is saved after one divider moved. Photos still in the opened file
// are copied as stored there; for comparison in the same run, the same save with every photo
// read, inflated and deflated again (what saving did before photos were copied). Run by hand:
//   build/bench/save_bench PROJECT.tilora [FOLDER]
// Writes FOLDER/saved.tilora (default: the project's folder) and prints seconds and the growth of
// the peak resident memory for each way.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "models/collage_model.h"
#include "platform/file_io_service.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"

namespace {

using namespace tilora;
using Clock = std::chrono::steady_clock;

double peakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// As the editor's save does on the pool: the archive written into the file as it is packed.
void saveTo(const std::string& path, const CollageModel& model) {
    const ProjectFileService service;
    const ProjectFileService::Prepared prepared = service.prepare(model);
    FileIoService::writeStreamed(QString::fromStdString(path), [&](const FileIoService::Sink& out) {
        service.pack(prepared, out);
    });
}

void report(const char* what, const std::function<void()>& work) {
    const double before = peakMb();
    const auto start = Clock::now();
    work();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  %-38s %7.2f s  peak +%5.0f MB\n", what, seconds, peakMb() - before);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: save_bench PROJECT.tilora [FOLDER]\n");
        return 2;
    }
    const std::filesystem::path project = argv[1];
    const std::filesystem::path folder = argc > 2 ? argv[2] : project.parent_path();
    const std::string saved = (folder / "saved.tilora").string();

    ProjectData data = ProjectFileService().deserialize(ReadOnlyFile::open(project.string()));
    CollageModel model(data.format);
    model.applyProjectData(data);
    auto root = std::dynamic_pointer_cast<LinearNode>(model.layout());
    if (root && root->children.size() > 1)
        model.moveDivider(root, 0, 0.01);
    std::printf("save_bench: %zu photos, %.0f MB in %s\n", model.photos().size(),
                double(std::filesystem::file_size(project)) / 1e6, project.c_str());

    report("copying the photos as stored", [&] { saveTo(saved, model); });

    // The same photos read on demand without their origin: the writer cannot copy them.
    ProjectData again = ProjectFileService().deserialize(ReadOnlyFile::open(project.string()));
    for (const PhotoPtr& photo : again.photos) {
        const PhotoBytes stored = photo->bytes;
        photo->bytes =
            PhotoBytes::onDemand(stored.size(), [stored] { return stored.detached().toVector(); });
    }
    CollageModel redeflated(again.format);
    redeflated.applyProjectData(again);
    report("inflating and deflating every photo", [&] { saveTo(saved, redeflated); });
    std::filesystem::remove(saved);
    return 0;
}
