/*
 * Hands out the platform services the core uses, preferring the installed ones over a native set
 * made once on first use. The thread id is cached per thread. Three hooks are kept in atomics;
 * each Call entry reads its hook once and calls it only if it is set. The process exit also ends
 * the process when no hook is set.
 */
#include "mxlib/core/system_services.h"

#include <atomic>
#include <cstdlib>

namespace MxLib {

namespace {
// Built on the first call and kept for the rest of the process.
const Platform::Services& Native() {
    static const Platform::Services native = Platform::NativeServices();
    return native;
}
std::atomic<MessagePumpHook> g_pump{nullptr};
std::atomic<LibraryEndHook> g_end{nullptr};
std::atomic<ProcessExitHook> g_exit{nullptr};
}  // namespace

Platform::ClockService& CoreClock() {
    // Installed services are looked up on every call, so services installed later take effect at
    // once.
    auto* clock = Platform::Installed().clock;
    return clock ? *clock : *Native().clock;
}

Platform::ThreadService& CoreThreads() {
    auto* threads = Platform::Installed().threads;
    return threads ? *threads : *Native().threads;
}

uint32_t CoreThreadId() {
    // Per thread, 0 means not yet read, so a service that answers 0 is asked again on every call.
    static thread_local uint32_t id = 0;
    if (id == 0) id = CoreThreads().CurrentThreadId();
    return id;
}

Platform::MemoryPageService& CorePages() {
    auto* pages = Platform::Installed().pages;
    return pages ? *pages : *Native().pages;
}

Platform::ComService& CoreCom() {
    auto* com = Platform::Installed().com;
    return com ? *com : *Native().com;
}

void MessagePumpHookSet(MessagePumpHook hook) {
    g_pump = hook;
}
void LibraryEndHookSet(LibraryEndHook hook) {
    g_end = hook;
}
void ProcessExitHookSet(ProcessExitHook hook) {
    g_exit = hook;
}

int CallMessagePump() {
    // Loads the hook once into a local, so a concurrent reset cannot change it between the test
    // and the call.
    MessagePumpHook hook = g_pump;
    return hook ? hook() : 0;
}

void CallLibraryEnd() {
    LibraryEndHook hook = g_end;
    if (hook) hook();
}

void CallProcessExit(int code) {
    ProcessExitHook hook = g_exit;
    if (hook) hook(code);
    // Like ending the process from the system: no static destructors of a half-stopped layer.
    std::_Exit(code);
}

}  // namespace MxLib
