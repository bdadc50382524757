// The caption commands are the window manager's here; the game does not send them.
#include "platform/window_commands.h"

namespace Platform {

void WindowMaximize(uintptr_t) {}
void WindowRestore(uintptr_t) {}
bool MaximizedClientSize(int32_t&, int32_t&) {
    return false;
}

}  // namespace Platform
