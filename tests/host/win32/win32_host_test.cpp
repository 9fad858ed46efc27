// Checks of the Windows host layer, run under Wine. Argument conversion and the badge arithmetic
// need no display; the window checks run when TILORA_WIN32_WINDOW_TEST is set (with an X server).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "host/badge_placement.h"
#include "host/window_geometry.h"
#include "host_main.h"
#include "title_badge_window.h"

namespace {

// Checks count failures here and carry on, so one run reports them all; `main` turns the count
// into the exit code.
int failures = 0;

// The loop that runs once makes the macro a single statement, so it can stand in an `if` without
// braces.
#define CHECK(condition)                                                       \
    do {                                                                       \
        if (!(condition)) {                                                    \
            std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                        \
        }                                                                      \
    } while (false)

// Copies both sides first, so each expression is evaluated once even if it has side effects. Both
// values must be comparable with `==` without a sign mismatch, hence the casts and the L suffixes
// at the callers.
#define CHECK_EQ(actual, expected)                                                           \
    do {                                                                                     \
        const auto actualValue = (actual);                                                   \
        const auto expectedValue = (expected);                                               \
        if (!(actualValue == expectedValue)) {                                               \
            std::printf("FAILED %s:%d: %s == %s\n", __FILE__, __LINE__, #actual, #expected); \
            ++failures;                                                                      \
        }                                                                                    \
    } while (false)

using tilora::commandLineArguments;
using tilora::utf8FromUtf16;

void testUtf8Conversion() {
    CHECK_EQ(utf8FromUtf16(L"collage.tilora"), std::string("collage.tilora"));
    // The expected literal is split before the e because that letter is a hex digit and would
    // otherwise become part of the escape.
    CHECK_EQ(utf8FromUtf16(L"Gr\u00fc\u00dfe"), std::string("Gr\xc3\xbc\xc3\x9f"
                                                            "e"));
    // A surrogate pair is one character of four bytes.
    CHECK_EQ(utf8FromUtf16(L"\xd83d\xdcf7"), std::string("\xf0\x9f\x93\xb7"));
    CHECK_EQ(utf8FromUtf16(L""), std::string());
    // A null pointer is accepted and gives the same result as empty text.
    CHECK_EQ(utf8FromUtf16(nullptr), std::string());
    // Unpaired surrogates are not text: the whole argument becomes empty.
    const wchar_t unpairedHigh[] = {L'a', 0xd800, L'b', 0};
    const wchar_t unpairedLow[] = {L'a', 0xdc00, 0};
    CHECK_EQ(utf8FromUtf16(unpairedHigh), std::string());
    CHECK_EQ(utf8FromUtf16(unpairedLow), std::string());
    // At most 32767 code units are read.
    const std::wstring longText(40000, L'x');
    // Longer text is cut at the limit and not rejected: of 40000 characters, 32767 remain.
    CHECK_EQ(utf8FromUtf16(longText.c_str()), std::string(32767, 'x'));
}

void testCommandLineSplitting() {
    // The program's name is not part of the result, so a bare call has no arguments.
    CHECK(commandLineArguments(L"tilora.exe").empty());
    const std::vector<std::string> expected = {"a", "b c", "\"d", "\xc3\xa4"};
    // Quotes keep the blank in the second argument and disappear, while a backslash before a quote
    // makes it an ordinary character. The last argument arrives as UTF-8.
    CHECK(commandLineArguments(L"C:\\Apps\\tilora.exe a \"b c\" \\\"d \u00e4") == expected);
    // An argument that cannot be converted keeps its place.
    std::wstring line = L"tilora.exe first x";
    // Replaces the x by half a surrogate pair, which cannot be converted.
    line.back() = static_cast<wchar_t>(0xdfff);
    line += L" last";
    const std::vector<std::string> withInvalid = {"first", "", "last"};
    // The failed argument stays as an empty string. Dropping it would shift those behind it, and
    // "last" would be taken for the second argument.
    CHECK(commandLineArguments(line.c_str()) == withInvalid);
}

// Compares the portable `mulDiv` with the system function over all 17 × 17 × 17 = 4913
// combinations. They cover halves, which round away from zero (23 × 144 / 96 = 34.5 gives 35),
// mixed signs, and division by zero, for which Windows returns −1.
void testMulDivAgreesWithWindows() {
    const int values[] = {0, 1, 2, 3, 5, 7, 10, 23, 24, 96, 120, 144, 192, -1, -3, -5, -96};
    for (int a : values) {
        for (int b : values) {
            for (int c : values) {
                if (tilora::mulDiv(a, b, c) != MulDiv(a, b, c)) {
                    std::printf("FAILED mulDiv(%d, %d, %d) = %d, MulDiv = %d\n", a, b, c,
                                tilora::mulDiv(a, b, c), MulDiv(a, b, c));
                    ++failures;
                }
            }
        }
    }
    // The product of 6000000000 exceeds 32 bits although the result of 1500000000 fits, so the
    // intermediate value has to be wider.
    CHECK_EQ(tilora::mulDiv(2000000000, 3, 4), MulDiv(2000000000, 3, 4));
    // Here the result itself, 4000000000, does not fit into an int; Windows reports that as −1.
    CHECK_EQ(tilora::mulDiv(2000000000, 2, 1), MulDiv(2000000000, 2, 1));
}

void testBadgePlacement() {
    const tilora::BadgeMetrics metrics{96, 4, 4, 4, 23, 16, 36};
    // Arguments are the metrics, the window rectangle with its left, top, right and bottom edges,
    // and the text sizes: title width, notice width and notice height.
    const auto box = tilora::placeBadge(metrics, {100, 100, 1380, 820}, {40, 250, 15});
    CHECK(box.has_value());
    // The width is 250 + 4 × 24 = 346, so the left edge is 100 + (1280 − 346) / 2 = 567. The top
    // is 100 + 4 + 4 + (23 − 21) / 2 = 109.
    CHECK(box && *box == (tilora::BadgeBox{567, 109, 346, 21}));
    // A window 500 pixels wide has no room for the 346 between title and buttons, so there is no
    // box at all.
    CHECK(!tilora::placeBadge(metrics, {100, 100, 600, 820}, {40, 250, 15}).has_value());
    // An origin of 10 × 1.25 = 12.5 becomes 12, while the size scales exactly to 1600 × 900.
    CHECK(tilora::scaleWindowGeometry(10, 10, 1280, 720, 1.25) ==
          (tilora::WindowGeometry{12, 12, 1600, 900}));
}

// The executable's icon, manifest and version block.
void testResources() {
    const HMODULE module = GetModuleHandleW(nullptr);
    CHECK(LoadIconW(module, MAKEINTRESOURCEW(101)) != nullptr);

    const HRSRC manifestResource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    CHECK(manifestResource != nullptr);
    if (manifestResource) {
        const auto* bytes =
            static_cast<const char*>(LockResource(LoadResource(module, manifestResource)));
        // Resource data has no terminating zero, so the length must come from `SizeofResource`.
        const std::string manifest(bytes, SizeofResource(module, manifestResource));
        CHECK(manifest.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos);
        CHECK(manifest.find(">PerMonitorV2<") != std::string::npos);
        CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
    }

    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    CHECK(size > 0);
    std::vector<char> block(size);
    CHECK(GetFileVersionInfoW(path, 0, size, block.data()));
    // The version query returns pointers into `block` and copies nothing, so the buffer has to
    // live until the last check below.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    if (fixed) {
        // `MAKELONG` takes the low word first: (0, 1) is 1.0 in the upper half and (1, 0) is 0.1
        // in the lower, together 1.0.0.1. The text further down writes the same version as
        // 1.0.0+1.
        CHECK_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(0, 1)));
        CHECK_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(1, 0)));
        CHECK_EQ(fixed->dwProductVersionMS, static_cast<DWORD>(MAKELONG(0, 1)));
        CHECK_EQ(fixed->dwProductVersionLS, static_cast<DWORD>(MAKELONG(1, 0)));
    }
    wchar_t* text = nullptr;
    // The hex digits in the path are the language and code page of the string table; the lookup
    // fails if the resource uses another pair.
    CHECK(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904e4\\FileVersion",
                         reinterpret_cast<void**>(&text), &length));
    CHECK(text && std::wstring(text) == L"1.0.0+1");
}

