#include "console.h"

#include <io.h>
#include <windows.h>
#include <cstdio>
#include <iostream>

namespace tilora {

namespace {

// A GUI program's standard streams lead nowhere unless the parent handed it a file or pipe; only
// those are pointed at the console, so that redirected output stays where the user sent it.
bool streamLeadsNowhere(FILE* stream) {
    const int descriptor = _fileno(stream);
    if (descriptor < 0) {
        return true;
    }
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle == -1 || handle == -2;
}

void openConsoleStreams() {
    FILE* unused = nullptr;
    if (streamLeadsNowhere(stdout) && freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
        _dup2(_fileno(stdout), 1);
    }
    if (streamLeadsNowhere(stderr) && freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
}

}  // namespace

void attachConsole(const std::function<void()>& rebindStreams) {
    bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached && IsDebuggerPresent()) {
        attached = AllocConsole() != 0;
    }
    if (!attached) {
        return;
    }
    // Attaching alone connects nothing: the streams of a GUI program are opened at start, when
    // there was no console yet.
    openConsoleStreams();
    if (rebindStreams) {
        rebindStreams();
    }
}

}  // namespace tilora
