#pragma once
// TRACED_LOCK: a re-entrant lock that remembers where it was last entered, so that a
// hang can be traced to the code holding it.
#include <cstdint>

#include "platform/threads.h"

namespace MxLib {

struct TRACED_LOCK {
    Platform::Lock* section = nullptr;
    char lockerFile[512] = {};
    int lockerLine = 0;
    uint32_t lockerThread = 0;
    // The literal last copied into lockerFile: the same literal again needs no copy.
    const char* lockerFileSource = nullptr;
};

// -1, with no section, when the lock cannot be had.
int LockInit(TRACED_LOCK* lock);
int LockDelete(TRACED_LOCK* lock);
int LockAcquire(TRACED_LOCK* lock, const char* file, int line);
void LockRelease(TRACED_LOCK* lock);

// Holds a lock for a scope.
class LockScope {
public:
    LockScope(TRACED_LOCK* lock, const char* file, int line) : lock_(lock) { LockAcquire(lock, file, line); }
    ~LockScope() { LockRelease(lock_); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    TRACED_LOCK* lock_;
};

}  // namespace MxLib

#define MX_LOCK(lock) ::MxLib::LockAcquire((lock), __FILE__, __LINE__)
