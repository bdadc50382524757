#pragma once
// RING_BUFFER: a growable byte queue. Writers reserve room, write at the write position
// (wrapping at the capacity) and advance it; readers take bytes in order.
#include <cstdint>

namespace MxLib {

struct RING_BUFFER {
    unsigned char* data;
    uint32_t readPosition;
    uint32_t writePosition;
    uint32_t stored;
    uint32_t capacity;
};

int RingBufferInit(RING_BUFFER* buffer);
int RingBufferReserve(RING_BUFFER* buffer, uint32_t need);
int RingBufferRead(RING_BUFFER* buffer, void* destination, uint32_t count, int peek);
int RingBufferFree(RING_BUFFER* buffer);
// Reserves room and appends the bytes, wrapping at the capacity: the writers' usual step.
int RingBufferWrite(RING_BUFFER* buffer, const void* source, uint32_t count);

}  // namespace MxLib
