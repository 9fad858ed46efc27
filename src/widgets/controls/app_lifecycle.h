#pragma once

#include <cstdint>
#include <functional>

namespace tilora {

// The platform's request to end the application (the user closes the main window) goes through
// here. A screen that guards a document registers a handler; the newest handler answers.
class AppLifecycle {
  public:
    using Answer = std::function<void(bool exit)>;
    using Handler = std::function<void(Answer answer)>;
    using HandlerId = std::uint64_t;

    static HandlerId addExitHandler(Handler handler);
    static void removeExitHandler(HandlerId id);
    // Asks the newest handler; without one the answer is exit at once. The answer may come later
    // (after a dialog), always on the UI thread.
    static void requestExit(Answer answer);
};

}  // namespace tilora
