#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace tilora {

// A top-level window with optional child content that fills its client area. It follows the
// system's light or dark app theme and carries the freeware notice over its title bar.
class Win32Window {
  public:
    struct Point {
        unsigned int x;
        unsigned int y;
    };
    struct Size {
        unsigned int width;
        unsigned int height;
    };
    // The DPI of a monitor; 96 means 100 %.
    using MonitorDpiFunction = std::function<UINT(HMONITOR)>;

    explicit Win32Window(MonitorDpiFunction monitorDpi = {});
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, still hidden, at an origin and size in logical units (pixels at 96 DPI)
    // scaled for the monitor nearest to the origin.
    bool create(const std::wstring& title, const Point& origin, const Size& size);
    // Shows the window and its badge; returns whether the window was visible before.
    bool show();
    void destroy();
    void attachContent(HWND content);
    HWND windowHandle() const { return _window; }
    HWND badgeWindow() const { return _badgeWindow; }
    void setQuitOnClose(bool quitOnClose) { _quitOnClose = quitOnClose; }
    RECT clientArea() const;

    // Colours the title bar after the current user's "AppsUseLightTheme"; leaves it alone when the
    // value cannot be read.
    static void applySystemTheme(HWND window);
    // Puts the badge over the title bar between the title and the caption buttons, or hides it
    // while the window is minimised or too narrow.
    void placeBadge();

    // The class name of main windows.
    static constexpr const wchar_t* kClassName = L"TILORA_HOST_WINDOW";

  protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool onCreated();
    virtual void onDestroyed();

  private:
    static LRESULT CALLBACK _windowProc(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept;
    static void _enableNonClientDpiScaling(HWND window);
    void _createBadge();
    bool _chooseBadgeFont(UINT dpi);

    bool _quitOnClose = false;
    HWND _window = nullptr;
    HWND _childContent = nullptr;
    HWND _badgeWindow = nullptr;
    HFONT _badgeFont = nullptr;
    bool _badgeFontOwned = false;
    int _badgeFontDpi = 0;
    MonitorDpiFunction _monitorDpi;

    static int _liveCount;
    static bool _classRegistered;
};

}  // namespace tilora
