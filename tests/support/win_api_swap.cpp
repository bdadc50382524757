/*
 * Reaches into the platform's Win32 function table by name. WinApiEntrySwap finds the name in
 * kWinApiNames, skipping module entries, and overwrites the g_WinApi slot at that entry's byte
 * offset.
 */
#ifdef _WIN32
#include "platform/windows/win_api_table.h"
// After the table's header.
#include "support/win_api_swap.h"

#include <cstring>

namespace TestSupport {

void* WinApiEntrySwap(const char* name, void* replacement) {
    using namespace Platform::Native;
    WinApiEnsure();
    for (size_t i = 0; i < kWinApiNameCount; ++i) {
        const WinApiName& entry = kWinApiNames[i];
        if (entry.isModule || std::strcmp(entry.name, name) != 0) continue;
        char* field = reinterpret_cast<char*>(&g_WinApi) + entry.offset;
        void* held;
        // The old pointer is copied out before the new one goes in, so swapping it back restores
        // the table.
        std::memcpy(&held, field, sizeof held);
        std::memcpy(field, &replacement, sizeof replacement);
        return held;
    }
    return nullptr;
}

void WinApiNarrowForce(bool narrow) {
    Platform::Native::WinApiForceNarrowForTesting(narrow);
}

}  // namespace TestSupport
#endif
