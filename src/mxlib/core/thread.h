#pragma once
// THREAD_RECORD: the layer's thread wrapper. Its threads start suspended and run their
// function once woken; they park themselves with OsThreadSuspendSelf.
#include <cstdint>

#include "platform/threads.h"

namespace MxLib {

struct THREAD_RECORD;
using ThreadFunction = void (*)(THREAD_RECORD* record, void* user);

struct THREAD_RECORD {
    ThreadFunction function = nullptr;
    void* user = nullptr;
    Platform::Thread* thread = nullptr;  // the thread handle
    uint32_t threadId = 0;
};

int OsThreadSpawn(THREAD_RECORD* record, ThreadFunction function, void* user);
int OsThreadWake(THREAD_RECORD* record);
void OsThreadSuspendSelf();
void OsThreadPrioritySet(THREAD_RECORD* record, int level);
// Above every level of OsThreadPrioritySet: for the threads that keep the sound device fed.
void OsThreadTimeCriticalSet(THREAD_RECORD* record);
// Waits for the thread's function to return, then closes the handle.
int OsThreadClose(THREAD_RECORD* record);
int OsThreadHasHandle(const THREAD_RECORD* record);
uint32_t OsThreadCurrentId();
void SleepMs(uint32_t ms);

}  // namespace MxLib
