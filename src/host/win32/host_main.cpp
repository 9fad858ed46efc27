/*
 * Sets up console and COM, creates the main window, then pumps messages on the same thread until
 * the loop ends.
 */
#include "host_main.h"

#include <objbase.h>

#include "command_line.h"
#include "console.h"
#include "host_window.h"

namespace tilora {

int runHost(Engine& engine, const wchar_t* commandLine) {
    attachConsole([&engine] { engine.rebindOutputStreams(); });
    // The native file dialogs need a single-threaded apartment on the UI thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const ProjectDescription project =
        ProjectDescription::forDataFolder(L"data", commandLineArguments(commandLine));
    HostWindow window(engine, project);
    if (!window.create(L"Tilora", {10, 10}, {1280, 720})) {
        return 1;
    }
    window.setQuitOnClose(true);

    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; testing for more than 0 ends the loop
    // on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    return 0;
}

}  // namespace tilora
