#pragma once

// What crosses between the `tilora` executable and the application library app.so: start-up data
// in, the root widget and the exit question out. Nothing else is shared; the executable links no
// part of the application, so every process-wide object exists once, inside app.so.

class QWidget;

namespace tilora {
class FileDialogs;
}

extern "C" {

struct TiloraStartup {
    // The command-line arguments without the program name, as UTF-8 strings in order.
    int argumentCount;
    const char* const* arguments;
    // The host's native file dialogs, registered by the application at start.
    tilora::FileDialogs* fileDialogs;
    // Filled in by the application: asks whether it may end (the user closes the window). The
    // answer comes through answer(context, exit) on the UI thread, possibly after a dialog.
    void (*requestExit)(void (*answer)(void* context, int exit), void* context);
};

// Creates the root widget of the user interface; null when it cannot be created.
using TiloraAppMain = QWidget* (*)(TiloraStartup* startup);
}

#define TILORA_APP_MAIN_SYMBOL "tilora_app_main"
