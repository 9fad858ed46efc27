/*
 * Drives `HostWindowDecorations` with real Qt widgets but a fake platform, so that the badge's
 * position, font and text can be compared with exact numbers. Widget events reach the decorations,
 * which call the platform; the fake records each call in public fields that the tests read
 * afterwards. The decorations hold on to the platform, so each test declares it first and lets it
 * outlive the window. Further tests render the real `TitleBadge` and read GTK settings files from
 * a temporary folder.
 */
#include "host/host_window_decorations.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "host/system_color_scheme.h"
#include "host/title_badge.h"

namespace tilora {

// Lets a failed `QCOMPARE` print both boxes. It is found through the namespace of `BadgeBox`, so
// it must stay in `tilora` itself and not move into the unnamed namespace below. The returned
// array is allocated and is freed by Qt Test.
char* toString(const BadgeBox& box) {
    return QTest::toString(
        QStringLiteral("(%1, %2) %3 x %4").arg(box.x).arg(box.y).arg(box.width).arg(box.height));
}

namespace {

// Windows 10 metrics at 100 %, scaled for other DPIs; the texts measure 40 (title) and 250 × 15
// (notice) pixels at 96 DPI. The window rectangle is the widget's geometry at the fake DPI.
class FakePlatform : public HostPlatform {
  public:
    int dpi = 96;
    bool dark = false;
    bool canCreateBadge = true;
    bool badgeExists = false;
    bool badgeVisible = false;
    BadgeBox badgeBox;
    QString badgeText;
    // Two counters, because making a font and handing it to the badge are separate platform calls;
    // both must happen once per DPI.
    int fontsMade = 0;
    int fontsHandedToBadge = 0;
    // Keeps each value set, oldest first, so a test can look at the latest one with `back()`.
    std::vector<bool> titleBarColours;
    std::function<void()> themeChanged;

    int windowDpi(const QWidget&) const override { return dpi; }
    double monitorScale(QPoint) const override { return dpi / 96.0; }
    BadgeMetrics systemMetrics(const QWidget&, int forDpi) const override {
        // Rounds to the nearest pixel: the caption of 23 becomes 34.5 at 144 DPI and so 35.
        const auto s = [forDpi](int value) { return mulDiv(value, forDpi, 96); };
        return {forDpi, s(4), s(4), s(4), s(23), s(16), s(36)};
    }
    QFont captionFont(const BadgeMetrics& metrics) const override {
        // The interface makes this method const, so counting the call needs the cast. It is well
        // defined because the tests create their platforms as non-const objects.
        ++const_cast<FakePlatform*>(this)->fontsMade;
        QFont font;
        font.setPixelSize(mulDiv(12, metrics.dpi, 96));
        return font;
    }
    QSize measureText(const QFont& font, const QString& text, int) const override {
        // Measured with the font made for the DPI, as the real platforms do.
        const int px = font.pixelSize();
        // Sizes grow with the font's pixel size, 12 being the size at 96 DPI. At 144 DPI the font
        // has 18 pixels, so the notice is 250 × 18 / 12 = 375 wide. Text other than the window
        // title counts as the notice, in whatever language.
        return text == HostWindowDecorations::windowTitle()
                   ? QSize(mulDiv(40, px, 12), mulDiv(15, px, 12))
                   : QSize(mulDiv(250, px, 12), mulDiv(15, px, 12));
    }
    ScreenRect windowRect(const QWidget& window) const override {
        const QRect g = window.geometry();
        const auto s = [this](int value) { return mulDiv(value, dpi, 96); };
        // The right and bottom edges are exclusive, as in a Windows rectangle. `QRect::right()`
        // would give one pixel less, so they are computed from the width and height.
        return {s(g.left()), s(g.top()), s(g.left() + g.width()), s(g.top() + g.height())};
    }
    bool prefersDarkTheme() const override { return dark; }
    // An empty function is stored too, which is how a test can tell that the handler was taken
    // away.
    void setThemeChangedHandler(std::function<void()> handler) override {
        themeChanged = std::move(handler);
    }
    void setTitleBarDark(QWidget&, bool value) override { titleBarColours.push_back(value); }
    bool createBadge(QWidget&, const QString& text) override {
        badgeText = text;
        // With `canCreateBadge` off, the call fails and leaves no badge, as when the system
        // refuses the window.
        badgeExists = canCreateBadge;
        return badgeExists;
    }
    bool hasBadge() const override { return badgeExists; }
    void setBadgeFont(const QFont&) override { ++fontsHandedToBadge; }
    void showBadge(const BadgeBox& box) override {
        badgeBox = box;
        badgeVisible = true;
    }
    void hideBadge() override { badgeVisible = false; }
    void destroyBadge() override { badgeExists = badgeVisible = false; }
};

class HostWindowDecorationsTest : public QObject {
    Q_OBJECT

