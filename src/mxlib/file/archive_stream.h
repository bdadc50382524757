#pragma once
// One file of an open archive read as a stream. A plain file is read piece by piece with
// its key removed on the way; an LZ- or Huffman-coded file is decoded whole when the stream
// opens and read from memory.
#include <cstddef>
#include <cstdint>

#include "mxlib/file/archive.h"

namespace MxLib {

struct MXA_STREAM {
    MXA_ARCHIVE* archive;  // read only by the open: the archive may close before its streams
    MXA_FILE_ENTRY entry;
    uint64_t storedStart;  // where the stored data begins in the archive
    MXA_STORED_FORM form;  // how the entry is stored, taken from the archive at the open
    uint8_t* data;         // the decoded file of a coded entry
    // For a plain entry of a memory-held archive whose image the layer allocated: that image,
    // co-owned, so reads go on after the archive closes. A plain entry of a caller's image
    // is copied into `data` at the open.
    const uint8_t* image;
    int32_t imageShared;
    int32_t keepKeyed;
    // For a plain entry of an archive read from its file: the archive's own file, shared and
    // read at positions (no system handle of its own), or a stream of its own for
    // asynchronous reads. Reads never touch the archive record, so they go on after the
    // archive closes, and streams of one archive may be read on several threads at once.
    STREAM_HANDLE fileStream;
    int32_t noKey;
    uint8_t key[kArchiveKeyBytes];
    int32_t eof;
    uint64_t position;
    int32_t asynchronous;  // reads from the archive file return before the data arrives
    // 0 nothing; 1 the stored bytes of a coded file are being read into `work`; 2 a plain
    // read is in flight into `readBuffer`.
    int32_t pending;
    uint8_t* work;
    uint64_t readKeyPosition;
    uint8_t* readBuffer;
    uint64_t readLength;
};

int ArchiveStreamOpen(MXA_STREAM* stream, MXA_ARCHIVE* archive, const char* path, int asynchronous);
size_t ArchiveStreamRead(MXA_STREAM* stream, void* buffer, size_t bytes);
int ArchiveStreamSeek(MXA_STREAM* stream, int64_t offset, int origin);
int64_t ArchiveStreamTell(MXA_STREAM* stream);
int ArchiveStreamEof(MXA_STREAM* stream);
int ArchiveStreamIdleCheck(MXA_STREAM* stream);
int ArchiveStreamClose(MXA_STREAM* stream);

}  // namespace MxLib
