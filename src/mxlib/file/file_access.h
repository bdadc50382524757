#pragma once
// The installed table of file functions every reader goes through, with the archive-use
// setting that chooses between the archive-aware set and the direct set; file streams over
// it; "File" handles; narrow-path conveniences; write-only files.
#include <cstddef>
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/file/file_access_types.h"

namespace MxLib {

// A caller's table in the default narrow page: the slots of FILE_ACCESS_FUNCS without
// is-archived.
struct FILE_ACCESS_FUNCS_NARROW {
    STREAM_HANDLE (*open)(const char* path, int readAhead, int blocking, int asyncRead);
    int (*close)(STREAM_HANDLE stream);
    int64_t (*tell)(STREAM_HANDLE stream);
    int (*seek)(STREAM_HANDLE stream, int64_t offset, int origin);
    size_t (*read)(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream);
    int (*eof)(STREAM_HANDLE stream);
    int (*idleCheck)(STREAM_HANDLE stream);
    int (*changeDir)(const char* path);
    int (*getDir)(char* buffer);
    int (*getDirBounded)(char* buffer, size_t bytes);
    FIND_HANDLE (*findFirst)(const char* pattern, FILE_INFOA* info);
    int (*findNext)(FIND_HANDLE find, FILE_INFOA* info);
    int (*findClose)(FIND_HANDLE find);
};

int FileAccessFuncsSet(const FILE_ACCESS_FUNCS* table);
int FileAccessFuncsSetNarrow(const FILE_ACCESS_FUNCS_NARROW* table);
int FileAccessFuncsIsDefault();
const FILE_ACCESS_FUNCS* FileAccessFuncsGet();
int ArchiveUseSet(int flag);
int ArchiveUseGet();

STREAM_HANDLE FileStreamOpen(const char16_t* path, int readAhead, int blocking, int asyncRead);
int FileStreamClose(STREAM_HANDLE stream);
int64_t FileStreamTell(STREAM_HANDLE stream);
int FileStreamSeek(STREAM_HANDLE stream, int64_t offset, int origin);
size_t FileStreamRead(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream);
int FileStreamEof(STREAM_HANDLE stream);
int FileStreamIdleCheck(STREAM_HANDLE stream);
int FileStreamIsArchived(STREAM_HANDLE stream);

// "File" handles (type 17). Paths in the default narrow page.
struct FILE_HANDLE {
    HANDLE_HEADER header;
    DATA_STREAM stream;
};
int FileAccessInit();
int FileAccessTerm();
HANDLE_ID FileHandleOpen(const char* path, int asyncRead);
int64_t FileHandleRead(void* buffer, int64_t bytes, HANDLE_ID handle);
int64_t FileSizeFromPath(const char* path);
FIND_HANDLE FileFindFirst(const char* pattern, FILE_INFOA* info);
int FileFindNext(FIND_HANDLE find, FILE_INFOA* info);
int FileFindClose(FIND_HANDLE find);
int CurrentDirGet(char16_t* buffer, size_t bytes);
int CurrentDirSet(const char16_t* path);

// Write-only files: the old file is replaced only once the new one could be created.
STREAM_HANDLE OutFileOpen(const char16_t* path);
int OutFileWrite(STREAM_HANDLE file, const void* data, size_t bytes, size_t* written);
int OutFileSeek(STREAM_HANDLE file, int64_t offset, int origin);
int OutFileClose(STREAM_HANDLE file);
int OutFileDelete(const char16_t* path);

}  // namespace MxLib