  private slots:
    // The application sets the default locale to the language of its texts.
    void init() { QLocale::setDefault(QLocale(QLocale::English)); }
    // Qt Test runs this after each test function, even a failed one, so a language set in one test
    // does not reach the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void noticeFollowsTheApplicationsLanguage() {
        FakePlatform platform;
        QWidget window;
        window.setGeometry(100, 100, 1280, 720);
        HostWindowDecorations decorations(&window, platform);
        // Changed after the decorations are built but before the window is shown: the text has to
        // be chosen when the badge is made, not in the constructor.
        QLocale::setDefault(QLocale(QLocale::German));
        window.show();
        QCOMPARE(platform.badgeText,
                 QStringLiteral("Freeware – kostenlos für den privaten Gebrauch"));

        QLocale::setDefault(QLocale(QLocale::English));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&window, &change);
        QVERIFY(platform.badgeExists);
        // The fake sets this text in `createBadge` alone, so the new language proves that the
        // badge was made again.
        QCOMPARE(platform.badgeText, QStringLiteral("Freeware – free for personal use"));
        QVERIFY(platform.badgeVisible);
    }

    void placesTheBadgeOverTheTitleBarWhenShown() {
        FakePlatform platform;
        QWidget window;
        window.setGeometry(100, 100, 1280, 720);
        HostWindowDecorations decorations(&window, platform);
        QVERIFY(!platform.badgeExists);  // nothing before the window is shown

        window.show();
        QVERIFY(platform.badgeExists);
        QCOMPARE(platform.badgeText, QStringLiteral("Freeware – free for personal use"));
        QVERIFY(platform.badgeVisible);
        // The notice of 250 × 15 gets 4 × 24 pixels in width and 2 × 3 in height, giving 346 × 21.
        // It is centred at 100 + (1280 − 346) / 2 = 567. Its top is 100 + 4 + 4 for the frame and
        // padding, plus (23 − 21) / 2 = 1 within the caption, so 109.
        QCOMPARE(platform.badgeBox, (BadgeBox{567, 109, 346, 21}));

        window.setGeometry(300, 200, 1280, 720);
        // A move may be reported through the event loop, so the comparison is retried for a while
        // instead of made once.
        QTRY_COMPARE(platform.badgeBox, (BadgeBox{767, 209, 346, 21}));
    }

    void hidesTheBadgeWhileTooNarrowMinimisedOrHidden() {
        FakePlatform platform;
        QWidget window;
        window.setGeometry(100, 100, 1280, 720);
        HostWindowDecorations decorations(&window, platform);
        window.show();
        QVERIFY(platform.badgeVisible);

        window.resize(500, 720);  // 290 pixels between the limits
        // The badge needs 346 pixels and is hidden as a whole; it is neither shortened nor moved
        // over the title.
        QVERIFY(!platform.badgeVisible);
        window.resize(1280, 720);
        QVERIFY(platform.badgeVisible);
        QCOMPARE(platform.badgeBox, (BadgeBox{567, 109, 346, 21}));

        window.setWindowState(Qt::WindowMinimized);
        QVERIFY(!platform.badgeVisible);
        window.setWindowState(Qt::WindowNoState);
        QVERIFY(platform.badgeVisible);
        // Coming back must restore the exact place, not just the visibility.
        QCOMPARE(platform.badgeBox, (BadgeBox{567, 109, 346, 21}));

        window.hide();
        QVERIFY(!platform.badgeVisible);
        window.show();
        QVERIFY(platform.badgeVisible);
    }

