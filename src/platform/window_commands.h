#pragma once
// The system's maximise and restore commands for a top-level window, as its caption buttons
// give them, and the client size a maximised window gets. Each target defines them once;
// a target without them does nothing and knows no size.
#include <cstdint>

namespace Platform {

void WindowMaximize(uintptr_t window);
void WindowRestore(uintptr_t window);
// False when the system does not say.
bool MaximizedClientSize(int32_t& width, int32_t& height);

}  // namespace Platform
