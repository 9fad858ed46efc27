/*
 * Runs the life of a top-level window and of the badge popup floating over its title bar. Creation
 * passes the object to WM_NCCREATE, which ties it to the handle so that later messages reach the
 * virtual handleMessage. The badge is made by show, and messages about size, position, activation,
 * DPI or colour then lead to placeBadge, which moves or hides it. All objects share one window
 * class, tracked by static members without locking, so they belong on one thread.
 */
#include "win32_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include "host/badge_placement.h"
#include "host/window_geometry.h"
#include "title_badge_window.h"

namespace tilora {

namespace {

// Older SDK headers lack the attribute; its value is fixed since Windows 10 20H1.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr UINT kColorizationColorChanged = 0x0320;  // WM_DWMCOLORIZATIONCOLORCHANGED
constexpr int kApplicationIcon = 101;

UINT effectiveMonitorDpi(HMONITOR monitor) {
    UINT dpiX = 96;
    UINT dpiY = 96;
    // Falling back to 96 gives a scale of 1.0, so the window is still created, only unscaled.
    if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK) {
        return 96;
    }
    return dpiX;
}

}  // namespace

int Win32Window::_liveCount = 0;
bool Win32Window::_classRegistered = false;

Win32Window::Win32Window(MonitorDpiFunction monitorDpi)
    : _monitorDpi(monitorDpi ? std::move(monitorDpi) : MonitorDpiFunction(effectiveMonitorDpi)) {
    ++_liveCount;
}

Win32Window::~Win32Window() {
    // Counted down first, because destroy gives up the class only at zero. Virtual calls from here
    // no longer reach a derived class, so one that relies on its own onDestroyed must call destroy
    // in its own destructor.
    --_liveCount;
    destroy();
}

bool Win32Window::create(const std::wstring& title, const Point& origin, const Size& size) {
    // An object holds at most one window, so creating again first tears down the previous one.
    destroy();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!_classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = _windowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kApplicationIcon));
        windowClass.hbrBackground = nullptr;
        windowClass.lpszMenuName = nullptr;
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        // Set after the attempt either way: a failed registration shows as a failed creation.
        _classRegistered = true;
    }

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    const HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // At 144 DPI the scale is 1.5: a request for 1280 by 720 at 10, 10 becomes 1920 by 1080 at 15,
    // 15. The monitor is looked up with the unscaled origin.
    const double scale = _monitorDpi(monitor) / 96.0;
    const WindowGeometry geometry =
        scaleWindowGeometry(static_cast<int>(origin.x), static_cast<int>(origin.y),
                            static_cast<int>(size.width), static_cast<int>(size.height), scale);

    const HWND window =
        CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, geometry.x, geometry.y,
                        geometry.width, geometry.height, nullptr, nullptr, instance, this);
    if (!window) {
        return false;
    }
    // The window is still hidden here, so its title bar already has the right colour when it first
    // appears.
    applySystemTheme(window);
    // A false from onCreated makes create fail but leaves the window in place until destroy.
    return onCreated();
}

bool Win32Window::show() {
    // Messages sent during the first ShowWindow find no badge yet and skip placing it, hence the
    // explicit calls below.
    const bool wasVisible = ShowWindow(_window, SW_SHOWNORMAL) != 0;
    _createBadge();
    placeBadge();
    return wasVisible;
}

// Can run more than once for the same window, because DestroyWindow sends WM_DESTROY and its
// handler calls destroy again. Handles are cleared so that a repeat finds nothing to release, but
// onDestroyed is called each time, so overrides must tolerate that.
void Win32Window::destroy() {
    onDestroyed();
    // The badge goes before its font, which it refers to by handle without owning it.
    if (_badgeWindow) {
        DestroyWindow(_badgeWindow);
        _badgeWindow = nullptr;
    }
    if (_badgeFont && _badgeFontOwned) {
        DeleteObject(_badgeFont);
    }
    _badgeFont = nullptr;
    _badgeFontOwned = false;
    _badgeFontDpi = 0;
    if (_window) {
        DestroyWindow(_window);
        _window = nullptr;
    }
    if (_liveCount == 0 && _classRegistered) {
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
        _classRegistered = false;
    }
}

// Needs a created window: with a null parent, SetParent would put the content on the desktop. The
// size set here is kept up to date by WM_SIZE.
void Win32Window::attachContent(HWND content) {
    _childContent = content;
    SetParent(content, _window);
    const RECT frame = clientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(_childContent);
}

RECT Win32Window::clientArea() const {
    RECT frame{};
    GetClientRect(_window, &frame);
    return frame;
}

void Win32Window::applySystemTheme(HWND window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) {
        return;
    }
    // A value of 0 asks for dark apps. Any other value switches the attribute off, which also
    // undoes an earlier dark title bar.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof(dark));
}

void Win32Window::_createBadge() {
    if (_badgeWindow || !_window) {
        return;
    }
    // Without its class or window the program runs without the notice.
    if (!TitleBadgeWindow::ensureRegistered()) {
        return;
    }
    // As an owned window the badge stays above the main window in the z-order.
    _badgeWindow = TitleBadgeWindow::create(_window);
}

