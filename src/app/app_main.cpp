// The one entry point of app.so.

#include <QStringList>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

#include <QSettings>
#include "app/app_entry.h"
#include "app/tilora_app.h"
#include "models/collage_model.h"
#include "platform/file_io_service.h"
#include "platform/image_import_service.h"
#include "platform/recent_projects.h"
#include "widgets/controls/app_lifecycle.h"

namespace {

// A failed registration is reported on the console and start-up goes on; the service then fails
// when used and the screen that used it says so.
void registerService(const char* service, const std::function<void()>& registration) {
    try {
        registration();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tilora: registering %s failed: %s\n", service, e.what());
    } catch (...) {
        // Catches what is not a std::exception too, so one failed service cannot keep the next
        // from being registered.
        std::fprintf(stderr, "tilora: registering %s failed: unknown error\n", service);
    }
}

// Both pointers are captured by value because the answer may come after this function has
// returned. The bool becomes 1 or 0 for the C interface.
void requestExit(void (*answer)(void* context, int exit), void* context) {
    tilora::AppLifecycle::requestExit([answer, context](bool exit) {
        if (answer)
            answer(context, exit ? 1 : 0);
    });
}

}  // namespace

// Services are registered before the widget is built, because its constructor may already open a
// project or photos from the arguments. The widget has no parent, so its deletion is up to the
// caller.
extern "C" Q_DECL_EXPORT QWidget* tilora_app_main(TiloraStartup* startup) {
    if (!startup)
        return nullptr;
    registerService("the native file dialogs", [startup] {
        if (!startup->fileDialogs)
            throw std::runtime_error("the host handed over no dialog provider");
        tilora::FileDialogs::setInstance(startup->fileDialogs);
    });
    // Only the factory is handed over here; each call of it makes a new import service.
    registerService("the photo import", [] {
        tilora::CollageModel::setDefaultImporterFactory(
            [] { return std::make_unique<tilora::ImageImportService>(); });
    });
    registerService("the recent projects", [] {
        tilora::RecentProjects::instance().useSettings(tilora::RecentProjects::userSettings());
    });
    startup->requestExit = &requestExit;

    // The arguments are copied into QStrings, so the interface does not depend on the host's array
    // later.
    QStringList arguments;
    for (int i = 0; i < startup->argumentCount; ++i)
        arguments << QString::fromUtf8(startup->arguments[i]);
    try {
        return new tilora::TiloraApp(arguments);
    } catch (const std::exception& e) {
        // A null result tells the host that there is no widget to show.
        std::fprintf(stderr, "tilora: the user interface could not be created: %s\n", e.what());
        return nullptr;
    }
}
