#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "project_description.h"

namespace tilora {

// A running UI engine with its view, as the host window uses it. Destroying the controller shuts
// the view and the engine down.
class EngineViewController {
  public:
    virtual ~EngineViewController() = default;

    virtual bool hasEngine() const = 0;
    virtual bool hasView() const = 0;
    // The view's native window, to be re-parented into the main window.
    virtual HWND viewWindow() const = 0;
    // Registers the native file-dialog plug-in with the engine's registrar for it.
    virtual void registerFileDialogPlugin() = 0;
    // Calls `callback` once, on the UI thread, when the next frame has been presented.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void forceRedraw() = 0;
    // Offers a top-level window message to the engine and its plug-ins; the result when one of
    // them handled it.
    virtual std::optional<LRESULT> handleTopLevelWindowMessage(HWND window, UINT message,
                                                               WPARAM wparam, LPARAM lparam) = 0;
    virtual void reloadSystemFonts() = 0;
};

// The engine library's process-wide services.
class Engine {
  public:
    virtual ~Engine() = default;

    // The DPI of a monitor; 96 means 100 %.
    virtual UINT monitorDpi(HMONITOR monitor) const = 0;
    // Points the engine's own diagnostic output at a newly attached console.
    virtual void rebindOutputStreams() = 0;
    // A controller whose view is `width` × `height` physical pixels, running an engine made from
    // `project`; it may come without engine or view when that could not be created.
    virtual std::unique_ptr<EngineViewController> createViewController(
        int width, int height, const ProjectDescription& project) = 0;
};

}  // namespace tilora