// An engine whose view is a plain window and whose frames are timer ticks.
struct FakeEngine;
// Timer callbacks get no pointer of their own, so they find the engine under test here. It must be
// set before the host runs.
FakeEngine* activeEngine = nullptr;

// Reports its life and its calls to the engine, because the host owns the controller and destroys
// it before the test can look. The engine therefore has to outlive it.
struct FakeController : tilora::EngineViewController {
    FakeEngine& engine;
    HWND view = nullptr;
    bool withView = true;
    // Good for one frame: `presentFrame` takes the callback out before running it.
    std::function<void()> nextFrame;

    FakeController(FakeEngine& owner, bool makeView);
    ~FakeController() override;
    bool hasEngine() const override { return true; }
    bool hasView() const override { return view != nullptr; }
    HWND viewWindow() const override { return view; }
    void registerFileDialogPlugin() override;
    void setNextFrameCallback(std::function<void()> callback) override {
        nextFrame = std::move(callback);
    }
    void forceRedraw() override;
    std::optional<LRESULT> handleTopLevelWindowMessage(HWND, UINT message, WPARAM, LPARAM) override;
    void reloadSystemFonts() override;
};

struct FakeEngine : tilora::Engine {
    UINT dpi = 96;
    bool makeView = true;
    std::vector<std::string> arguments;
    int pluginsRegistered = 0;
    int fontReloads = 0;
    int sizeMessagesSeen = 0;
    bool controllerAlive = false;
    // Not an owner. It is set when the controller is made and cleared by the controller's
    // destructor, so a late timer finds null.
    FakeController* controller = nullptr;
    std::function<void(HWND)> onShown;

