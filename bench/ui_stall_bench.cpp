// The longest stall of the UI thread while the real screens save and open a large project and
// export a large page, offscreen. A 2-ms timer on the UI thread notes the widest gap between its
// ticks; the same work done the old way (in place on the UI thread) is measured in the same run as
// the baseline. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/ui_stall_bench [PROJECT_MB [EXPORT_DPI [PAPER]]]
// Defaults: 200 MB, 600 DPI, A0. An EXPORT_DPI of 0 skips the export.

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
#include <functional>
#include <random>

#include "models/collage_model.h"
#include "screens/collage_editor_screen.h"
#include "screens/new_project_screen.h"
#include "services/file_io_service.h"
#include "services/project_file_service.h"
#include "widgets/export_dialog.h"
#include "widgets/navigator.h"

using namespace tilora;

namespace {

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

// Longest gap between ticks of a 2-ms timer while work runs until finished() says so.
class StallMeter {
  public:
    double measure(const std::function<void(std::function<void()> finished)>& start) {
        QTimer timer;
        timer.setInterval(2);
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worst = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        bool done = false;
        clock.start();
        timer.start();
        // Started from the loop, so the timer is already ticking.
        QTimer::singleShot(0, [&] { start([&] { done = true; }); });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        worst = std::max(worst, clock.nsecsElapsed() - last);
        total_ = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        return static_cast<double>(worst) / 1e6;
    }
    double total() const { return total_; }

  private:
    double total_ = 0;
};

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

void report(const char* what, double stall, double total, double baseline) {
    std::printf("%-34s longest stall %8.1f ms  (whole %8.1f ms)  in place %8.1f ms  ratio %.3f\n",
                what, stall, total, baseline, baseline > 0 ? stall / baseline : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
    const double show = meter.measure([&](std::function<void()> finished) {
        auto* second = new CollageEditorScreen(model);
        navigator.push(second);
        QTimer::singleShot(300, [&, second, finished] {
            navigator.pop(second);
            finished();
        });
    });
    report("show an editor (reference)", show, meter.total(), 0);
    // Before: packing and writing in place on the UI thread.
    const double saveBefore = meter.measure([&](std::function<void()> finished) {
        const Bytes bytes = ProjectFileService().serialize(*model);
        QFile file(scratch.path() + "/inplace.tilora");
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        finished();
    });
    const double save = meter.measure(
        [&](std::function<void()> finished) { editor->_save(false, [=](bool) { finished(); }); });
    report("save (editor)", save, meter.total(), saveBefore);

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
    const double open = meter.measure([&](std::function<void()> finished) {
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
    report("open (new project screen)", open, meter.total(), openBefore);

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
        auto* dialog = ExportDialog::show(opened, page);
        auto* dpiBox = dialog->findChild<QComboBox*>("exportDpi");
        const int index = dpiBox->findData(dpi);
        if (index >= 0) {
            dpiBox->setCurrentIndex(index);
            emit dpiBox->activated(index);
        }
        std::printf("export: PNG at %.0f DPI\n", dialog->dpi());
        QPointer<ExportDialog> watched(dialog);
        const double exported = meter.measure([&](std::function<void()> finished) {
            dialog->findChild<QAbstractButton*>("exportButton")->click();
            auto* check = new QTimer;
            // Done once the dialog is no longer busy: closed after saving, or back with an error.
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
        report("export (dialog)", exported, meter.total(), 0);
    }
    FileDialogs::setInstance(nullptr);
    return 0;
}
