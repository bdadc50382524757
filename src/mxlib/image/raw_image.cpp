// The layer's own raw forms: "BGRA" pixel dumps and "DBIM" dumps of a whole base image.
#include <cstdint>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

int BgraImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    uint8_t h[16];
    if (!ImageStreamRead(stream, h, 16) || std::memcmp(h, "BGRA", 4) != 0) return -1;
    const bool wide = h[4] == 16 && h[5] == 16 && h[6] == 16 && h[7] == 16;
    if (!wide && !(h[4] == 8 && h[5] == 8 && h[6] == 8 && h[7] == 8)) return -1;
    const int32_t width = int32_t(ImageLe32(h + 8)), height = int32_t(ImageLe32(h + 12));
    if (!ImageSizeFits(width, height)) return -1;
    // The pitch is an int: a row too long for it is refused even when there are no rows.
    if (uint64_t(width) * 4 > uint64_t(INT32_MAX)) return -1;
    // The pixels must be present before anything is allocated for them.
    const int64_t here = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, 0, 2);
    const int64_t end = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, here, 0);
    if (!headerOnly && end - here < int64_t(uint64_t(width) * uint64_t(height) * (wide ? 8 : 4))) return -1;
    ColorFormatSetArgb8(&image->colorFormat);
    image->width = width;
    image->height = height;
    image->pitch = width * 4;
    if (headerOnly) return 0;
    auto* pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(uint64_t(width) * height * 4)));
    if (!pixels) return -1;
    bool ok = true;
    if (!wide) {
        ok = ImageStreamRead(stream, pixels, size_t(width) * height * 4);
    } else if (width > 0) {
        // The layer's memory: a row buffer that cannot be had fails the load, never an
        // exception out of the loader.
        auto* row = static_cast<uint8_t*>(MX_ALLOC(uint32_t(width) * 8));
        ok = row != nullptr;
        for (int y = 0; y < height && ok; ++y) {
            ok = ImageStreamRead(stream, row, size_t(width) * 8);
            for (size_t i = 0; ok && i < size_t(width) * 4; ++i) pixels[size_t(y) * width * 4 + i] = row[2 * i + 1];
        }
        if (row) MX_FREE(row);
    }
    if (!ok) {
        MX_FREE(pixels);
        return -1;
    }
    image->pixels = pixels;
    return 0;
}

int DbimImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    uint8_t h[41];
    if (!ImageStreamRead(stream, h, 4) || std::memcmp(h, "DBIM", 4) != 0) return -1;
    std::memset(image, 0, sizeof(*image));
    if (!ImageStreamRead(stream, h + 4, 37)) return -1;
    image->width = int32_t(ImageLe32(h + 4));
    image->height = int32_t(ImageLe32(h + 8));
    image->pitch = int32_t(ImageLe32(h + 12));
    image->mipMapCount = int32_t(ImageLe32(h + 16));
    image->cubeFaces = int32_t(ImageLe32(h + 20));
    const uint32_t dataOffset = ImageLe32(h + 24);
    const uint32_t dataSize = ImageLe32(h + 28);
    COLOR_FORMAT& f = image->colorFormat;
    f.formatType = h[36];
    f.channelCount = h[37];
    f.channelBits = h[38];
    f.floatFlag = h[39];
    f.bytesPerPixel = h[40];
    if (f.formatType == 0 && (f.channelCount == 0 || f.channelBits == 0)) {
        uint8_t m[31];
        if (!ImageStreamRead(stream, m, 31)) return -1;
        f.colorBits = m[0];
        f.spareShift = m[1];
        f.spareWidth = m[2];
        f.redWidth = m[3], f.greenWidth = m[4], f.blueWidth = m[5], f.alphaWidth = m[6];
        f.redShift = m[7], f.greenShift = m[8], f.blueShift = m[9], f.alphaShift = m[10];
        f.redMask = ImageLe32(m + 11), f.greenMask = ImageLe32(m + 15), f.blueMask = ImageLe32(m + 19);
        f.alphaMask = ImageLe32(m + 23);
        f.spareMask = ImageLe32(m + 27);
        // Shifts and widths past 32 bits would make every reader shift out of range.
        if (m[1] >= 32) return -1;
        for (int i = 2; i <= 6; ++i)
            if (m[i] > 32) return -1;
        for (int i = 7; i <= 10; ++i)
            if (m[i] >= 32) return -1;
        if (f.colorBits <= 8) {
            uint8_t max[4];
            if (!ImageStreamRead(stream, max, 4)) return -1;
            f.maxPaletteIndex = int32_t(ImageLe32(max));
            if (!ImageStreamRead(stream, f.palette, size_t(4) << f.colorBits)) return -1;
        }
    }
    // The pixel block must hold what every consumer steps over: pitch x height per level.
    if (!ImageSizeFits(image->width, image->height) || image->pitch < 0 || f.formatType > 7) return -1;
    if (image->mipMapCount < 0 || image->mipMapCount > 32) return -1;  // more levels than any size has
    if (f.formatType == 0 && (f.bytesPerPixel == 0 || int64_t(image->pitch) < int64_t(image->width) * f.bytesPerPixel))
        return -1;
    // Readers step from pixel to pixel by bytes per pixel but read each one by its channel or
    // colour fields: a byte count that disagrees with them reads into the next pixels and, at a
    // row's end, past the block.
    if (f.formatType == 0) {
        const bool channels = f.channelCount != 0 && f.channelBits != 0;
        const int bytes = channels ? f.channelCount * f.channelBits / 8 : (f.colorBits + 7) / 8;
        if (f.bytesPerPixel != bytes) return -1;
    }
    // Every face with every level, block data in whole blocks (partial blocks included): all a
    // copy or an expansion of the image reads.
    const int64_t size = BaseImageDataSize(image);
    if (size < 0 || uint64_t(size) > dataSize || !ImageBytesFit(dataSize)) return -1;
    if (headerOnly) return 0;
    stream->ops.seek(stream->handle, 0, 2);
    if (stream->ops.tell(stream->handle) < int64_t(dataOffset) + int64_t(dataSize)) return -1;
    stream->ops.seek(stream->handle, dataOffset, 0);
    void* pixels = MX_ALLOC(dataSize);
    if (!pixels) return -1;
    if (!ImageStreamRead(stream, pixels, dataSize)) {
        MX_FREE(pixels);
        return -1;
    }
    image->pixels = pixels;
    return 0;
}

}  // namespace MxLib
