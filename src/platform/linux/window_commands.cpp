// The caption's commands through the window service: the SDL window gives them itself, as
// Windows' caption buttons would (with or without a window manager to ask).
#include "platform/window_commands.h"
#include "platform/services.h"

namespace Platform {

namespace {

constexpr uintptr_t kScMaximize = 0xF030;
constexpr uintptr_t kScRestore = 0xF120;
constexpr uint32_t kWsOverlappedWindow = 0x00CF0000;

// A command for a window that is not the open one goes nowhere.
WindowService* WindowOf(uintptr_t window) {
    WindowService* service = Installed().window;
    return service && window != 0 && service->NativeHandle() == window ? service : nullptr;
}

}  // namespace

void WindowMaximize(uintptr_t window) {
    if (WindowService* service = WindowOf(window)) service->SystemCommand(kScMaximize);
}

void WindowRestore(uintptr_t window) {
    if (WindowService* service = WindowOf(window)) service->SystemCommand(kScRestore);
}

bool MaximizedClientSize(int32_t& width, int32_t& height) {
    WindowService* service = Installed().window;
    if (!service) return false;
    const DesktopInfo desktop = service->Desktop();
    // A maximised window keeps its caption inside the work area.
    int frameWidth = 0, frameHeight = 0;
    service->FrameSize(kWsOverlappedWindow, 0, 0, 0, frameWidth, frameHeight);
    width = desktop.workRight - desktop.workLeft - frameWidth;
    height = desktop.workBottom - desktop.workTop - frameHeight;
    return width > 0 && height > 0;
}

}  // namespace Platform
