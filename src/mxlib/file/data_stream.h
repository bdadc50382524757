#pragma once
// The six stream operations loaders read through, and streams over a block in memory.
#include <cstddef>
#include <cstdint>

#include "mxlib/file/file_access_types.h"

namespace MxLib {

// A stream as the operations see it: a file stream handle or a MEM_STREAM address.
using DATA_STREAM_HANDLE = uintptr_t;

struct STREAM_OPS {
    int64_t (*tell)(DATA_STREAM_HANDLE stream);
    int (*seek)(DATA_STREAM_HANDLE stream, int64_t offset, int origin);
    size_t (*read)(void* buffer, size_t elementSize, size_t count, DATA_STREAM_HANDLE stream);
    int (*eof)(DATA_STREAM_HANDLE stream);
    int (*idleCheck)(DATA_STREAM_HANDLE stream);
    int (*close)(DATA_STREAM_HANDLE stream);
};

// What a loader reads from. It owns neither the operations nor the stream.
struct DATA_STREAM {
    STREAM_OPS ops;
    DATA_STREAM_HANDLE handle;
};

// A stream over a block the caller owns.
struct MEM_STREAM {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
    int32_t eof;
};

const STREAM_OPS* FileStreamOpsGet();
const STREAM_OPS* MemStreamOpsGet();

MEM_STREAM* MemStreamOpen(const void* data, uint32_t size);
int64_t MemStreamTell(DATA_STREAM_HANDLE stream);
int MemStreamSeek(DATA_STREAM_HANDLE stream, int64_t offset, int origin);
size_t MemStreamRead(void* buffer, size_t elementSize, size_t count, DATA_STREAM_HANDLE stream);
int MemStreamEof(DATA_STREAM_HANDLE stream);
int MemStreamIdleCheck(DATA_STREAM_HANDLE stream);
int MemStreamClose(DATA_STREAM_HANDLE stream);

// A DATA_STREAM over a MEM_STREAM.
inline DATA_STREAM MemDataStream(MEM_STREAM* stream) {
    return DATA_STREAM{*MemStreamOpsGet(), DATA_STREAM_HANDLE(stream)};
}

}  // namespace MxLib
