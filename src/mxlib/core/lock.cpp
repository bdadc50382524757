/*
 * Wraps a platform lock with a record of the file, line and thread that last entered it. LockInit
 * makes the section, LockAcquire enters and then records, LockRelease leaves, and LockDelete frees
 * the section.
 */
#include "mxlib/core/lock.h"

#include <cstring>
#include <new>

#include "mxlib/core/system_services.h"

namespace MxLib {

int LockInit(TRACED_LOCK* lock) {
    // A lock that cannot be had leaves the section unset for the caller to see.
    try {
        // On allocation failure the section stays null and LockInit returns -1.
        lock->section = CoreThreads().CreateLock().release();
    } catch (const std::bad_alloc&) {
        lock->section = nullptr;
    }
    lock->lockerFile[0] = '\0';
    lock->lockerFileSource = nullptr;
    lock->lockerLine = 0;
    lock->lockerThread = 0;
    return lock->section ? 0 : -1;
}

int LockDelete(TRACED_LOCK* lock) {
    delete lock->section;
    lock->section = nullptr;
    return 0;
}

int LockAcquire(TRACED_LOCK* lock, const char* file, int line) {
    const uint32_t thread = CoreThreadId();
    lock->section->Enter();
    // The name is copied only when the pointer differs from the one last copied, or is null. A
    // null file leaves an empty name.
    if (file != lock->lockerFileSource || !file) {
        size_t length = 0;
        if (file) {
            while (length < sizeof lock->lockerFile - 1 && file[length] != '\0') ++length;
            // At most 511 bytes are copied, so a long name is cut and the terminator always fits.
            std::memcpy(lock->lockerFile, file, length);
        }
        lock->lockerFile[length] = '\0';
        lock->lockerFileSource = file;
    }
    // These fields are written after Enter, so only the holder updates them.
    lock->lockerLine = line;
    lock->lockerThread = thread;
    return 0;
}

void LockRelease(TRACED_LOCK* lock) {
    lock->section->Leave();
}

}  // namespace MxLib
