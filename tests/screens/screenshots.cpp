// Renders the start screens offscreen into PNG files for a look by eye (not a test).
// Usage: tilora_screenshots <output folder>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/tilora_app.h"
#include "models/collage_model.h"
#include "screen_fakes.h"
#include "screens/about_screen.h"
#include "screens/custom_format_dialog.h"
#include "screens/new_project_screen.h"
#include "screens/photo_import_screen.h"
#include "screens/photo_thumb.h"
#include "widgets/controls/snack_bar.h"

using namespace tilora;

namespace {

// Draws at a tenth of the size it records, which keeps encoding quick: index 0 is a 300 x 400
// picture recorded as 3000 x 4000. Every third photo is upright, the others lie across.
PhotoPtr scenicPhoto(int index) {
    const int w = index % 3 == 0 ? 3000 : 4000, h = index % 3 == 0 ? 4000 : 3000;
    QImage image(w / 10, h / 10, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    // Steps of 37 degrees, wrapped at 360, give neighbouring photos different skies: index 1 has
    // hue 37 and index 10 has 370 - 360 = 10.
    sky.setColorAt(0, QColor::fromHsv((index * 37) % 360, 90, 250));
    sky.setColorAt(1, QColor::fromHsv((index * 37 + 40) % 360, 160, 170));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((index * 53 + 120) % 360, 120, 110));
    QPolygon hills;
    hills << QPoint(0, image.height()) << QPoint(0, image.height() * 2 / 3)
          << QPoint(image.width() / 3, image.height() / 2)
          << QPoint(image.width() * 2 / 3, image.height() * 7 / 10)
          << QPoint(image.width(), image.height() / 2) << QPoint(image.width(), image.height());
    p.drawPolygon(hills);
    p.setBrush(QColor(255, 240, 200));
    p.drawEllipse(QPoint(image.width() * 3 / 4, image.height() / 4), 18, 18);
    // The painter must let go of the image before it is encoded.
    p.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    auto photo = std::make_shared<CollagePhoto>();
    photo->id = "p" + std::to_string(index);
    photo->bytes = Bytes(data.begin(), data.end());
    photo->extension = "jpg";
    photo->pixelWidth = w;
    photo->pixelHeight = h;
    return photo;
}

// Handles waiting events first, so that pending layout and text changes are in the picture. The
// folder must exist already, as saving does not create it.
void save(QWidget* widget, const QString& path) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    widget->grab().save(path);
}

}  // namespace

// Walks a single window through the screens, so each picture depends on the steps before it. The
// order matters: a screen has to be on top, in the wanted language and orientation, before it is
// saved.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString out = argc > 1 ? argv[1] : "/tmp/tilora-shots";
    QDir().mkpath(out);
    qputenv("LANGUAGE", "en");

    QMainWindow window;
    auto* app = new TiloraApp;
    window.setCentralWidget(app);
    window.resize(1280, 720);
    window.show();
    QTest::qWait(100);
    save(&window, out + "/new_project_en.png");

    qputenv("LANGUAGE", "de");
    // sendEvent() delivers at once and does not take ownership, so this one event on the stack
    // serves for the switch back to English as well.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(qApp, &change);
    auto* screen = qobject_cast<NewProjectScreen*>(app->navigator()->top());
    screen->setOrientation(PageOrientation::landscape);
    save(&window, out + "/new_project_de_landscape.png");

    screen->_pickCustomFormat();
    // Gives the dialog time to show. If it is still not visible, its picture is left out and the
    // run goes on.
    QTest::qWait(50);
    if (auto* dialog = testing::openDialog<CustomFormatDialog>("customFormatDialog")) {
        save(dialog, out + "/custom_format_dialog_de.png");
        dialog->reject();
    }
    qputenv("LANGUAGE", "en");
    QCoreApplication::sendEvent(qApp, &change);
    screen->setOrientation(PageOrientation::portrait);

    auto state = std::make_shared<testing::FakeImporter::State>();
    // Indices 0, 3, 6, 9 and 12 are upright, so the list mixes five upright photos with nine lying
    // ones.
    for (int i = 0; i < 14; ++i)
        state->picked.push_back(scenicPhoto(i));
    auto model = std::make_shared<CollageModel>(PaperFormatRegistry::predefined()[4],
                                                std::make_unique<testing::FakeImporter>(state));
    // The chosen photo is ignored, since the screen is opened only to be pictured.
    PhotoImportScreen::pickPhoto(screen, model, [](PhotoPtr) {});
    auto* library = qobject_cast<PhotoImportScreen*>(app->navigator()->top());
    save(&window, out + "/photo_select_empty.png");
    library->_addFromFiles();
    (void)QTest::qWaitFor(
        [&] {
            // Waits until every thumbnail has its image, for five seconds at most; after that the
            // picture is taken with whatever has loaded.
            for (auto* thumb : library->findChildren<PhotoThumb*>())
                if (!thumb->hasImage())
                    return false;
            return true;
        },
        5000);
    save(&window, out + "/photo_select_with_photos.png");
    library->_addFromUrl();
    QTest::qWait(50);
    if (auto* dialog = testing::openDialog("urlDialog")) {
        save(dialog, out + "/url_dialog.png");
        dialog->reject();
    }
    // Brings the start screen back to the top, so the next screen opens over it.
    app->navigator()->pop(library);

    AboutScreen::open(screen);
    save(&window, out + "/about_en.png");
    app->navigator()->top()->findChild<QToolButton*>("licensesButton")->click();
    save(&window, out + "/licenses_en.png");
    return 0;
}