    void remakesTheFontOnlyWhenTheDpiChanges() {
        FakePlatform platform;
        QWidget window;
        window.setGeometry(100, 100, 1280, 720);
        HostWindowDecorations decorations(&window, platform);
        window.show();
        window.move(120, 100);
        window.resize(1200, 700);
        // Showing, moving, resizing and this direct call each lead to a placement, yet one font at
        // 96 DPI has to serve them all.
        decorations.placeBadge();
        QCOMPARE(platform.fontsMade, 1);
        QCOMPARE(platform.fontsHandedToBadge, 1);
        QCOMPARE(decorations.badgeFontDpi(), std::optional<int>(96));

        // Onto a 150 % monitor: notice 375 × 23 (22.5 rounded), H = 36, V = 5, the caption 35
        // (34.5 rounded) high.
        platform.dpi = 144;
        window.setGeometry(100, 100, 1280, 720);
        // Called directly because changing the fake's DPI sends no event, and the geometry set
        // just above is the same size the test began with.
        decorations.placeBadge();
        QCOMPARE(platform.fontsMade, 2);
        QCOMPARE(platform.fontsHandedToBadge, 2);
        QCOMPARE(decorations.badgeFontDpi(), std::optional<int>(144));
        // With these numbers x is 150 + (1920 − 519) / 2 = 850, the half pixel being dropped, and
        // y is 150 + 12 + 1 = 163.
        const int x = 150 + (1920 - (375 + 4 * 36)) / 2;
        const int y = 150 + 6 + 6 + (35 - (23 + 2 * 5)) / 2;
        QCOMPARE(platform.badgeBox, (BadgeBox{x, y, 375 + 144, 23 + 10}));
        decorations.placeBadge();
        QCOMPARE(platform.fontsMade, 2);
    }

    void followsTheThemePreference() {
        FakePlatform platform;
        platform.dark = true;
        QWidget window;
        window.setGeometry(100, 100, 1280, 720);
        HostWindowDecorations decorations(&window, platform);
        window.show();
        QVERIFY(!platform.titleBarColours.empty());
        QCOMPARE(platform.titleBarColours.back(), true);

        platform.dark = false;
        QVERIFY(platform.themeChanged);
        // Plays the system's notification. The handler carries no value, so the decorations have
        // to ask `prefersDarkTheme` again.
        platform.themeChanged();
        QCOMPARE(platform.titleBarColours.back(), false);
        QVERIFY(platform.badgeVisible);
    }

    void runsWithoutBadgeWhenItCannotBeMade() {
        FakePlatform platform;
        platform.canCreateBadge = false;
        QWidget window;
        window.setGeometry(100, 100, 1280, 720);
        HostWindowDecorations decorations(&window, platform);
        window.show();
        window.resize(1000, 700);
        QVERIFY(!platform.badgeVisible);
        // No font is made for a badge that does not exist, even though showing and resizing would
        // otherwise place it.
        QCOMPARE(platform.fontsMade, 0);
    }