    // Gives the host the DPI the test wants, whatever the real screen has.
    UINT monitorDpi(HMONITOR) const override { return dpi; }
    void rebindOutputStreams() override {}
    std::unique_ptr<tilora::EngineViewController> createViewController(
        int, int, const tilora::ProjectDescription& project) override {
        // Copied out here, since the checks on the converted command line happen after the host
        // has finished.
        arguments = project.entryPointArguments;
        auto made = std::make_unique<FakeController>(*this, makeView);
        controller = made.get();
        return made;
    }
};

FakeController::FakeController(FakeEngine& owner, bool makeView) : engine(owner) {
    if (makeView) {
        // A child window needs a parent at creation, and the host's window is not known here, so
        // it starts under the message-only parent.
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    engine.controllerAlive = true;
}

FakeController::~FakeController() {
    engine.controllerAlive = false;
    engine.controller = nullptr;
}

void FakeController::registerFileDialogPlugin() {
    ++engine.pluginsRegistered;
}

// Declared ahead because `presentFrame` schedules it, while its body needs the checks further
// down.
void CALLBACK inspectAndClose(HWND, UINT, UINT_PTR timer, DWORD);

void CALLBACK presentFrame(HWND, UINT, UINT_PTR timer, DWORD) {
    // Timers repeat until they are killed, and this one is meant to fire once.
    KillTimer(nullptr, timer);
    if (activeEngine && activeEngine->controller && activeEngine->controller->nextFrame) {
        // Taken out and cleared before the call, so the callback may register a new one without
        // destroying itself while it runs. The explicit null is needed because a moved-from
        // function has no defined content.
        auto callback = std::move(activeEngine->controller->nextFrame);
        activeEngine->controller->nextFrame = nullptr;
        callback();
        // Look at the window once the messages of showing it have been handled.
        SetTimer(nullptr, 0, 100, inspectAndClose);
    }
}

// Imitates a frame that arrives later: the callback runs from the message loop after 50 ms, never
// inside this call.
void FakeController::forceRedraw() {
    SetTimer(nullptr, 0, 50, presentFrame);
}

std::optional<LRESULT> FakeController::handleTopLevelWindowMessage(HWND, UINT message, WPARAM,
                                                                   LPARAM) {
    if (message == WM_SIZE) {
        ++engine.sizeMessagesSeen;
    }
    // No value means that the engine did not handle the message, so the host goes on with its own
    // handling.
    return std::nullopt;
}

void FakeController::reloadSystemFonts() {
    ++engine.fontReloads;
}

HWND findMainWindow() {
    return FindWindowW(L"TILORA_HOST_WINDOW", L"Tilora");
}

// A missing badge counts as not visible.
bool badgeVisible(HWND badge) {
    return badge && IsWindowVisible(badge);
}

// Walks the shown window through its states in a fixed order. The badge rectangle measured first
// is the reference for the later steps, so each step has to bring the window back before the next
// begins.
void checkShownWindow(HWND main, FakeEngine& engine) {
    CHECK(IsWindowVisible(main));
    RECT frame{};
    GetWindowRect(main, &frame);
    // Created at 144 DPI: origin and size scaled by 1.5.
    CHECK_EQ(frame.left, 15L);
    CHECK_EQ(frame.top, 15L);
    CHECK_EQ(frame.right - frame.left, 1920L);
    CHECK_EQ(frame.bottom - frame.top, 1080L);
    CHECK_EQ(engine.pluginsRegistered, 1);
    CHECK(engine.sizeMessagesSeen > 0);

    const HWND badge = FindWindowW(tilora::TitleBadgeWindow::kClassName, nullptr);
    CHECK(badge != nullptr);
    if (!badge) {
        return;
    }
    // An owned window stays above its owner and is destroyed along with it.
    CHECK_EQ(GetWindow(badge, GW_OWNER), main);
    CHECK(badgeVisible(badge));
    const LONG_PTR exStyle = GetWindowLongPtrW(badge, GWL_EXSTYLE);
    CHECK((exStyle & WS_EX_NOACTIVATE) != 0);
    CHECK((exStyle & WS_EX_TOOLWINDOW) != 0);
    // Mouse input over the badge must pass to the window beneath, so that the title bar can still
    // be dragged there.
    CHECK_EQ(SendMessageW(badge, WM_NCHITTEST, 0, 0), static_cast<LRESULT>(HTTRANSPARENT));
    // Claims the background as erased, so it is not filled separately before painting.
    CHECK_EQ(SendMessageW(badge, WM_ERASEBKGND, 0, 0), static_cast<LRESULT>(1));
    CHECK(SendMessageW(badge, WM_GETFONT, 0, 0) != 0);

    // The badge lies in the caption, centred on the wide window, between title and buttons.
    const UINT dpi = GetDpiForWindow(main);
    RECT box{};
    GetWindowRect(badge, &box);
    const int frameY = GetSystemMetricsForDpi(SM_CYFRAME, dpi);
    const int padded = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    const int caption = GetSystemMetricsForDpi(SM_CYCAPTION, dpi);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    CHECK_EQ(box.left, frame.left + (frame.right - frame.left - width) / 2);
    CHECK_EQ(box.top, frame.top + frameY + padded + (caption - height) / 2);
    const tilora::BadgeMargins margins = tilora::badgeMargins(static_cast<int>(dpi));
    HDC dc = GetDC(badge);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(badge, WM_GETFONT, 0, 0)));
    SIZE text{};
    GetTextExtentPoint32W(dc, tilora::TitleBadgeWindow::kNoticeText,
                          static_cast<int>(wcslen(tilora::TitleBadgeWindow::kNoticeText)), &text);
    SelectObject(dc, previous);
    ReleaseDC(badge, dc);
    // The horizontal margin counts four times and the vertical one twice, as in 250 + 4 × 24 = 346
    // at 96 DPI.
    CHECK_EQ(width, text.cx + 4 * margins.horizontal);
    CHECK_EQ(height, text.cy + 2 * margins.vertical);

    // Too narrow: hidden; wide again: back.
    SetWindowPos(main, nullptr, 15, 15, 260, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    // `SetWindowPos` delivers its messages before it returns, so the badge can be checked right
    // away.
    CHECK(!badgeVisible(badge));
    SetWindowPos(main, nullptr, 15, 15, 1920, 1080, SWP_NOZORDER | SWP_NOACTIVATE);
    CHECK(badgeVisible(badge));
    RECT again{};
    GetWindowRect(badge, &again);
    CHECK(EqualRect(&again, &box));

    // Minimised: hidden; restored: back in place.
    ShowWindow(main, SW_MINIMIZE);
    CHECK(!badgeVisible(badge));
    ShowWindow(main, SW_RESTORE);
    CHECK(badgeVisible(badge));
    GetWindowRect(badge, &again);
    CHECK(EqualRect(&again, &box));

    // A new monitor's DPI: the window takes the suggested rectangle and the badge follows.
    RECT suggested{100, 50, 100 + 1600, 50 + 900};
    // The message is sent by hand and leaves the window's real DPI as it was. That is why the old
    // badge size and metrics still hold in the checks below.
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT moved{};
    GetWindowRect(main, &moved);
    CHECK(EqualRect(&moved, &suggested));
    GetWindowRect(badge, &again);
    // The badge is centred on the new width of 1600, starting from the new left edge at 100.
    CHECK_EQ(again.left, 100L + (1600L - width) / 2);
    CHECK_EQ(again.top, 50L + frameY + padded + (caption - height) / 2);

    SendMessageW(main, WM_FONTCHANGE, 0, 0);
    CHECK_EQ(engine.fontReloads, 1);
}

