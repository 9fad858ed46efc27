#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>

#include "host/host_platform.h"
#include "host/system_color_scheme.h"
#include "host/title_badge.h"

namespace tilora {

// The host platform on a Linux desktop. Frame measurements come from the window manager's frame
// extents as Qt reports them, the title-bar theme is asked of the window manager through the
// _GTK_THEME_VARIANT property, and the badge is an unmanaged window stacked above the owner's
// frame. Without an X11 display (offscreen, Wayland) the X11-only steps are skipped.
class X11HostPlatform : public HostPlatform {
  public:
    X11HostPlatform();
    explicit X11HostPlatform(const SystemColorScheme::Sources& themeSources);
    ~X11HostPlatform() override;

    int windowDpi(const QWidget& window) const override;
    double monitorScale(QPoint origin) const override;
    BadgeMetrics systemMetrics(const QWidget& window, int dpi) const override;
    QFont captionFont(const BadgeMetrics& metrics) const override;
    QSize measureText(const QFont& font, const QString& text, int dpi) const override;
    ScreenRect windowRect(const QWidget& window) const override;

    bool prefersDarkTheme() const override;
    void setThemeChangedHandler(std::function<void()> handler) override;
    void setTitleBarDark(QWidget& window, bool dark) override;

    bool createBadge(QWidget& owner, const QString& text) override;
    bool hasBadge() const override { return !_badge.isNull(); }
    void setBadgeFont(const QFont& font) override;
    void showBadge(const BadgeBox& box) override;
    void hideBadge() override;
    void destroyBadge() override;

    // The badge window, for tests; null before createBadge.
    TitleBadge* badge() const { return _badge.data(); }

  private:
    class FrameWatcher;

    void _stackBadgeAboveOwner();
    // Listens to the window manager's frame around the owner: a raise of the frame (a click into
    // the window) restacks the badge above it; while the frame is unmapped (minimised, another
    // workspace shown) the badge is hidden too.
    void _watchFrame();
    void _frameRestacked();
    void _frameMapped(bool mapped);

    std::unique_ptr<FrameWatcher> _frameWatcher;
    std::uint32_t _frame = 0;
    bool _frameIsMapped = true;
    // showBadge was called and no hideBadge since: the badge belongs on screen with the frame.
    bool _badgeWanted = false;

    SystemColorScheme _colorScheme;
    std::function<void()> _themeChanged;
    QPointer<QWidget> _owner;
    QPointer<TitleBadge> _badge;
};

}  // namespace tilora
