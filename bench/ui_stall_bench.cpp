// The longest stall of the UI thread while the real screens save and open a large project and
// export a large page, offscreen. A 2-ms timer on the UI thread notes the widest gap between its
// ticks; the same work done the old way (in place on the UI thread) is measured in the same run as
// the baseline. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/ui_stall_bench [PROJECT_MB [EXPORT_DPI [PAPER]]]
// Defaults: 200 MB, 600 DPI, A0. An EXPORT_DPI of 0 skips the export. With TILORA_STALL_TRACE set,
// every event the UI thread takes longer than that many milliseconds to handle is printed with
// its receiver, its type and the CPU time the thread spent on it (wall time well above the CPU
// time means the thread waited for a core, not that it worked).

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>

#include "models/collage_model.h"
#include "platform/file_io_service.h"
#include "project/project_file_service.h"
#include "screens/collage_editor_screen.h"
#include "screens/new_project_screen.h"
#include "widgets/controls/navigator.h"
#include "widgets/editor/collage_canvas.h"
#include "widgets/editor/export_dialog.h"
#include "widgets/editor/photo_image_cache.h"

using namespace tilora;

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times each event handled on the UI thread; the outermost ones over the threshold are printed.
class TracingApplication : public QApplication {
  public:
    TracingApplication(int& argc, char** argv) : QApplication(argc, argv) {
        if (const char* limit = std::getenv("TILORA_STALL_TRACE"))
            threshold_ = std::atof(limit);
    }
    bool notify(QObject* receiver, QEvent* event) override {
        if (threshold_ <= 0 || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        const double took = static_cast<double>(wall.nsecsElapsed()) / 1e6;
        --depth_;
        if (took > threshold_)
            std::printf("  [trace] %7.1f ms wall %7.1f ms cpu  event %d to %s \"%s\"\n", took,
                        threadCpuMs() - cpu, type, receiver->metaObject()->className(),
                        qPrintable(receiver->objectName()));
        return result;
    }

  private:
    double threshold_ = 0;
    int depth_ = 0;
};

// Answers every dialog with a file in the scratch folder; the open dialog hands over its bytes.
class ScratchDialogs : public FileDialogs {
  public:
    explicit ScratchDialogs(QString folder) : folder_(std::move(folder)) {}
    void getSavePath(const QStringList& extensions, const QString&,
                     std::function<void(std::optional<QString>)> done) override {
        done(folder_ + "/out." + extensions.value(0, "bin"));
    }
    void openFiles(const QStringList&, bool,
                   std::function<void(std::vector<PickedFile>)> done) override {
        done({PickedFile{"project.tilora", openPath, std::nullopt}});
    }
    QString openPath;

  private:
    QString folder_;
};

// What the scheduler says about the UI thread: time on a core, and time it was ready to run but
// waited for a core (the machine is shared; on a busy one that wait dominates every gap).
struct ThreadTimes {
    double cpuMs = 0;
    double queuedMs = 0;
    static ThreadTimes now() {
        ThreadTimes t;
        if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long cpu = 0, queued = 0;
            if (std::fscanf(f, "%llu %llu", &cpu, &queued) == 2) {
                t.cpuMs = static_cast<double>(cpu) / 1e6;
                t.queuedMs = static_cast<double>(queued) / 1e6;
            }
            std::fclose(f);
        }
        return t;
    }
};

// Longest gap between ticks of a 2-ms timer while work runs until finished() says so. Each gap
// is split into the UI thread's own work (cpu), its wait for a core (queued) and the rest
// (blocked: sleeping on a lock, a semaphore or I/O). "Without the queue" is the longest gap less
// its wait for a core: what the gap would have been had a core been free, the figure that
// matters on an idle machine.
class StallMeter {
  public:
    struct Gap {
        double wallMs = 0;
        double cpuMs = 0;
        double queuedMs = 0;
        double endsAt = 0;  // CLOCK_MONOTONIC seconds, to find the gap in a profiler's record
        double blockedMs() const { return std::max(0.0, wallMs - cpuMs - queuedMs); }
    };

