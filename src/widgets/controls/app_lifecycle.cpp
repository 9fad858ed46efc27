/*
 * Keeps exit handlers in order of registration and passes an exit request to the last one.
 */
#include "widgets/controls/app_lifecycle.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tilora {

namespace {

std::vector<std::pair<AppLifecycle::HandlerId, AppLifecycle::Handler>>& handlers() {
    static std::vector<std::pair<AppLifecycle::HandlerId, AppLifecycle::Handler>> all;
    return all;
}

}  // namespace

AppLifecycle::HandlerId AppLifecycle::addExitHandler(Handler handler) {
    // Ids count up and are not reused, so removing an old id cannot hit a newer handler.
    static HandlerId next = 1;
    handlers().emplace_back(next, std::move(handler));
    return next++;
}

void AppLifecycle::removeExitHandler(HandlerId id) {
    std::erase_if(handlers(), [id](const auto& entry) { return entry.first == id; });
}

void AppLifecycle::requestExit(Answer answer) {
    if (handlers().empty()) {
        answer(true);
        return;
    }
    // Called through a copy, because the handler may remove itself from the list while it runs.
    Handler handler = handlers().back().second;
    handler(std::move(answer));
}

}  // namespace tilora
