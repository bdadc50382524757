#pragma once
// The direct file set: real files through the platform's file system, read directly and
// synchronously on the caller's thread. Also the current directory, write-only files and
// the path-text conversions the file layer shares.
#include <string>

#include "mxlib/file/file_access_types.h"

namespace MxLib {

// The direct set's stream record; its address is the stream handle.
struct PLATFORM_FILE;

STREAM_HANDLE DirectFileOpen(const char16_t* path, int readAhead, int blocking, int asyncRead);
int DirectFileClose(STREAM_HANDLE stream);
int64_t DirectFileTell(STREAM_HANDLE stream);
int DirectFileSeek(STREAM_HANDLE stream, int64_t offset, int origin);
size_t DirectFileRead(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream);
int DirectFileEof(STREAM_HANDLE stream);
int DirectFileIdleCheck(STREAM_HANDLE stream);
int DirectFileIsArchived(STREAM_HANDLE stream);
// Reads `bytes` at `offset` of a file opened without read-ahead or asynchronous reads,
// leaving its position alone: several threads may read one file at once. Bytes read.
size_t DirectFileReadAt(STREAM_HANDLE stream, void* buffer, size_t bytes, uint64_t offset);
// One more owner of an open file, which closes it once like the opener: the file closes
// with its last owner. The owners share one position.
STREAM_HANDLE DirectFileShare(STREAM_HANDLE stream);
int PlatformChDir(const char16_t* path);
int PlatformGetDirUnbounded(char16_t* buffer);
int PlatformGetDir(char16_t* buffer, size_t bytes);
FIND_HANDLE DirectFindFirst(const char16_t* pattern, FILE_INFOW* info);
int DirectFindNext(FIND_HANDLE find, FILE_INFOW* info);
int DirectFindClose(FIND_HANDLE find);

// The direct set as a table.
const FILE_ACCESS_FUNCS& DirectFileAccessFuncs();

// The current directory in the default wide page; 0 or -1.
int PlatformCurrentDirSet(const char16_t* path);
int PlatformCurrentDirGet(char16_t* buffer, size_t bytes);

// Write-only files. The handle is 0 on failure.
STREAM_HANDLE PlatformOutFileOpen(const char16_t* path);
int PlatformOutFileWrite(STREAM_HANDLE file, const void* data, size_t bytes, size_t* written);
int PlatformOutFileSeek(STREAM_HANDLE file, int64_t offset, int origin);
int PlatformOutFileClose(STREAM_HANDLE file);
int PlatformOutFileDelete(const char16_t* path);

// A new empty file for writing in the system's temporary folder, named `prefix` ("tmp" when
// null) and a unique number, with "." and `extension` appended when one is given; the full
// path goes to `pathBuffer` (bounded by its size in bytes). 0 on failure.
STREAM_HANDLE TempFileCreate(char16_t* pathBuffer, size_t pathBufferBytes, const char16_t* extension,
                             const char16_t* prefix = nullptr);
// Removes the files of the temporary folder whose names begin with `prefix` (left by a
// program that ended without cleaning up); files still open elsewhere may stay.
void TempFilesRemove(const char16_t* prefix);

// The temporary sibling of `path` for a file written whole before it replaces the file at
// `path`: the path with its last character changed to a mark, the first mark whose file does
// not exist yet, so that no other file is written over. It is no longer than the path, so a
// path as long as the system takes gives a temporary name it takes too. `temp8` is the same
// name in UTF-8. False for a path that names no file, or when every candidate is taken.
bool TemporarySibling(const char16_t* path, std::u16string& temp, std::string& temp8);

// Path text between the default wide page and the platform's UTF-8.
std::string WidePathToUtf8(const char16_t* path);
std::u16string Utf8PathToWide(const std::string& path);

}  // namespace MxLib
