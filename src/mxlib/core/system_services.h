#pragma once
// The platform services the layer core runs on: the installed ones, or this target's own
// when nothing has been installed yet (allocation and locks may be used before start-up).
#include "platform/services.h"

namespace MxLib {

Platform::ClockService& CoreClock();
Platform::ThreadService& CoreThreads();
Platform::MemoryPageService& CorePages();
Platform::ComService& CoreCom();
// The calling thread's id, asked of the system once per thread: a thread's id never
// changes, and a system call on every lock entry would cost more than the lock.
uint32_t CoreThreadId();

// Hooks into the parts of the layer that are started later: the message pump, the
// library's orderly end and the process exit. Null hooks are skipped (exit: the default).
using MessagePumpHook = int (*)();
using LibraryEndHook = void (*)();
using ProcessExitHook = void (*)(int code);
void MessagePumpHookSet(MessagePumpHook hook);
void LibraryEndHookSet(LibraryEndHook hook);
void ProcessExitHookSet(ProcessExitHook hook);
int CallMessagePump();  // 0 when no hook is set
void CallLibraryEnd();
[[noreturn]] void CallProcessExit(int code);

}  // namespace MxLib
