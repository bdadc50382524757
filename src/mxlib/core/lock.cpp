#include "mxlib/core/lock.h"

#include <cstring>

#include "mxlib/core/system_services.h"

namespace MxLib {

int LockInit(TRACED_LOCK* lock) {
    lock->section = CoreThreads().CreateLock().release();
    lock->lockerFile[0] = '\0';
    lock->lockerFileSource = nullptr;
    lock->lockerLine = 0;
    lock->lockerThread = 0;
    return 0;
}

int LockDelete(TRACED_LOCK* lock) {
    delete lock->section;
    lock->section = nullptr;
    return 0;
}

namespace {
// Asking the system for the thread id on every entry would cost more than the lock.
thread_local uint32_t t_threadId = 0;
}  // namespace

int LockAcquire(TRACED_LOCK* lock, const char* file, int line) {
    if (t_threadId == 0) t_threadId = CoreThreads().CurrentThreadId();
    const uint32_t thread = t_threadId;
    lock->section->Enter();
    if (file != lock->lockerFileSource || !file) {
        size_t length = 0;
        if (file) {
            while (length < sizeof lock->lockerFile - 1 && file[length] != '\0') ++length;
            std::memcpy(lock->lockerFile, file, length);
        }
        lock->lockerFile[length] = '\0';
        lock->lockerFileSource = file;
    }
    lock->lockerLine = line;
    lock->lockerThread = thread;
    return 0;
}

void LockRelease(TRACED_LOCK* lock) {
    lock->section->Leave();
}

}  // namespace MxLib