    // The application's style sheet gives every widget its font size; the badge still draws the
    // notice in the font fitted to the title bar, so the text stays inside the box measured for it.
    void badgeDrawsItsNoticeInTheFittedFontUnderTheStyleSheet() {
        // Much larger than the fitted font of 9 pixels, so text drawn in the wrong size would run
        // over the edges of the box.
        qApp->setStyleSheet(QStringLiteral("QWidget { font-size: 30px; }"));
        const QString text = QStringLiteral("Freeware – free for personal use");
        TitleBadge badge(nullptr, text);
        QFont fitted;
        fitted.setPixelSize(9);
        badge.setTextFont(fitted);
        const QFontMetrics metrics(fitted);
        // Leaves about four pixels free on the left and right of the text, enough to keep the
        // outer columns in the plain background colour.
        badge.resize(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
        const QImage image = badge.grab().toImage();
        // Reset before the first check, because a failing `QCOMPARE` leaves the function at once
        // and the style would stay on for later tests.
        qApp->setStyleSheet(QString());
        const QColor red(210, 32, 32);
        int white = 0;
        for (int y = 0; y < image.height(); ++y) {
            // The first and last column must be pure background in each row; a light pixel here
            // means that the text was cut off.
            QCOMPARE(image.pixelColor(0, y), red);
            QCOMPARE(image.pixelColor(image.width() - 1, y), red);
            for (int x = 0; x < image.width(); ++x)
                white += image.pixelColor(x, y).lightness() > 200;
        }
        // Guards against an empty badge, which would pass the edge checks. The background has a
        // lightness of (210 + 32) / 2 = 121, so it stays below the limit of 200 and only text
        // pixels are counted.
        QVERIFY(white > 20);
    }

    void removesTheBadgeWithTheWindow() {
        FakePlatform platform;
        auto* window = new QWidget;
        window->setGeometry(100, 100, 1280, 720);
        // The pointer is not kept: deleting the window alone has to take the decorations along.
        new HostWindowDecorations(window, platform);
        window->show();
        QVERIFY(platform.badgeExists);
        delete window;
        QVERIFY(!platform.badgeExists);
        // The platform outlives the window here. A handler left behind would call into decorations
        // that are gone.
        QVERIFY(!platform.themeChanged);
    }

    void scalesTheInitialGeometryByTheMonitorFactor() {
        FakePlatform platform;
        QWidget window;
        const WindowGeometry physical =
            HostWindowDecorations::applyInitialGeometry(window, platform, {10, 10}, {1280, 720});
        QCOMPARE(physical, (WindowGeometry{10, 10, 1280, 720}));
        platform.dpi = 144;
        // At 144 DPI the factor is 1.5: 10 becomes 15 and 1280 × 720 becomes 1920 × 1080. The
        // returned geometry is in physical pixels, unlike the window's own size.
        QCOMPARE(
            HostWindowDecorations::applyInitialGeometry(window, platform, {10, 10}, {1280, 720}),
            (WindowGeometry{15, 15, 1920, 1080}));
        // Qt applies the monitor factor itself, so the logical size stays the requested one.
        QCOMPARE(window.size(), QSize(1280, 720));
    }

    void readsGtkSettingsAndNoticesChanges() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        // The file is a local of the lambda, so it is closed and its content written out before
        // the caller reads it. A failed `QVERIFY` in here leaves the lambda only, not the test.
        const auto write = [&path](const QByteArray& content) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        };

        // Three outcomes are told apart: dark, light, and no statement at all, which is not the
        // same as light.
        struct Case {
            QByteArray content;
            std::optional<bool> expected;
        };
        const Case cases[] = {
            {"[Settings]\ngtk-application-prefer-dark-theme=1\n", true},
            {"[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme = true\n",
             true},
            {"[Settings]\ngtk-application-prefer-dark-theme=0\n", false},
            {"[Settings]\ngtk-theme-name=Adwaita\n", std::nullopt},
            // The key counts only in the [Settings] group.
            {"[Other]\ngtk-application-prefer-dark-theme=1\n", std::nullopt},
        };
        for (const Case& c : cases) {
            write(c.content);
            QCOMPARE(SystemColorScheme::readGtkSettingsFile(path), c.expected);
        }
        // A file that does not exist counts as no statement, not as an error.
        QCOMPARE(SystemColorScheme::readGtkSettingsFile(dir.filePath(QStringLiteral("none"))),
                 std::optional<bool>());

        write("[Settings]\ngtk-application-prefer-dark-theme=0\n");
        // Both flags are off, so the preference under test comes from this file and not from the
        // desktop the test runs on.
        SystemColorScheme scheme({false, false, path});
        QVERIFY(!scheme.prefersDark());
        QSignalSpy spy(&scheme, &SystemColorScheme::changed);
        write("[Settings]\ngtk-application-prefer-dark-theme=1\n");
        // The change is noticed through the event loop, so the test has to keep it running while
        // it waits.
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(scheme.prefersDark());
        // Replaced rather than rewritten, as settings tools do.
        QFile::remove(path);
        write("[Settings]\ngtk-application-prefer-dark-theme=false\n");
        // Removing a file can end a watch on it, so this checks that the new file at the same path
        // is still noticed.
        QTRY_VERIFY(!scheme.prefersDark());
    }
};

}  // namespace
}  // namespace tilora

// Creates the `QApplication` that widgets need, then runs the private slots in the order of their
// declaration.
QTEST_MAIN(tilora::HostWindowDecorationsTest)
#include "host_window_decorations_test.moc"
