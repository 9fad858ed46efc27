/*
 * Draws the notice as white text on a red box in a popup that never asks for activation. The class
 * has to be registered before create can succeed. The font arrives by WM_SETFONT, rests in the
 * window's user data and is read back at each WM_PAINT, so no C++ object stands behind the window.
 */
#include "title_badge_window.h"

namespace tilora {

bool TitleBadgeWindow::ensureRegistered() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW existing{};
    if (GetClassInfoW(instance, kClassName, &existing)) {
        return true;
    }
    WNDCLASSW windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = nullptr;
    windowClass.hbrBackground = nullptr;
    windowClass.lpszClassName = kClassName;
    return RegisterClassW(&windowClass) != 0;
}

HWND TitleBadgeWindow::create(HWND owner) {
    return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kClassName, L"", WS_POPUP, 0, 0, 0,
                           0, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
}

LRESULT CALLBACK TitleBadgeWindow::windowProc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) noexcept {
    switch (message) {
        case WM_ERASEBKGND:
            // WM_PAINT fills the whole area; erasing first would only flicker.
            return 1;
        case WM_NCHITTEST:
            // Windows passes the mouse on only to windows of the same thread, so the badge must be
            // created on its owner's thread.
            return HTTRANSPARENT;
        case WM_SETFONT:
            // Only the handle is kept: the sender still owns the font and must keep it alive while
            // the badge may paint with it.
            SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(wparam));
            if (LOWORD(lparam)) {
                InvalidateRect(window, nullptr, TRUE);
            }
            return 0;
        case WM_GETFONT:
            return GetWindowLongPtrW(window, GWLP_USERDATA);
        case WM_PAINT:
            _paint(window);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

void TitleBadgeWindow::_paint(HWND window) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    if (!dc) {
        return;
    }
    RECT area{};
    GetClientRect(window, &area);
    HBRUSH background = CreateSolidBrush(RGB(210, 32, 32));
    FillRect(dc, &area, background);
    DeleteObject(background);
    const auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Before the first WM_SETFONT the user data is zero; the text then uses the device context's
    // default font and there is nothing to restore afterwards.
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextW(dc, kNoticeText, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (previous) {
        SelectObject(dc, previous);
    }
    EndPaint(window, &paint);
}

}  // namespace tilora
