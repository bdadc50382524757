#pragma once
// The types every file set shares: stream and find handles, the search record in its two
// forms and the table of file functions that the layer reads through.
#include <cstddef>
#include <cstdint>

#include "mxlib/core/clock.h"

namespace MxLib {

// A stream handle and a find handle belong to the set that made them. 0 is never a valid
// stream handle and -1 never a valid find handle. Pointer-sized so a set may hand out
// the address of its record.
using STREAM_HANDLE = uintptr_t;
using FIND_HANDLE = intptr_t;
constexpr FIND_HANDLE kNoFind = -1;

constexpr int kFileInfoNameUnits = 260;

struct FILE_INFOW {
    char16_t name[kFileInfoNameUnits];
    int32_t directory;
    uint64_t size;
    DATE_TIME_REC creationTime;
    DATE_TIME_REC writeTime;
};

struct FILE_INFOA {
    char name[kFileInfoNameUnits];
    int32_t directory;
    uint64_t size;
    DATE_TIME_REC creationTime;
    DATE_TIME_REC writeTime;
};

// Seek origins.
enum : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

struct FILE_ACCESS_FUNCS {
    STREAM_HANDLE (*open)(const char16_t* path, int readAhead, int blocking, int asyncRead);
    int (*close)(STREAM_HANDLE stream);
    int64_t (*tell)(STREAM_HANDLE stream);
    int (*seek)(STREAM_HANDLE stream, int64_t offset, int origin);
    size_t (*read)(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream);
    int (*eof)(STREAM_HANDLE stream);
    int (*idleCheck)(STREAM_HANDLE stream);
    int (*isArchived)(STREAM_HANDLE stream);
    int (*changeDir)(const char16_t* path);
    int (*getDir)(char16_t* buffer);
    int (*getDirBounded)(char16_t* buffer, size_t bytes);
    FIND_HANDLE (*findFirst)(const char16_t* pattern, FILE_INFOW* info);
    int (*findNext)(FIND_HANDLE find, FILE_INFOW* info);
    int (*findClose)(FIND_HANDLE find);
};

}  // namespace MxLib