// Makes sure the badge has a font for this DPI. Placement calls it often, so the font is kept
// while the DPI stays the same; going from 96 to 144 builds a new one. On false the previous font
// stays in use.
bool Win32Window::_chooseBadgeFont(UINT dpi) {
    if (_badgeFont && _badgeFontDpi == static_cast<int>(dpi)) {
        return true;
    }
    HFONT font = nullptr;
    bool owned = false;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
        font = CreateFontIndirectW(&metrics.lfCaptionFont);
        owned = font != nullptr;
    }
    if (!font) {
        // Stock fonts belong to the system, so `owned` stays false and the font is never deleted
        // here.
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    if (!font) {
        return false;
    }
    if (_badgeFont && _badgeFontOwned) {
        DeleteObject(_badgeFont);
    }
    _badgeFont = font;
    _badgeFontOwned = owned;
    _badgeFontDpi = static_cast<int>(dpi);
    // The badge still holds the old handle until this message replaces it, so it must directly
    // follow the deletion.
    SendMessageW(_badgeWindow, WM_SETFONT, reinterpret_cast<WPARAM>(_badgeFont), TRUE);
    return true;
}

void Win32Window::placeBadge() {
    if (!_badgeWindow || !_window) {
        return;
    }
    // A minimised window has no title bar to cover; the badge returns with the next placement
    // after restoring.
    if (IsIconic(_window)) {
        ShowWindow(_badgeWindow, SW_HIDE);
        return;
    }
    const UINT dpi = GetDpiForWindow(_window);
    if (!_chooseBadgeFont(dpi)) {
        return;
    }

    BadgeTextMeasure text;
    HDC dc = GetDC(_badgeWindow);
    HGDIOBJ previous = SelectObject(dc, _badgeFont);
    SIZE extent{};
    // Stands for the title drawn in the caption, so it must follow any change to the title passed
    // to create. It is measured in the badge's font, normally the caption font.
    constexpr wchar_t kTitle[] = L"Tilora";
    GetTextExtentPoint32W(dc, kTitle, static_cast<int>(wcslen(kTitle)), &extent);
    text.titleWidth = extent.cx;
    const wchar_t* notice = TitleBadgeWindow::kNoticeText;
    GetTextExtentPoint32W(dc, notice, static_cast<int>(wcslen(notice)), &extent);
    text.textWidth = extent.cx;
    text.textHeight = extent.cy;
    SelectObject(dc, previous);
    ReleaseDC(_badgeWindow, dc);

    BadgeMetrics metrics;
    metrics.dpi = static_cast<int>(dpi);
    // Asked for at the window's own DPI, like the font, so that text and frame sizes agree when
    // monitors differ in scale.
    metrics.paddedBorder = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    metrics.frameX = GetSystemMetricsForDpi(SM_CXFRAME, dpi);
    metrics.frameY = GetSystemMetricsForDpi(SM_CYFRAME, dpi);
    metrics.captionHeight = GetSystemMetricsForDpi(SM_CYCAPTION, dpi);
    metrics.smallIconWidth = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    metrics.captionButtonWidth = GetSystemMetricsForDpi(SM_CXSIZE, dpi);

    RECT frame{};
    GetWindowRect(_window, &frame);
    const auto box =
        tilora::placeBadge(metrics, {frame.left, frame.top, frame.right, frame.bottom}, text);
    if (!box) {
        ShowWindow(_badgeWindow, SW_HIDE);
        return;
    }
    // Shows the badge again if it was hidden, without taking activation from the window in use or
    // changing the owner's z-order.
    SetWindowPos(_badgeWindow, HWND_TOP, box->x, box->y, box->width, box->height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
    switch (message) {
        case WM_DESTROY:
            // Cleared first, or destroy would call DestroyWindow on a window that is already being
            // destroyed.
            _window = nullptr;
            destroy();
            if (_quitOnClose) {
                PostQuitMessage(0);
            }
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            // The rectangle suggested by Windows suits the new DPI; the placement that follows
            // then picks a matching font.
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            placeBadge();
            return 0;
        }
        case WM_SIZE: {
            if (_childContent) {
                const RECT frame = clientArea();
                MoveWindow(_childContent, frame.left, frame.top, frame.right - frame.left,
                           frame.bottom - frame.top, TRUE);
            }
            placeBadge();
            return 0;
        }
        case WM_ACTIVATE:
            if (_childContent) {
                SetFocus(_childContent);
            }
            placeBadge();
            return 0;
        case kColorizationColorChanged:
            applySystemTheme(window);
            placeBadge();
            return 0;
        case WM_MOVE:
        case WM_WINDOWPOSCHANGED:
            placeBadge();
            // WM_WINDOWPOSCHANGED must still reach DefWindowProcW, which sends WM_SIZE and WM_MOVE
            // in response; without it the content would no longer be resized.
            return DefWindowProcW(window, message, wparam, lparam);
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::onCreated() {
    return true;
}

void Win32Window::onDestroyed() {}

void Win32Window::_enableNonClientDpiScaling(HWND window) {
    // Only Windows 10 1607 and later have it; looked up by name so older systems still start.
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) {
        return;
    }
    using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
    const auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) {
        enable(window);
    }
    FreeLibrary(user32);
}

LRESULT CALLBACK Win32Window::_windowProc(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Has to happen during WM_NCCREATE to take effect for this window.
        _enableNonClientDpiScaling(window);
        // Set before CreateWindowExW returns, because handlers for messages sent during creation
        // already use the member.
        self->_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->handleMessage(window, message, wparam, lparam);
    }
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no object is attached
    // yet.
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tilora