void CALLBACK inspectAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const HWND main = findMainWindow();
    CHECK(main != nullptr);
    if (main) {
        checkShownWindow(main, *activeEngine);
        // Posted and not sent, so the window closes from the message loop after this callback has
        // returned.
        PostMessageW(main, WM_CLOSE, 0, 0);
    } else {
        // Without a window nothing else would end the message loop, and the test would hang.
        PostQuitMessage(0);
    }
}

void testHostWindow() {
    FakeEngine engine;
    engine.dpi = 144;
    activeEngine = &engine;
    std::wstring commandLine = L"tilora.exe one ? two";
    // The question mark only holds the place for half a surrogate pair, which must reach the
    // engine as an empty argument.
    commandLine[commandLine.find(L'?')] = static_cast<wchar_t>(0xd800);
    // Blocks until the window is closed. Meanwhile the timers do the work: a redraw request leads
    // to `presentFrame`, that to `inspectAndClose`, and that to the close message.
    const int exitCode = tilora::runHost(engine, commandLine.c_str());
    CHECK_EQ(exitCode, 0);
    // The controller and both windows must be gone by the time the host returns, not just when the
    // process ends.
    CHECK(!engine.controllerAlive);
    CHECK(findMainWindow() == nullptr);
    CHECK(FindWindowW(tilora::TitleBadgeWindow::kClassName, nullptr) == nullptr);
    const std::vector<std::string> arguments = {"one", "", "two"};
    CHECK(engine.arguments == arguments);

    // Without a view the host gives up before any message loop.
    FakeEngine broken;
    broken.makeView = false;
    activeEngine = &broken;
    // The failure is reported as exit code 1, and the controller already made still has to be
    // destroyed.
    CHECK_EQ(tilora::runHost(broken, L"tilora.exe"), 1);
    CHECK(!broken.controllerAlive);
    CHECK(findMainWindow() == nullptr);
    // The engines are locals of this function, so the global must not keep pointing at one.
    activeEngine = nullptr;
}

}  // namespace

int main() {
    testUtf8Conversion();
    testCommandLineSplitting();
    testMulDivAgreesWithWindows();
    testBadgePlacement();
    testResources();
    // The variable's presence counts, whatever its value.
    if (std::getenv("TILORA_WIN32_WINDOW_TEST")) {
        testHostWindow();
    } else {
        std::printf("window checks skipped: TILORA_WIN32_WINDOW_TEST is not set\n");
    }
    // The first text has no placeholder; the extra argument is then evaluated and ignored, which
    // `printf` allows.
    std::printf(failures == 0 ? "all checks passed\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
