#include "host_window.h"

namespace tilora {

HostWindow::HostWindow(Engine& engine, const ProjectDescription& project)
    : Win32Window([&engine](HMONITOR monitor) { return engine.monitorDpi(monitor); }),
      _engine(engine),
      _project(project) {}

// The base destructor can no longer reach onDestroyed here; the controller goes with the member.
HostWindow::~HostWindow() = default;

bool HostWindow::onCreated() {
    if (!Win32Window::onCreated()) {
        return false;
    }
    const RECT frame = clientArea();
    _viewController =
        _engine.createViewController(frame.right - frame.left, frame.bottom - frame.top, _project);
    if (!_viewController || !_viewController->hasEngine() || !_viewController->hasView()) {
        return false;
    }
    _viewController->registerFileDialogPlugin();
    attachContent(_viewController->viewWindow());
    _viewController->setNextFrameCallback([this] { show(); });
    // A frame may already have been finished before the callback was set; this schedules another.
    _viewController->forceRedraw();
    return true;
}

void HostWindow::onDestroyed() {
    _viewController.reset();
}

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept {
    if (_viewController) {
        if (const auto result =
                _viewController->handleTopLevelWindowMessage(window, message, wparam, lparam)) {
            return *result;
        }
    }
    if (message == WM_FONTCHANGE && _viewController) {
        _viewController->reloadSystemFonts();
    }
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

}  // namespace tilora
