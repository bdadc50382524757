/*
 * Fills the process's one WIN_API_TABLE at run time by walking kWinApiNames, where each module
 * entry opens its library with LoadLibraryA and the function entries after it take GetProcAddress
 * results, or null when the function or library is absent. Loading and unloading run under one
 * exclusive SRW lock, while readers test the table's loaded flag through an atomic view and skip
 * the lock once it is set. After loading, useW records whether the W functions work. Unloading
 * frees each module handle and zeroes the whole table, so a later call loads it afresh.
 */
#include "platform/windows/win_api_table.h"

#include <atomic>
#include <cstring>

namespace Platform::Native {

WIN_API_TABLE g_WinApi{};

#pragma push_macro("SetWindowLongPtrA")
#pragma push_macro("SetWindowLongPtrW")
#pragma push_macro("GetWindowLongPtrA")
#pragma push_macro("GetWindowLongPtrW")
#pragma push_macro("SetClassLongPtrA")
#pragma push_macro("SetClassLongPtrW")
#undef SetWindowLongPtrA
#undef SetWindowLongPtrW
#undef GetWindowLongPtrA
#undef GetWindowLongPtrW
#undef SetClassLongPtrA
#undef SetClassLongPtrW

// Module entries record the offset of their handle field, function entries that of their pointer
// field; D and T entries share one form because only the field's type differs.
#define TARQ_WIN_API_MODULE_NAME(field, file) {true, file, offsetof(WIN_API_TABLE, field)},
#define TARQ_WIN_API_FUNCTION_NAME(name) {false, #name, offsetof(WIN_API_TABLE, name)},
const WinApiName kWinApiNames[] = {
    TARQ_WIN_API_LIST(TARQ_WIN_API_MODULE_NAME, TARQ_WIN_API_FUNCTION_NAME, TARQ_WIN_API_FUNCTION_NAME)};
#undef TARQ_WIN_API_MODULE_NAME
#undef TARQ_WIN_API_FUNCTION_NAME

#pragma pop_macro("SetWindowLongPtrA")
#pragma pop_macro("SetWindowLongPtrW")
#pragma pop_macro("GetWindowLongPtrA")
#pragma pop_macro("GetWindowLongPtrW")
#pragma pop_macro("SetClassLongPtrA")
#pragma pop_macro("SetClassLongPtrW")

const size_t kWinApiNameCount = sizeof kWinApiNames / sizeof kWinApiNames[0];

namespace {

// loaded is a plain int32_t viewed through atomic_ref, which needs no more than its natural
// alignment.
static_assert(std::atomic_ref<int32_t>::required_alignment <= alignof(int32_t));

// Guards loading and unloading; readers test the loaded flag without it.
SRWLOCK g_lock = SRWLOCK_INIT;
bool g_forceNarrow = false;

std::atomic_ref<int32_t> LoadedFlag() {
    return std::atomic_ref<int32_t>(g_WinApi.loaded);
}

// Copies the pointer value itself, not what it points to, into the field at offset.
void Store(size_t offset, const void* value) {
    std::memcpy(reinterpret_cast<char*>(&g_WinApi) + offset, &value, sizeof value);
}

void* Fetch(size_t offset) {
    void* value;
    std::memcpy(&value, reinterpret_cast<const char*>(&g_WinApi) + offset, sizeof value);
    return value;
}

// A system without working W functions returns without writing the buffer.
int32_t ProbeWide() {
    wchar_t buffer[1024];
    // A sentinel: if the call leaves the buffer untouched, the first element stays 0xFFFF and the
    // probe yields 0.
    buffer[0] = wchar_t(0xFFFF);
    g_WinApi.GetCurrentDirectoryW(1024, buffer);
    return buffer[0] != wchar_t(0xFFFF) ? 1 : 0;
}

void LoadLocked() {
    if (LoadedFlag().load(std::memory_order_relaxed)) return;
    HMODULE module = nullptr;
    bool loadThisModule = false;
    for (size_t i = 0; i < kWinApiNameCount; ++i) {
        const WinApiName& entry = kWinApiNames[i];
        if (entry.isModule) {
            module = static_cast<HMODULE>(Fetch(entry.offset));
            // A module whose handle is already set skips its whole group, so those function fields
            // keep what they hold.
            loadThisModule = module == nullptr;
            if (loadThisModule) {
                module = LoadLibraryA(entry.name);
                Store(entry.offset, module);
            }
            continue;
        }
        if (!loadThisModule) continue;
        // When LoadLibraryA failed, every function of that group is stored as null.
        Store(entry.offset, module ? reinterpret_cast<void*>(GetProcAddress(module, entry.name)) : nullptr);
    }
    g_WinApi.useW = g_forceNarrow ? 0 : ProbeWide();
    // The release store pairs with the acquire loads in WinApiLoad and WinApiEnsure, so a reader
    // that sees 1 also sees every stored pointer.
    LoadedFlag().store(1, std::memory_order_release);
}

void UnloadLocked() {
    if (!LoadedFlag().load(std::memory_order_relaxed)) return;
    for (size_t i = 0; i < kWinApiNameCount; ++i) {
        const WinApiName& entry = kWinApiNames[i];
        if (!entry.isModule) continue;
        if (auto module = static_cast<HMODULE>(Fetch(entry.offset))) FreeLibrary(module);
    }
    // Every handle and pointer goes with the flags.
    std::memset(static_cast<void*>(&g_WinApi), 0, sizeof g_WinApi);
}

class Guard {
public:
    Guard() { AcquireSRWLockExclusive(&g_lock); }
    ~Guard() { ReleaseSRWLockExclusive(&g_lock); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

}  // namespace

int WinApiLoad() {
    if (LoadedFlag().load(std::memory_order_acquire)) return 0;
    Guard guard;
    LoadLocked();
    return 0;
}

int WinApiUnload() {
    Guard guard;
    UnloadLocked();
    return 0;
}

void WinApiEnsure() {
    if (LoadedFlag().load(std::memory_order_acquire)) return;
    Guard guard;
    // Checked again under the lock, since another thread may have loaded while this one waited.
    if (LoadedFlag().load(std::memory_order_relaxed)) return;
    LoadLocked();
    // Without this the system scales the window and reports 96 DPI whatever the display.
    if (g_WinApi.SetProcessDpiAwareness) g_WinApi.SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
}

WIN_API_TABLE& WinApi() {
    WinApiEnsure();
    return g_WinApi;
}

void WinApiForceNarrowForTesting(bool narrow) {
    WinApiEnsure();
    // Taken only after WinApiEnsure returns, because that call acquires the same lock and an
    // exclusive SRW lock cannot be re-entered.
    Guard guard;
    g_forceNarrow = narrow;
    g_WinApi.useW = narrow ? 0 : ProbeWide();
}

}  // namespace Platform::Native
