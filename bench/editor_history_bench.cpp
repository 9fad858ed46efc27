// What the edit history and the change flags cost, on a 30-tile A3 page of 24-MP photos:
//  1. selecting a tile against a change that lays the page out again (a divider moved), each
//     with the repaint that follows it, at 1280 x 720;
//  2. the heap taken by 1000 undoable steps of every kind, beyond the document itself.
// Run offscreen: QT_QPA_PLATFORM=offscreen ./bench_editor_history [rounds]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "editor_page.h"

using namespace tilora;
using namespace tilora::bench;

namespace {

std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// One of each kind of step in turn, on tiles and gaps that stay on the page.
void oneStep(CollageModel& model, int i) {
    const auto root = std::static_pointer_cast<LinearNode>(model.layout());
    const auto tiles = model.layout()->tiles();
    const auto tile = tiles[std::size_t(i) % tiles.size()];
    switch (i % 8) {
        case 0:
            model.moveDivider(root, 0, (i % 16 < 8 ? 1 : -1) * 0.01);
            model.sealStep();
            break;
        case 1:
            model.swapPhotos(tile, tiles[(std::size_t(i) + 7) % tiles.size()]);
            break;
        case 2:
            model.setPhotoAlignment(tile, {double(i % 10) / 10, 0.5});
            break;
        case 3:
            model.insertTile(tile, TileEdge::right);
            break;
        case 4: {
            // Takes away a tile the previous step added (an empty one), keeping the page size.
            for (const auto& t : tiles) {
                if (!t->photo) {
                    model.removeTile(t);
                    break;
                }
            }
            break;
        }
        case 5:
            model.updateBorderClass("default", std::nullopt, 2.0 + (i % 5));
            model.sealStep();
            break;
        case 6:
            model.setTargetPrintDpi(i % 16 < 8 ? 150 : 600);
            break;
        case 7:
            model.fillTile(tile, model.photos()[std::size_t(i) % model.photos().size()]);
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

    std::printf("encoding 24-MP photos...\n");
    std::vector<Bytes> sources;
    for (int i = 0; i < 3; ++i)
        sources.push_back(photoJpeg(6000, 4000, i));
    const PaperFormat format =
        PaperFormatRegistry::predefined()[3].withOrientation(PageOrientation::landscape);

    // --- 1. selection against relayout ---
    {
        Page page(photoCollage(format, 30, sources));
        page.settle();
        const auto tiles = page.model->layout()->tiles();
        const auto root = std::static_pointer_cast<LinearNode>(page.model->layout());
        std::vector<double> select, relayout, divider, idle, notifyOnly;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            QCoreApplication::processEvents();
            idle.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            page.model->selectTile(tiles[std::size_t(i) % tiles.size()]);
            notifyOnly.push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            select.push_back(double(timer.nsecsElapsed()) / 1e6);

            // The frame's width moves every tile: the whole page is laid out and painted again.
            timer.restart();
            page.model->updateBorderClass("default", std::nullopt, i % 2 ? 3.0 : 3.1);
            page.model->sealStep();
            QCoreApplication::processEvents();
            relayout.push_back(double(timer.nsecsElapsed()) / 1e6);

            timer.restart();
            page.model->moveDivider(root, 0, (i % 2 ? 1 : -1) * 0.002);
            page.model->sealStep();
            QCoreApplication::processEvents();
            divider.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        const double s = median(select), r = median(relayout);
        std::printf("30 photo tiles, change plus the repaint it causes (%d each, median):\n",
                    rounds);
        std::printf("  nothing (event loop):   %.3f ms\n", median(idle));
        std::printf("  select a tile:          %.3f ms (notification alone %.3f ms)\n", s,
                    median(notifyOnly));
        std::printf("  relayout (frame width):  %.3f ms\n", r);
        std::printf("  move the root's first gap: %.3f ms\n", median(divider));
        std::printf("  ratio select / relayout: %.2f (goal <= 0.20)\n", s / r);
    }

    // --- 2. memory of 1000 steps ---
    {
        auto model = photoCollage(format, 30, sources);
        const std::size_t document = heapInUse();
        for (int i = 0; model->history().size() < 1000 && i < 100000; ++i)
            oneStep(*model, i);
        const std::size_t withHistory = heapInUse();
        std::printf("1000 steps of every kind on the same page: %zu in the history\n",
                    model->history().size());
        std::printf("  heap beyond the document: %.2f MB (goal < 5 MB; photo bytes %.1f MB)\n",
                    double(withHistory - std::min(withHistory, document)) / 1e6,
                    double(sources[0].size() + sources[1].size() + sources[2].size()) / 1e6);
    }
    return 0;
}
