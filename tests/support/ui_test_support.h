#pragma once

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "models/collage_photo.h"

namespace tilora::testing {

// Real pointer input: events go through the window, so implicit grabs, child routing and the
// drag threshold behave as for a user.
inline QPoint inWindow(const QWidget* widget, QPoint local) {
    return widget->mapTo(widget->window(), local);
}
inline void press(const QWidget* widget, QPoint local) {
    QTest::mousePress(widget->window()->windowHandle(), Qt::LeftButton, {},
                      inWindow(widget, local));
}
inline void moveTo(const QWidget* widget, QPoint local) {
    QTest::mouseMove(widget->window()->windowHandle(), inWindow(widget, local));
}
inline void release(const QWidget* widget, QPoint local) {
    QTest::mouseRelease(widget->window()->windowHandle(), Qt::LeftButton, {},
                        inWindow(widget, local));
}
// The widget may be gone after the press (a barrier click closes its dialog).
inline void click(const QWidget* widget, QPoint local) {
    QWindow* window = widget->window()->windowHandle();
    const QPoint point = inWindow(widget, local);
    QTest::mousePress(window, Qt::LeftButton, {}, point);
    QTest::mouseRelease(window, Qt::LeftButton, {}, point);
}
inline void click(const QWidget* widget) {
    click(widget, widget->rect().center());
}
// Window coordinates, for drags during which the widget under the press moves.
inline void moveInWindow(const QWidget* anyWidget, QPoint point) {
    QTest::mouseMove(anyWidget->window()->windowHandle(), point);
}
inline void releaseInWindow(const QWidget* anyWidget, QPoint point) {
    QTest::mouseRelease(anyWidget->window()->windowHandle(), Qt::LeftButton, {}, point);
}
// Presses at `from` (widget coordinates) and moves by `by` in steps of at most `step` pixels, as
// a mouse reports it. Returns where the pointer is, in window coordinates.
inline QPoint dragBy(const QWidget* widget, QPoint from, QPoint by, int step = 5) {
    const QPoint origin = inWindow(widget, from);
    press(widget, from);
    const int n = std::max(1, std::max(std::abs(by.x()), std::abs(by.y())) / step);
    for (int i = 1; i <= n; ++i)
        moveInWindow(widget, origin + by * i / n);
    return origin + by;
}

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(2);
    }
    return true;
}

inline void showWindow(QWidget* window, QSize size) {
    window->resize(size);
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    QCoreApplication::processEvents();
}

// A photo-like JPEG: smooth colour fields with a few shapes, so crops are visible.
inline Bytes syntheticJpeg(int width, int height, int seed = 0, int quality = 85) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    const int hue = (seed * 47) % 360;
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 235));
    sky.setColorAt(0.6, QColor::fromHsv((hue + 30) % 360, 90, 200));
    sky.setColorAt(1, QColor::fromHsv((hue + 90) % 360, 160, 90));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 200, 230));
    painter.drawEllipse(QPointF(width * (0.25 + 0.1 * (seed % 5)), height * 0.3), width * 0.08,
                        width * 0.08);
    painter.setBrush(QColor::fromHsv((hue + 120) % 360, 150, 120));
    QPolygonF hills;
    hills << QPointF(0, height) << QPointF(0, height * 0.7) << QPointF(width * 0.3, height * 0.55)
          << QPointF(width * 0.6, height * 0.72) << QPointF(width, height * 0.6)
          << QPointF(width, height);
    painter.drawPolygon(hills);
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return Bytes(data.begin(), data.end());
}

inline PhotoPtr makePhoto(const std::string& id, int width, int height, Bytes bytes = {}) {
    auto photo = std::make_shared<CollagePhoto>();
    photo->id = id;
    photo->bytes = bytes.empty() ? syntheticJpeg(std::min(width, 320), std::min(height, 240))
                                 : std::move(bytes);
    photo->extension = "jpg";
    photo->pixelWidth = width;
    photo->pixelHeight = height;
    return photo;
}

}  // namespace tilora::testing
