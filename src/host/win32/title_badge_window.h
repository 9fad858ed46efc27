#pragma once

#include <windows.h>

namespace tilora {

// The window class of the freeware notice laid over the title bar. Its windows paint the notice
// in the font handed to them with WM_SETFONT and are transparent to the mouse, so that clicks and
// drags reach the title bar beneath.
class TitleBadgeWindow {
  public:
    static constexpr const wchar_t* kClassName = L"TILORA_FREEWARE_TITLE_BADGE";
    static constexpr const wchar_t* kNoticeText = L"Freeware \u2013 free for personal use";

    // Registers the class in this module unless it is there already; registered once, never
    // unregistered. False when registration fails.
    static bool ensureRegistered();
    // A hidden, non-activating popup owned by `owner`, without taskbar entry; null on failure.
    static HWND create(HWND owner);

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam,
                                       LPARAM lparam) noexcept;

  private:
    static void _paint(HWND window);
};

}  // namespace tilora
