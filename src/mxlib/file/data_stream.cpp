/*
 * Implements a stream over a caller-owned memory block and exposes two STREAM_OPS tables, one for
 * file streams and one for memory streams. A loader gets a DATA_STREAM holding a table and a
 * handle and calls only through the table, so file and memory sources can be swapped. For memory
 * streams the handle is the MEM_STREAM address, which every Mem* function casts back.
 */
#include "mxlib/file/data_stream.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/file/file_access.h"

namespace MxLib {

namespace {

// Valid only for handles produced from MemStreamOpen; any other handle is misread as a record.
MEM_STREAM* Mem(DATA_STREAM_HANDLE stream) {
    return reinterpret_cast<MEM_STREAM*>(stream);
}

const STREAM_OPS kFileStreamOps = {FileStreamTell, FileStreamSeek,      FileStreamRead,
                                   FileStreamEof,  FileStreamIdleCheck, FileStreamClose};
const STREAM_OPS kMemStreamOps = {MemStreamTell, MemStreamSeek,      MemStreamRead,
                                  MemStreamEof,  MemStreamIdleCheck, MemStreamClose};

}  // namespace

const STREAM_OPS* FileStreamOpsGet() {
    return &kFileStreamOps;
}
const STREAM_OPS* MemStreamOpsGet() {
    return &kMemStreamOps;
}

// Only the record is allocated and the data pointer is stored, so the block must outlive the
// stream. Returns null when allocation fails.
MEM_STREAM* MemStreamOpen(const void* data, uint32_t size) {
    auto* s = static_cast<MEM_STREAM*>(MX_ALLOC(sizeof(MEM_STREAM)));
    if (!s) return nullptr;
    s->data = static_cast<const uint8_t*>(data);
    s->size = size;
    s->position = 0;
    s->eof = 0;
    return s;
}

int64_t MemStreamTell(DATA_STREAM_HANDLE stream) {
    return Mem(stream)->position;
}

// An unknown origin sets both base and offset to 0, so it rewinds. The result is clamped to [0,
// size]: with size 100, position 40 and kSeekCur -60, the target -20 becomes 0. It always returns
// 0 and clears eof.
int MemStreamSeek(DATA_STREAM_HANDLE stream, int64_t offset, int origin) {
    MEM_STREAM* s = Mem(stream);
    int64_t base = 0;
    switch (origin) {
        case kSeekSet: base = 0; break;
        case kSeekCur: base = s->position; break;
        case kSeekEnd: base = s->size; break;
        default: offset = 0; break;
    }
    // Clamped before adding, so no offset can overflow.
    offset = std::clamp<int64_t>(offset, -int64_t(UINT32_MAX) - 1, int64_t(UINT32_MAX) + 1);
    s->position = uint32_t(std::clamp<int64_t>(base + offset, 0, s->size));
    s->eof = 0;
    return 0;
}

// Reads whole elements only. With size 10, position 4, element 4 and count 3: left is 6, 6/4 = 1,
// so 4 bytes are copied, position becomes 8 and 1 is returned.
size_t MemStreamRead(void* buffer, size_t elementSize, size_t count, DATA_STREAM_HANDLE stream) {
    MEM_STREAM* s = Mem(stream);
    if (s->position >= s->size) {
        s->eof = 1;
        return 0;
    }
    // A zero count or element size returns 0 without setting eof.
    if (count == 0 || elementSize == 0) return 0;
    const size_t left = s->size - s->position;
    if (count > left / elementSize) count = left / elementSize;
    if (count >= 1) {
        std::memcpy(buffer, s->data + s->position, elementSize * count);
        s->position += uint32_t(elementSize * count);
        s->eof = 0;
        return count;
    }
    // A final partial element counts as one.
    std::memcpy(buffer, s->data + s->position, left);
    // Continuing the example, the next call copies the last 2 bytes, returns 1 and sets position
    // 10; only the call after that sets eof and returns 0.
    s->position = s->size;
    s->eof = 0;
    return 1;
}

int MemStreamEof(DATA_STREAM_HANDLE stream) {
    return Mem(stream)->eof;
}
int MemStreamIdleCheck(DATA_STREAM_HANDLE) {
    return 1;
}

// Frees the record only; the caller's data block is untouched.
int MemStreamClose(DATA_STREAM_HANDLE stream) {
    MX_FREE(Mem(stream));
    return 0;
}

}  // namespace MxLib
