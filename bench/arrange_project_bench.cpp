// "Arrange" on a large project: the fitted layout of all the photos of a project file, on its
// page at its target resolution, timed alone (the project is read by position; the photos' bytes
// are not touched). Run by hand:
//   build/bench/arrange_project_bench PROJECT.tilora [RUNS]
// Prints the photo count and the shortest and longest of RUNS layouts (default 3).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "layout/fit_layout_generator.h"
#include "project/project_file_service.h"
#include "project/read_only_file.h"

int main(int argc, char** argv) {
    using namespace tilora;
    if (argc < 2) {
        std::fprintf(stderr, "usage: arrange_project_bench PROJECT.tilora [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const ProjectData data = ProjectFileService().deserialize(ReadOnlyFile::open(argv[1]));
    const FitLayoutGenerator::Page page =
        FitLayoutGenerator::pageOf(data.format, data.borderClasses);
    double fastest = 1e9;
    double slowest = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const LayoutNodePtr layout =
            FitLayoutGenerator::generate(data.photos, page, data.targetPrintDpi, 7 + run);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!layout)
            return 1;
        fastest = std::min(fastest, seconds);
        slowest = std::max(slowest, seconds);
    }
    std::printf("arrange_project_bench: %zu photos, fit layout %.2f s (slowest of %d: %.2f s)\n",
                data.photos.size(), fastest, runs, slowest);
    return 0;
}
