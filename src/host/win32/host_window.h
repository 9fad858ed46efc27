#pragma once

#include <memory>

#include "engine_view.h"
#include "project_description.h"
#include "win32_window.h"

namespace tilora {

// The main window with the engine's view inside. It stays invisible until the application has
// drawn its first frame and then appears at once with its content.
class HostWindow : public Win32Window {
  public:
    HostWindow(Engine& engine, const ProjectDescription& project);
    ~HostWindow() override;

  protected:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam,
                          LPARAM lparam) noexcept override;
    bool onCreated() override;
    void onDestroyed() override;

  private:
    Engine& _engine;
    ProjectDescription _project;
    std::unique_ptr<EngineViewController> _viewController;
};

}  // namespace tilora
