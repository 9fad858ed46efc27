#pragma once

#include "engine_view.h"

namespace tilora {

// The whole life of the host process around an engine: console, COM, the main window titled
// "Tilora" and the message loop. Returns the process exit code: 0 after the window was closed,
// 1 when the window or the engine's view could not be created.
int runHost(Engine& engine, const wchar_t* commandLine);

}  // namespace tilora
