/*
 * Keeps a byte queue in one heap block, with read and write positions that wrap at the capacity
 * and a stored count that tells a full buffer from an empty one, since both have equal positions.
 * Writing reserves room first; growing copies the stored bytes, unwrapped, to the start of a new
 * block. Reads copy one or two pieces and, unless peeking, advance the read position.
 */
#include "mxlib/core/ring_buffer.h"

#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"

namespace MxLib {

namespace {
// A position can land exactly on the capacity, for example after writing 10 bytes at 990 into a
// 1000-byte block. Every operation that indexes folds it back to 0 first.
void Fold(RING_BUFFER* b) {
    if (b->readPosition == b->capacity) b->readPosition = 0;
    if (b->writePosition == b->capacity) b->writePosition = 0;
}
}  // namespace

int RingBufferInit(RING_BUFFER* buffer) {
    *buffer = RING_BUFFER{};
    return 0;
}

int RingBufferReserve(RING_BUFFER* buffer, uint32_t need) {
    Fold(buffer);
    // Adds in 64 bits so stored plus need cannot wrap to a small value and skip growing.
    if (uint64_t(buffer->capacity) >= uint64_t(buffer->stored) + need) return 0;
    // For example, with 2000 bytes stored and a need of 500, the new size is 3000 + 500 + 1000 =
    // 4500. Any size over 32 bits is treated as a failed allocation.
    const uint64_t wanted = uint64_t(buffer->stored) * 3 / 2 + need + 1000;
    auto* fresh = wanted > 0xFFFFFFFFull ? nullptr : static_cast<unsigned char*>(MX_ALLOC(uint32_t(wanted)));
    // On failure the old block is released and the buffer reset to empty, so its stored bytes are
    // gone and later calls see an empty buffer.
    if (!fresh) {
        MX_FREE(buffer->data);
        *buffer = RING_BUFFER{};
        LogPrintfUtf16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", int(wanted));
        return -1;
    }
    // Copies the contents so they start at offset 0, which is why the read position becomes 0 and
    // the write position becomes stored.
    if (buffer->stored > 0) {
        const uint32_t first = buffer->capacity - buffer->readPosition;
        if (buffer->stored <= first) {
            std::memcpy(fresh, buffer->data + buffer->readPosition, buffer->stored);
        } else {
            std::memcpy(fresh, buffer->data + buffer->readPosition, first);
            std::memcpy(fresh + first, buffer->data, buffer->stored - first);
        }
    }
    MX_FREE(buffer->data);
    buffer->data = fresh;
    buffer->capacity = uint32_t(wanted);
    buffer->readPosition = 0;
    buffer->writePosition = buffer->stored;
    return 0;
}

int RingBufferRead(RING_BUFFER* buffer, void* destination, uint32_t count, int peek) {
    // Asking for more than is stored copies nothing and fails; a count of 0 then succeeds without
    // touching the positions.
    if (buffer->stored < count) return -1;
    if (count == 0) return 0;
    Fold(buffer);
    auto* out = static_cast<unsigned char*>(destination);
    // For example, with capacity 100, read position 90 and count 20: 10 bytes come from the tail
    // and 10 from the head, and the read position becomes 10.
    if (uint64_t(buffer->readPosition) + count > buffer->capacity) {
        const uint32_t first = buffer->capacity - buffer->readPosition;
        std::memcpy(out, buffer->data + buffer->readPosition, first);
        std::memcpy(out + first, buffer->data, count - first);
        if (!peek) buffer->readPosition = buffer->readPosition + count - buffer->capacity;
    } else {
        std::memcpy(out, buffer->data + buffer->readPosition, count);
        if (!peek) buffer->readPosition += count;
    }
    // A peek leaves the positions and the count unchanged, so the same bytes can be read again.
    if (!peek) buffer->stored -= count;
    return 0;
}

int RingBufferFree(RING_BUFFER* buffer) {
    MX_FREE(buffer->data);
    *buffer = RING_BUFFER{};
    return 0;
}

int RingBufferWrite(RING_BUFFER* buffer, const void* source, uint32_t count) {
    if (RingBufferReserve(buffer, count) < 0) return -1;
    if (count == 0) return 0;
    Fold(buffer);
    const auto* in = static_cast<const unsigned char*>(source);
    // Reserve guaranteed that capacity is at least stored plus count, so the wrapped second piece
    // ends before the unread bytes.
    const uint32_t first = buffer->capacity - buffer->writePosition;
    if (count <= first) {
        std::memcpy(buffer->data + buffer->writePosition, in, count);
        buffer->writePosition += count;
    } else {
        std::memcpy(buffer->data + buffer->writePosition, in, first);
        std::memcpy(buffer->data, in + first, count - first);
        buffer->writePosition = count - first;
    }
    buffer->stored += count;
    return 0;
}

}  // namespace MxLib
