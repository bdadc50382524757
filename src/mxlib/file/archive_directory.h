#pragma once
// The archive directory layer: ordinary paths reach files inside archives named like one of
// their directories plus the set extension. Holds the table of open archives (kept open
// after their last file closes), the table of open files, the path resolver with its cache,
// the settings the game makes at start-up and the pre-loading of whole archives.
#include <cstddef>
#include <cstdint>

#include "mxlib/file/file_access_types.h"

namespace MxLib {

struct MXA_ARCHIVE;

constexpr int kArchiveSlots = 4096;
constexpr int kOpenFileSlots = 0x8000;
constexpr STREAM_HANDLE kArchiveDirHandleBase = 0xF0000000u;

int ArchiveDirInit();
int ArchiveDirTerm();
// Narrow strings in the default narrow page.
int ArchiveExtensionSet(const char* extension);
int ArchiveKeyStringSet(const char* keyString);
int ArchiveRealFileFirstSet(int flag);
int ArchivePreload(const char* path, int asynchronous);
int ArchiveRelease(const char* path);

// 0 with the archive's index (one reference taken) and the path inside it, in the
// archive's code page; -1 when no archive holds the path.
int ArchivePathResolve(const char16_t* path, int* archiveIndex, char* innerPath, size_t innerPathBytes);
int ArchiveDirArchiveOpen(const char16_t* path, void* image, int64_t imageSize, int copy, int keepKeyed, int hint,
                          int intoMemory, int asynchronous);
int ArchiveCloseUnreferenced(int force);
int ArchiveLoadedFind(const char16_t* path, const void* image);
// Drops one reference (not below 0).
void ArchiveDirReferenceDrop(int archiveIndex);

// The archive-aware set of file functions.
const FILE_ACCESS_FUNCS& ArchiveDirFileAccessFuncs();
STREAM_HANDLE ArchiveDirFileOpen(const char16_t* path, int readAhead, int blocking, int asyncRead);
int ArchiveDirFileClose(STREAM_HANDLE stream);
FIND_HANDLE ArchiveDirFindFirst(const char16_t* pattern, FILE_INFOW* info);

// For tests and diagnostics: the reference count of a slot (-1 when empty), the open
// archives, the open files, and the candidates the resolver tried since the last reset.
int ArchiveDirReferenceCount(int archiveIndex);
MXA_ARCHIVE* ArchiveDirArchive(int archiveIndex);
int ArchiveDirArchiveCount();
int ArchiveDirOpenFileCount();
int ArchiveDirCandidateCount(int reset);

}  // namespace MxLib