    double measure(const std::function<void(std::function<void()> finished)>& start) {
        QTimer timer;
        timer.setInterval(2);
        QElapsedTimer clock;
        qint64 last = 0;
        ThreadTimes lastTimes;
        worst_ = Gap{};
        worstUnqueued_ = Gap{};
        const auto note = [&] {
            const qint64 now = clock.nsecsElapsed();
            const ThreadTimes times = ThreadTimes::now();
            timespec mono{};
            clock_gettime(CLOCK_MONOTONIC, &mono);
            Gap gap{static_cast<double>(now - last) / 1e6, times.cpuMs - lastTimes.cpuMs,
                    times.queuedMs - lastTimes.queuedMs,
                    static_cast<double>(mono.tv_sec) + static_cast<double>(mono.tv_nsec) / 1e9};
            if (gap.wallMs > worst_.wallMs)
                worst_ = gap;
            if (gap.wallMs - gap.queuedMs > worstUnqueued_.wallMs - worstUnqueued_.queuedMs)
                worstUnqueued_ = gap;
            last = now;
            lastTimes = times;
        };
        QObject::connect(&timer, &QTimer::timeout, note);
        bool done = false;
        clock.start();
        lastTimes = ThreadTimes::now();
        timer.start();
        // Started from the loop, so the timer is already ticking.
        QTimer::singleShot(0, [&] { start([&] { done = true; }); });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        note();
        total_ = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        return worst_.wallMs;
    }
    double total() const { return total_; }
    const Gap& worst() const { return worst_; }
    double worstWithoutQueue() const { return worstUnqueued_.wallMs - worstUnqueued_.queuedMs; }
    const Gap& worstUnqueued() const { return worstUnqueued_; }

  private:
    double total_ = 0;
    Gap worst_;
    Gap worstUnqueued_;
};

double loadAverage() {
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

// Photos of noise (JPEG bytes barely compress either), shown in a row of tiles.
std::shared_ptr<CollageModel> bigProject(std::size_t megabytes, const PaperFormat& paper) {
    auto model = std::make_shared<CollageModel>(paper);
    const int count = 12;
    const std::size_t each = megabytes * 1024 * 1024 / count;
    std::mt19937 random(7);
    ProjectData data{paper, nullptr, {}, BorderClassRegistry::withDefault(), 300};
    std::vector<LayoutNodePtr> tiles;
    for (int i = 0; i < count; ++i) {
        auto photo = std::make_shared<CollagePhoto>();
        photo->id = "p" + std::to_string(i);
        photo->extension = "jpg";
        Bytes bytes(each);
        for (std::size_t k = 0; k + 4 <= each; k += 4) {
            const std::uint32_t v = random();
            std::memcpy(bytes.data() + k, &v, 4);
        }
        photo->bytes = std::move(bytes);
        photo->pixelWidth = 6000;
        photo->pixelHeight = 4000;
        data.photos.push_back(photo);
        tiles.push_back(std::make_shared<TileNode>("t" + std::to_string(i), photo));
    }
    data.layout =
        std::make_shared<LinearNode>(Axis::horizontal, tiles, std::vector<double>(count, 1.0),
                                     std::vector<std::string>(count - 1, "default"));
    model->applyProjectData(std::move(data));
    return model;
}

void report(const char* what, const StallMeter& meter, double baseline) {
    const auto& w = meter.worst();
    const auto& u = meter.worstUnqueued();
    std::printf("%-34s longest stall %8.1f ms  (whole %8.1f ms)  in place %8.1f ms  ratio %.3f\n",
                what, w.wallMs, meter.total(), baseline, baseline > 0 ? w.wallMs / baseline : 0.0);
    std::printf("%-34s   that gap: cpu %.1f, waiting for a core %.1f, blocked %.1f ms\n", "",
                w.cpuMs, w.queuedMs, w.blockedMs());
    std::printf(
        "%-34s   longest without the wait for a core %.1f ms (cpu %.1f, blocked %.1f); "
        "load %.2f\n",
        "", meter.worstWithoutQueue(), u.cpuMs, u.blockedMs(), loadAverage());
    // With TILORA_STALL_TRACE set: where the gaps end, for `perf record -k mono` and `perf script`.
    if (std::getenv("TILORA_STALL_TRACE"))
        std::printf(
            "%-34s   gaps end at monotonic %.6f s (longest) and %.6f s (without the wait)\n", "",
            w.endsAt, u.endsAt);
}

}  // namespace

