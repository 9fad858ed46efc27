// Saving a large project after a small edit: the work the editor does off the UI thread when a
// project opened from its file is saved after one divider moved. Photos still in the opened file
// are copied as stored there. A photo is copied without a look at its content only when it was
// read whole (and its CRC checked) since the file was opened and the file is untouched since;
// any other is inflated on the way and its CRC compared. Side by side in the same run:
//   - the file unchanged and every photo read before the save (as the editor reads the photos it
//     draws): copied as they are;
//   - the file unchanged, photos not read yet: each checked while it is copied;
//   - the file touched (a new modification time) after the photos were read: each checked;
//   - every photo read, inflated and deflated again (what saving did before photos were copied).
// The first three are saved ROUNDS times each, in turns, and the fastest counts, so that a
// neighbour's burst on a shared machine does not decide a ratio. Run by hand:
//   build/bench/save_bench PROJECT.tilora [FOLDER] [ROUNDS]
// Writes FOLDER/saved.tilora (default: the project's folder; removed at the end) and prints
// seconds and the growth of the peak resident memory for each way, and each way's time against
// the save of the unchanged file. The project's modification time is set back after the touch.

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

struct Measured {
    double seconds = 0;
    double peakGrowthMb = 0;
    // Of several rounds, the slowest: how much the machine's other work moved the fastest.
    double slowest = 0;
};

Measured measure(const std::function<void()>& work) {
    const double before = peakMb();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), peakMb() - before};
}

void report(const char* what, const Measured& m) {
    std::printf("  %-50s %7.2f s  peak +%5.0f MB", what, m.seconds, m.peakGrowthMb);
    if (m.slowest > m.seconds)
        std::printf("  (slowest %.2f s)", m.slowest);
    std::printf("\n");
}

// The project as the editor holds it right after opening it: a reader of its own, so no photo
// counts as read yet.
ProjectData openProject(const std::filesystem::path& project) {
    return ProjectFileService().deserialize(ReadOnlyFile::open(project.string()));
}

// What the editor holds once one divider moved.
std::unique_ptr<CollageModel> edited(ProjectData data) {
    auto model = std::make_unique<CollageModel>(data.format);
    model->applyProjectData(std::move(data));
    auto root = std::dynamic_pointer_cast<LinearNode>(model->layout());
    if (root && root->children.size() > 1)
        model->moveDivider(root, 0, 0.01);
    return model;
}

// Reads every photo whole, as drawing them does: each one's CRC is checked on the way, which
// lets the next save copy it unread.
void readEveryPhoto(const ProjectData& data) {
    for (const PhotoPtr& photo : data.photos)
        (void)photo->bytes.detached();
}

// The file gets a new modification time, as `touch` or a backup tool gives it; the old one is
// handed back to put it back afterwards.
std::filesystem::file_time_type touch(const std::filesystem::path& project) {
    const auto before = std::filesystem::last_write_time(project);
    std::filesystem::last_write_time(project, before + std::chrono::seconds(1));
    return before;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: save_bench PROJECT.tilora [FOLDER] [ROUNDS]\n");
        return 2;
    }
    const std::filesystem::path project = argv[1];
    const std::filesystem::path folder = argc > 2 ? argv[2] : project.parent_path();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string saved = (folder / "saved.tilora").string();

    {
        const std::unique_ptr<CollageModel> model = edited(openProject(project));
        std::printf("save_bench: %zu photos, %.0f MB in %s, fastest of %d rounds\n",
                    model->photos().size(), double(std::filesystem::file_size(project)) / 1e6,
                    project.c_str(), rounds);
    }

    enum Way { kVerified, kUnread, kTouched, kWays };
    const std::array<const char*, kWays> names = {
        "unchanged file, photos read before: copied as is",
        "unchanged file, photos not read: checked on copy",
        "touched file: every photo checked on copy",
    };
    std::array<Measured, kWays> best{};
    for (int round = 0; round < rounds; ++round) {
        for (int way = 0; way < kWays; ++way) {
            // A reader opened afresh for every save: photos checked by one save count as read
            // for the next, which would make every later save one of unchanged, read photos.
            ProjectData data = openProject(project);
            if (way != kUnread)
                readEveryPhoto(data);
            const std::unique_ptr<CollageModel> model = edited(std::move(data));
            std::optional<std::filesystem::file_time_type> touchedFrom;
            if (way == kTouched)
                touchedFrom = touch(project);
            const Measured m = measure([&] { saveTo(saved, *model); });
            if (touchedFrom)
                std::filesystem::last_write_time(project, *touchedFrom);
            if (round == 0 || m.seconds < best[way].seconds)
                best[way].seconds = m.seconds;
            best[way].slowest = std::max(best[way].slowest, m.seconds);
            // The peak only grows: a way shows its memory when it first runs.
            best[way].peakGrowthMb = std::max(best[way].peakGrowthMb, m.peakGrowthMb);
        }
    }
    for (int way = 0; way < kWays; ++way)
        report(names[way], best[way]);

    // The same photos read on demand without their origin: the writer cannot copy them. Saved
    // once, as it takes many times longer than the others.
    ProjectData again = openProject(project);
    for (const PhotoPtr& photo : again.photos) {
        const PhotoBytes stored = photo->bytes;
        photo->bytes =
            PhotoBytes::onDemand(stored.size(), [stored] { return stored.detached().toVector(); });
    }
    const std::unique_ptr<CollageModel> redeflated = edited(std::move(again));
    const Measured deflated = measure([&] { saveTo(saved, *redeflated); });
    report("inflating and deflating every photo", deflated);
    std::filesystem::remove(saved);

    const double unchanged = best[kVerified].seconds;
    std::printf("  photos not read: %5.2fx the unchanged save\n",
                best[kUnread].seconds / unchanged);
    std::printf("  touched:         %5.2fx the unchanged save\n",
                best[kTouched].seconds / unchanged);
    std::printf("  re-deflated:     %5.2fx the unchanged save\n", deflated.seconds / unchanged);
    return 0;
}
