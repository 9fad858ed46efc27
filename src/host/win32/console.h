#pragma once

#include <functional>

namespace tilora {

// Makes diagnostic output visible where it can be seen: in the console the program was started
// from, or in a new console while a debugger is attached. Started from the desktop, the program
// gets no console. `rebindStreams` lets the engine point its own output at the console.
void attachConsole(const std::function<void()>& rebindStreams);

}  // namespace tilora
