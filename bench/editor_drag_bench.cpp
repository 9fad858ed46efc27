// One divider-drag update of the editor — moveDivider plus a synchronous repaint of the whole
// page at 1280 x 720 — with 30 tiles showing 24-MP photos against the same layout with 30 empty
// tiles. Run offscreen: QT_QPA_PLATFORM=offscreen ./bench_editor_drag [updates]
#include <cstdio>
#include <cstdlib>

#include "editor_page.h"

using namespace tilora;
using namespace tilora::bench;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int updates = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

    std::printf("encoding 24-MP photos...\n");
    std::vector<Bytes> sources;
    for (int i = 0; i < 3; ++i)
        sources.push_back(photoJpeg(6000, 4000, i));

    PaperFormat format = PaperFormatRegistry::predefined()[3];  // A3
    format = format.withOrientation(PageOrientation::landscape);
    auto withPhotos = photoCollage(format, 30, sources);
    auto empty = std::make_shared<CollageModel>(format);
    LayoutNodePtr blankTree = withPhotos->layout()->deepCopy();
    for (const auto& tile : blankTree->tiles())
        tile->photo = nullptr;
    empty->applyProjectData(
        ProjectData{format, blankTree, {}, BorderClassRegistry::withDefault(), 300});

    Page photos(withPhotos);
    Page blank(empty);
    std::printf("decoding at shown size...\n");
    photos.settle();
    blank.settle();

    // A drag as the mouse reports it: about 2 px per update, first one way and then back, so
    // tiles keep growing and shrinking. The cases are interleaved so both see the same load.
    std::vector<double> photoTimes, emptyTimes;
    for (int i = 0; i < updates; ++i) {
        const double delta = (i < updates / 2 ? 1 : -1) * 0.002;
        photoTimes.push_back(photos.update(delta));
        emptyTimes.push_back(blank.update(delta));
    }
    const double p = median(photoTimes);
    const double e = median(emptyTimes);
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return sum / double(v.size());
    };
    std::printf("divider-drag update, whole page repainted (%d updates each, median):\n", updates);
    std::printf("  30 tiles with 24-MP photos: %.3f ms\n", p);
    std::printf("  30 empty tiles:             %.3f ms\n", e);
    std::printf("  ratio photo / empty:        %.2f (goal <= 1.20)\n", p / e);
    std::printf("  mean: %.3f ms vs %.3f ms, ratio %.2f\n", mean(photoTimes), mean(emptyTimes),
                mean(photoTimes) / mean(emptyTimes));
    return 0;
}
