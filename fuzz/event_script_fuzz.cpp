// The headless platform's event script comes from test files: any bytes must give
// either events or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Platform::ScriptedEvent> events;
    std::string error;
    const bool ok =
        Platform::ParseEventScript(std::string_view(reinterpret_cast<const char*>(data), size), events, error);
    if (ok != error.empty() && ok) __builtin_trap();
    if (!ok && !events.empty()) __builtin_trap();
    for (size_t i = 1; i < events.size(); ++i)
        if (events[i].frame < events[i - 1].frame) __builtin_trap();
    return 0;
}
