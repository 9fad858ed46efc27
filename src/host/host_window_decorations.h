#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <optional>

#include "host/host_platform.h"
#include "host/window_geometry.h"

namespace tilora {

// Keeps the main window's title bar in step with the user's light or dark preference and lays the
// freeware notice over it. Construct it once for the main window; it follows the window's moves,
// resizes, activation, screen and scale changes by itself and removes the badge with the window.
// It becomes a child of the main window, which deletes it: create it with new, or destroy it
// before the window. The platform object must outlive both.
class HostWindowDecorations : public QObject {
  public:
    // The notice in the language of the application's texts, which sets the default locale.
    static QString noticeText();
    static const QString& windowTitle();

    HostWindowDecorations(QWidget* mainWindow, HostPlatform& platform);
    ~HostWindowDecorations() override;

    // Puts a window at an origin and size given in logical units (pixels at 96 DPI), scaled by the
    // factor of the monitor nearest to the origin. Returns the outer geometry in physical pixels.
    static WindowGeometry applyInitialGeometry(QWidget& window, const HostPlatform& platform,
                                               QPoint origin, QSize size);

    // Re-reads the preference and re-colours the title bar; called on theme changes.
    void applySystemTheme();
    // Creates the badge when there is none yet (the first time the window is shown) and places it.
    void showBadge();
    // Puts the badge over the title bar, or hides it where there is no room.
    void placeBadge();

    // The DPI the badge font was last made for; nothing before the first placement.
    std::optional<int> badgeFontDpi() const { return _badgeFontDpi; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _followScreenChanges();
    void _schedulePlacement();

    QPointer<QWidget> _window;
    HostPlatform& _platform;
    std::optional<int> _badgeFontDpi;
    QFont _badgeFont;
    bool _placementPending = false;
    bool _screenTracked = false;
};

}  // namespace tilora