int main(int argc, char** argv) {
    TracingApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const double dpi = argc > 2 ? std::atof(argv[2]) : 600;
    const std::string paperName = argc > 3 ? argv[3] : "A0";
    PaperFormat paper = PaperFormatRegistry::predefined()[0];
    for (const auto& f : PaperFormatRegistry::predefined()) {
        if (f.name == paperName)
            paper = f;
    }

    QTemporaryDir scratch;
    ScratchDialogs dialogs(scratch.path());
    FileDialogs::setInstance(&dialogs);
    auto model = bigProject(megabytes, paper);
    std::printf("project: %zu MB of photos, %s\n", megabytes, paper.name.c_str());

    Navigator navigator;
    navigator.resize(1280, 800);
    auto* home = new NewProjectScreen;
    navigator.push(home);
    auto* editor = new CollageEditorScreen(model);
    navigator.push(editor);
    navigator.show();
    QCoreApplication::processEvents();

    StallMeter meter;
    // For reference: what showing an editor for this project costs the UI thread by itself
    // (building the page, asking for the photos); opening ends with the same.
    meter.measure([&](std::function<void()> finished) {
        auto* second = new CollageEditorScreen(model);
        navigator.push(second);
        QTimer::singleShot(300, [&, second, finished] {
            navigator.pop(second);
            finished();
        });
    });
    report("show an editor (reference)", meter, 0);
    // Before: packing and writing in place on the UI thread.
    const double saveBefore = meter.measure([&](std::function<void()> finished) {
        const Bytes bytes = ProjectFileService().serialize(*model);
        QFile file(scratch.path() + "/inplace.tilora");
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        finished();
    });
    meter.measure(
        [&](std::function<void()> finished) { editor->_save(false, [=](bool) { finished(); }); });
    report("save (editor)", meter, saveBefore);

    const QString saved = scratch.path() + "/out.tilora";
    dialogs.openPath = saved;
    const double openBefore = meter.measure([&](std::function<void()> finished) {
        QFile file(saved);
        file.open(QIODevice::ReadOnly);
        const QByteArray data = file.readAll();
        ProjectFileService().deserialize(Bytes(data.begin(), data.end()));
        finished();
    });
    navigator.pop(editor);
    QCoreApplication::processEvents();
    meter.measure([&](std::function<void()> finished) {
        home->_openProject();
        auto* check = new QTimer;
        QObject::connect(check, &QTimer::timeout, [&, check, finished] {
            if (navigator.top() != home) {
                check->deleteLater();
                finished();
            }
        });
        check->start(5);
    });
    report("open (new project screen)", meter, openBefore);

    if (dpi > 0) {
        // The export needs photos that decode: twelve real JPEGs of 6 MP.
        auto* opened = qobject_cast<CollageEditorScreen*>(navigator.top());
        auto page = opened->model();
        {
            QImage image(3000, 2000, QImage::Format_RGB32);
            QPainter painter(&image);
            QLinearGradient g(0, 0, 3000, 2000);
            g.setColorAt(0, QColor(200, 120, 40));
            g.setColorAt(1, QColor(20, 90, 160));
            painter.fillRect(image.rect(), g);
            painter.end();
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 90);
            ProjectData data{
                page->format(), page->layout()->deepCopy(), {}, page->borderClasses().clone(), 300};
            for (const auto& tile : data.layout->tiles()) {
                auto photo = std::make_shared<CollagePhoto>();
                photo->id = tile->id + "j";
                photo->extension = "jpg";
                photo->bytes = Bytes(jpeg.begin(), jpeg.end());
                photo->pixelWidth = 3000;
                photo->pixelHeight = 2000;
                tile->photo = photo;
                data.photos.push_back(photo);
            }
            page->applyProjectData(std::move(data));
        }
        // Twice: first at once, while the editor still decodes the page's new photos for the
        // screen (their tiles repaint during the export), then with those pictures settled.
        for (const bool settled : {false, true}) {
            if (settled) {
                opened->canvas()->imageCache()->waitForPending();
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
            }
            QFile::remove(scratch.path() + "/out.png");
            auto* dialog = ExportDialog::show(opened, page);
            auto* dpiBox = dialog->findChild<QComboBox*>("exportDpi");
            const int index = dpiBox->findData(dpi);
            if (index >= 0) {
                dpiBox->setCurrentIndex(index);
                emit dpiBox->activated(index);
            }
            std::printf("export: PNG at %.0f DPI\n", dialog->dpi());
            QPointer<ExportDialog> watched(dialog);
            meter.measure([&](std::function<void()> finished) {
                dialog->findChild<QAbstractButton*>("exportButton")->click();
                auto* check = new QTimer;
                // Done once the dialog is no longer busy: closed after saving, or back with an
                // error.
                QObject::connect(check, &QTimer::timeout, [&, check, finished] {
                    if (!watched || watched->isClosed() || !watched->isBusy()) {
                        check->deleteLater();
                        finished();
                    }
                });
                check->start(5);
            });
            std::printf("export written: %s (%lld bytes)\n",
                        QFile::exists(scratch.path() + "/out.png") ? "yes" : "no",
                        static_cast<long long>(QFileInfo(scratch.path() + "/out.png").size()));
            report(settled ? "export (dialog, pictures settled)"
                           : "export (dialog, while the editor decodes)",
                   meter, 0);
        }
    }
    FileDialogs::setInstance(nullptr);
    return 0;
}
