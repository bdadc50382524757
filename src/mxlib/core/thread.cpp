/*
 * Runs a caller's function on a platform thread described by a THREAD_RECORD. OsThreadSpawn stores
 * the function and its argument in the record and starts OsThreadEntry with the record itself, so
 * the record must stay alive while the thread runs. The record then owns the platform handle until
 * OsThreadClose joins the thread and deletes the handle. Every other call does nothing when the
 * record has no handle.
 */
#include "mxlib/core/thread.h"

#include "mxlib/core/system_services.h"

namespace MxLib {

namespace {
// The start routine: the platform thread begins suspended, so the body only runs the
// record's function once woken.
void OsThreadEntry(void* user) {
    auto* record = static_cast<THREAD_RECORD*>(user);
    record->function(record, record->user);
}
}  // namespace

int OsThreadSpawn(THREAD_RECORD* record, ThreadFunction function, void* user) {
    record->function = function;
    record->user = user;
    // The record, not the user value, is the start argument; OsThreadEntry reads the function and
    // argument back out of it.
    auto thread = CoreThreads().Spawn(&OsThreadEntry, record);
    // On failure both fields are cleared, so Wake, the priority calls and Close all see no handle
    // and do nothing.
    if (!thread) {
        record->thread = nullptr;
        record->threadId = 0;
        return -1;
    }
    record->threadId = thread->Id();
    // release moves ownership of the handle into the record; only OsThreadClose deletes it.
    record->thread = thread.release();
    return 0;
}

int OsThreadWake(THREAD_RECORD* record) {
    return record->thread && record->thread->Wake() ? 1 : 0;
}

void OsThreadSuspendSelf() {
    CoreThreads().SuspendSelf();
}

void OsThreadPrioritySet(THREAD_RECORD* record, int level) {
    // Levels outside 0..3 are ignored, as is a record without a handle.
    if (level < 0 || level > 3 || !record->thread) return;
    record->thread->SetPriority(level);
}

void OsThreadTimeCriticalSet(THREAD_RECORD* record) {
    if (record->thread) record->thread->SetPriority(Platform::kThreadPriorityTimeCritical);
}

int OsThreadClose(THREAD_RECORD* record) {
    // With no handle this returns 0, so a second Close after a successful one returns 0 and does
    // nothing.
    if (!record->thread) return 0;
    record->thread->Join();
    delete record->thread;
    record->thread = nullptr;
    return 1;
}

int OsThreadHasHandle(const THREAD_RECORD* record) {
    return record->thread ? 1 : 0;
}

uint32_t OsThreadCurrentId() {
    return CoreThreads().CurrentThreadId();
}

void SleepMs(uint32_t ms) {
    CoreClock().SleepMs(ms);
}

}  // namespace MxLib
