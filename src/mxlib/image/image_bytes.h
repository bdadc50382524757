#pragma once
// Small helpers the image readers share: size limits and little/big-endian fields.
#include <cstddef>
#include <cstdint>

#include "mxlib/file/data_stream.h"

namespace MxLib {

// The largest block an image may ask for; sizes from files are checked against it before
// anything is allocated (the allocator takes 32-bit sizes).
constexpr uint64_t kImageMaxBytes = 0x7FFFFFFFu;
inline bool ImageBytesFit(uint64_t bytes) {
    return bytes <= kImageMaxBytes;
}

// The largest image the layer takes, the largest graph its renderers draw: no side above the
// 65536 pixels that the stretched blits step over, no more pixels than an 8192 x 8192 graph,
// the largest source the rotated and triangle blits take. A size declared by a file is
// checked against it before anything is allocated, so a few compressed bytes cannot ask for
// gigabytes, nor a zero-width image for billions of empty rows.
constexpr int64_t kImageMaxSide = 65536;
constexpr int64_t kImageMaxPixels = int64_t(8192) * 8192;
inline bool ImageSizeFits(int64_t width, int64_t height) {
    return width >= 0 && height >= 0 && width <= kImageMaxSide && height <= kImageMaxSide &&
           width * height <= kImageMaxPixels;
}

inline uint16_t ImageLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t ImageLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t ImageBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void ImagePutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void ImagePutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads exactly `bytes` bytes; false on a short read. (A memory stream's read of one
// element returns 1 even for a partial element, so bytes are counted one by one.)
inline bool ImageStreamRead(DATA_STREAM* stream, void* buffer, size_t bytes) {
    if (bytes == 0) return true;
    return stream->ops.read(buffer, 1, bytes, stream->handle) == bytes;
}

// The stream's size, measured from its start; the stream is put back at 0. -1 on failure.
inline int64_t ImageStreamSize(DATA_STREAM* stream) {
    if (stream->ops.seek(stream->handle, 0, 2) != 0) return -1;
    const int64_t size = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, 0, 0);
    return size;
}

}  // namespace MxLib
