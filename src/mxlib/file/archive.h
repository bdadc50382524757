#pragma once
// Archives of the layer's own format ("DX", version 8): the header and its tables, the
// open-archive record, the three ways to open one, moving through its directories, finding
// entries and searching with wildcards. Reading one archived file is archive_stream.h.
//
// Every count, offset and size of an archive is checked when it opens; a damaged archive
// is refused with a log line, and nothing is read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "mxlib/file/archive_key.h"
#include "mxlib/file/file_access_types.h"

namespace MxLib {

constexpr uint16_t kArchiveMagic = 0x5844;  // "DX"
constexpr uint16_t kArchiveVersion = 8;
constexpr uint32_t kArchiveFlagNoKey = 1u << 0;
constexpr uint32_t kArchiveFlagPlainHeaderBlock = 1u << 1;
constexpr uint8_t kArchiveHuffmanWhole = 255;
constexpr uint64_t kArchiveNone = ~uint64_t(0);  // "not coded", and the root's parent
constexpr uint64_t kArchiveAttrDirectory = 0x10;
constexpr size_t kArchiveHeaderBytes = 64;
constexpr size_t kArchiveFileEntryBytes = 72;
constexpr size_t kArchiveDirEntryBytes = 32;
constexpr int kArchivePathUnits = 1024;

struct MXA_HEADER {
    uint16_t magic;
    uint16_t version;
    uint32_t headerBlockSize;
    uint64_t dataStart;
    uint64_t headerBlockOffset;
    uint64_t fileTableOffset;
    uint64_t dirTableOffset;
    uint32_t codePage;
    uint32_t flags;
    uint8_t huffmanKb;
    uint8_t reserved[15];
};

struct MXA_FILE_ENTRY {
    uint64_t nameOffset;
    uint64_t attributes;
    uint64_t creationTime;
    uint64_t accessTime;
    uint64_t writeTime;
    uint64_t dataOffset;
    uint64_t size;
    uint64_t lzSize;
    uint64_t huffmanSize;
};

struct MXA_DIR_ENTRY {
    uint64_t fileEntryOffset;
    uint64_t parentOffset;
    uint64_t fileCount;
    uint64_t firstFileOffset;
};

// Reads the 64-byte header; false when fewer bytes are given.
bool ArchiveHeaderParse(const void* bytes, size_t size, MXA_HEADER* header);
// The code page of the names as the reader takes it: unknown pages read as 932.
int ArchiveCodePageOf(uint32_t stored);

struct MXA_NAME_INDEX;

struct MXA_ARCHIVE {
    MXA_HEADER header;
    int32_t codePage;
    STREAM_HANDLE fileStream;  // an archive read from its file, through the direct set
    uint8_t* image;            // a memory-held archive
    uint8_t* headerBlock;      // decoded, owned
    uint64_t fileTable;        // table positions inside the header block
    uint64_t dirTable;
    uint64_t currentDir;  // directory-table offset
    char16_t path[kArchivePathUnits];
    int32_t noKey;
    uint8_t key[kArchiveKeyBytes];
    char keyString[kArchiveKeyStringMax + 1];
    int32_t keyStringLength;
    int32_t memoryHeld;
    int32_t callersImage;
    int32_t copied;
    int32_t keepKeyed;
    const void* callersBlock;
    int64_t imageSize;    // bytes of the whole archive: the image, or the file's size
    int32_t loadPending;  // a whole-file load still to be finished by the next operation
    STREAM_HANDLE loadStream;
    MXA_NAME_INDEX* nameIndex;  // made at the first lookup, freed with the archive
    uint64_t* walkStack;        // directories still to enter in a walk of the checked tree
    uint64_t walkStackEntries;
};

// Where a file entry sits: its file-table offset and its directory's table offset.
struct MXA_ENTRY_REF {
    uint64_t entryOffset;
    uint64_t dirOffset;
};

int ArchiveRecordInit(MXA_ARCHIVE* archive);
int ArchiveOpenFromFile(MXA_ARCHIVE* archive, const char16_t* path, const char* keyString);
int ArchiveOpenFileIntoMemory(MXA_ARCHIVE* archive, const char16_t* path, const char* keyString, int asynchronous);
int ArchiveOpenFromMemory(MXA_ARCHIVE* archive, void* image, int64_t size, int copy, int keepKeyed,
                          const char* keyString, const char16_t* path);
int ArchiveClose(MXA_ARCHIVE* archive);
// Finishes a pending whole-file load: waits for its read, then checks the archive and
// removes the file keys. -1 when the loaded archive is refused (it is then closed).
int ArchiveLoadFinish(MXA_ARCHIVE* archive);
int ArchiveRecordRelease(MXA_ARCHIVE* archive);
void* ArchiveImageGet(MXA_ARCHIVE* archive);
// One more owner of a memory-held archive's image, for a reader that outlives the record;
// false for a caller's image used in place, which stays the caller's.
bool ArchiveImageShare(const MXA_ARCHIVE* archive);
// Gives back an owner taken by ArchiveImageShare; the last owner frees the image.
void ArchiveImageDrop(const uint8_t* image);
int ArchiveFileInfoGet(MXA_ARCHIVE* archive, int pathCodePage, const void* path, int32_t* offset, int32_t* size);
// `nameEntry` receives the name entry of the last (or the failing) component: 4 + 1024
// bytes are enough.
int ArchiveChangeDir(MXA_ARCHIVE* archive, const char* path, int restore, uint8_t* nameEntry);
// False when the path names no file. A path through a directory that does not exist
// names nothing.
bool ArchiveFileEntryFind(MXA_ARCHIVE* archive, const char* path, MXA_ENTRY_REF* found);
// The same lookup scanning each directory's entries in table order, without the name
// index: the judge of the index's results.
bool ArchiveFileEntryFindByScan(MXA_ARCHIVE* archive, const char* path, MXA_ENTRY_REF* found);
// The name index's hash of one upper-cased stored name (`bytes` = its L * 4) in a directory.
uint32_t ArchiveNameHash(uint64_t dirOffset, bool directory, const uint8_t* upper, size_t bytes);
// A search reads the record at each step: once the archive closes, its next step finds
// nothing, so the record (closed or not) must outlive its searches.
FIND_HANDLE ArchiveFindFirst(MXA_ARCHIVE* archive, const char* pattern, FILE_INFOW* info);
int ArchiveFindNext(FIND_HANDLE search, FILE_INFOW* info);
int ArchiveFindClose(FIND_HANDLE search);
// The file's key string into a 2048-byte buffer; its length in bytes.
int ArchiveFileKeyBuild(const MXA_ARCHIVE* archive, uint64_t dirOffset, const MXA_FILE_ENTRY& entry,
                        uint8_t buffer[kArchiveFileKeyBuffer]);

// Entries by offset; false when the offset lies outside its table.
bool ArchiveFileEntryAt(const MXA_ARCHIVE* archive, uint64_t offset, MXA_FILE_ENTRY* entry);
bool ArchiveDirEntryAt(const MXA_ARCHIVE* archive, uint64_t offset, MXA_DIR_ENTRY* entry);

// How a file is stored: its coded lengths and the span of its stored bytes.
struct MXA_STORED_FORM {
    bool lz;
    bool huffman;
    bool partial;       // only the first and last K bytes are Huffman-coded
    uint64_t lzLength;  // L: the LZ stream's length, or the size when not LZ-coded
    uint64_t half;      // K: bytes coded at each end of a partial file
    uint64_t stored;    // bytes of stored data
};
MXA_STORED_FORM ArchiveStoredForm(const MXA_ARCHIVE* archive, const MXA_FILE_ENTRY& entry);

}  // namespace MxLib
