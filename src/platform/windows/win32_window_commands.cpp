// The caption's maximise and restore commands, sent as the system sends them, so the
// window's own handling (and the game's message hook) sees them.
#include "platform/window_commands.h"
#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

namespace Platform {

void WindowMaximize(uintptr_t window) {
    if (window) Native::WinApi().SendMessageW(reinterpret_cast<HWND>(window), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void WindowRestore(uintptr_t window) {
    if (window) Native::WinApi().SendMessageW(reinterpret_cast<HWND>(window), WM_SYSCOMMAND, SC_RESTORE, 0);
}

bool MaximizedClientSize(int32_t& width, int32_t& height) {
    auto& api = Native::WinApi();
    if (!api.GetSystemMetrics) return false;
    width = api.GetSystemMetrics(SM_CXFULLSCREEN);
    height = api.GetSystemMetrics(SM_CYFULLSCREEN);
    return width > 0 && height > 0;
}

}  // namespace Platform
