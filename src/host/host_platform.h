#pragma once

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>

#include "host/badge_placement.h"

class QWidget;

namespace tilora {

// What the title badge and the title-bar theme need from the windowing system. Sizes and positions
// are physical pixels unless a comment says otherwise, as on Windows, so that the badge placement
// is the same arithmetic everywhere. One platform object serves one main window and its badge.
class HostPlatform {
  public:
    virtual ~HostPlatform() = default;

    // DPI of the monitor that shows the window; 96 means 100 %.
    virtual int windowDpi(const QWidget& window) const = 0;
    // Scale factor (DPI / 96) of the monitor nearest to a point given in logical units.
    virtual double monitorScale(QPoint origin) const = 0;
    // Frame and caption measurements of the window at a DPI. A caption height of 0 means that the
    // window has no title bar to put a badge on.
    virtual BadgeMetrics systemMetrics(const QWidget& window, int dpi) const = 0;
    // The font title bars are drawn with at the metrics' DPI; where the system has no font made
    // for its title bars, one that fits the caption height.
    virtual QFont captionFont(const BadgeMetrics& metrics) const = 0;
    // Width and height of a single line of text in physical pixels at a DPI.
    virtual QSize measureText(const QFont& font, const QString& text, int dpi) const = 0;
    // The window's outer rectangle, frame included, in physical screen coordinates.
    virtual ScreenRect windowRect(const QWidget& window) const = 0;

    // Whether the user asked applications for a dark appearance.
    virtual bool prefersDarkTheme() const = 0;
    // Called whenever that preference changes while the program runs.
    virtual void setThemeChangedHandler(std::function<void()> handler) = 0;
    // Colours the window's title bar dark or light.
    virtual void setTitleBarDark(QWidget& window, bool dark) = 0;

    // The badge: a non-activating window over the owner's title bar that lets input through.
    // Returns false when it cannot be made; the program then runs without it.
    virtual bool createBadge(QWidget& owner, const QString& text) = 0;
    virtual bool hasBadge() const = 0;
    virtual void setBadgeFont(const QFont& font) = 0;
    // Moves the badge to a box in physical screen coordinates, shows it and keeps it above its
    // owner without activating it.
    virtual void showBadge(const BadgeBox& box) = 0;
    virtual void hideBadge() = 0;
    virtual void destroyBadge() = 0;
};

}  // namespace tilora
