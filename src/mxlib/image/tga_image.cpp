// Truevision TGA: colour-mapped and true-colour, plain or run-length coded, into a
// true-colour image with rows top to bottom.
#include <algorithm>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"

namespace MxLib {

namespace {

// Working memory of the layer's own: memory that cannot be had fails the load, never an
// exception out of the loader.
struct TgaBuffer {
    uint8_t* bytes = nullptr;
    explicit TgaBuffer(uint64_t n) {
        if (n <= 0xFFFFFFF0u) bytes = static_cast<uint8_t*>(MX_ALLOC(uint32_t(std::max<uint64_t>(n, 1))));
    }
    ~TgaBuffer() {
        if (bytes) MX_FREE(bytes);
    }
    TgaBuffer(const TgaBuffer&) = delete;
    TgaBuffer& operator=(const TgaBuffer&) = delete;
};

}  // namespace

namespace {

// Decodes packets of `unit`-byte items into `count` items; false when the data end first.
// A packet that runs past the image is cut at its end.
bool TgaUnpack(const uint8_t* data, size_t n, int unit, uint8_t* out, uint64_t count) {
    size_t pos = 0;
    uint64_t done = 0;
    while (done < count) {
        if (pos >= n) return false;
        const uint8_t h = data[pos++];
        const uint64_t run = std::min<uint64_t>((h & 0x7F) + 1u, count - done);
        if (h & 0x80) {
            if (pos + unit > n) return false;
            for (uint64_t k = 0; k < run; ++k) std::memcpy(out + (done + k) * unit, data + pos, size_t(unit));
            pos += size_t(unit);
        } else {
            const size_t bytes = size_t((h & 0x7F) + 1) * unit;
            if (pos + bytes > n) return false;
            std::memcpy(out + done * unit, data + pos, size_t(run) * unit);
            pos += bytes;
        }
        done += run;
    }
    return true;
}

}  // namespace

int TgaImageLoad(DATA_STREAM* stream, BASEIMAGE* image, int headerOnly) {
    const int64_t size = ImageStreamSize(stream);
    if (size < 18) return -1;
    bool footer = false;
    if (size >= 26) {
        uint8_t f[26];
        stream->ops.seek(stream->handle, size - 26, 0);
        if (!ImageStreamRead(stream, f, 26)) return -1;
        footer = ImageLe32(f) == 0 && std::memcmp(f + 8, "TRUEVISION-XFILE.\0", 18) == 0;
    }
    stream->ops.seek(stream->handle, 0, 0);
    uint8_t h[18];
    if (!ImageStreamRead(stream, h, 18)) return -1;
    const int type = h[2];
    const int mapFirst = ImageLe16(h + 3), mapLength = ImageLe16(h + 5), mapBits = h[7];
    const int width = ImageLe16(h + 12), height = ImageLe16(h + 14), pixelBits = h[16];
    const uint8_t descriptor = h[17];
    const bool mapped = type == 1 || type == 9;
    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    if (ImageLe16(h + 8) != 0 || ImageLe16(h + 10) != 0 || width > 32768 || height > 32768) return -1;
    const int depth = mapped ? mapBits : pixelBits;
    if (depth != 16 && depth != 24 && depth != 32) return -1;
    // Colour-mapped pixels are one-byte indices; a map must fit the 256 entries.
    if (mapped && (pixelBits != 8 || mapFirst + mapLength > 256)) return -1;
    const int bpp = depth / 8;
    COLOR_FORMAT& f = image->colorFormat;
    if (depth == 16) {
        ColorFormatSetX1rgb555(&f);
    } else if (depth == 24) {
        ColorFormatSetRgb24(&f);
    } else {
        ColorFormatSetArgb8(&f);
    }
    if (!ImageSizeFits(width, height)) return -1;
    image->width = width;
    image->height = height;
    image->pitch = width * bpp;
    if (headerOnly) return 0;

    stream->ops.seek(stream->handle, 18 + h[0], 0);
    const uint64_t count = uint64_t(width) * height;
    // 256 entries of at most 4 bytes: held here, so no allocation can fail for it.
    uint8_t map[256 * 4] = {};
    if (mapped) {
        if (!ImageStreamRead(stream, map + size_t(mapFirst) * bpp, size_t(mapLength) * bpp)) return -1;
    } else if (h[1] == 1) {
        // A true-colour file may carry a colour map too; its pixels come after it.
        stream->ops.seek(stream->handle, int64_t(mapLength) * ((mapBits + 7) / 8), 1);
    }
    const int unit = mapped ? 1 : bpp;
    if (!ImageBytesFit(count * bpp)) return -1;
    // The data present must be able to hold the pixels: plain ones whole, packets at most
    // 128 items per header and item.
    const int64_t end = footer ? size - 26 : size;
    const int64_t left = std::max<int64_t>(0, end - stream->ops.tell(stream->handle));
    const bool packed = type == 9 || type == 10;
    if (!packed && uint64_t(left) < count * unit) return -1;
    if (packed && uint64_t(left) * 128 < count) return -1;
    const TgaBuffer decoded{count * uint64_t(unit)};
    if (!decoded.bytes) return -1;
    if (!packed) {
        if (!ImageStreamRead(stream, decoded.bytes, size_t(count * unit))) return -1;
    } else {
        const TgaBuffer packets{uint64_t(left)};
        if (!packets.bytes || !ImageStreamRead(stream, packets.bytes, size_t(left))) return -1;
        if (!TgaUnpack(packets.bytes, size_t(left), unit, decoded.bytes, count)) return -1;
    }
    auto* pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(count * bpp)));
    if (!pixels) return -1;
    const bool bottomUp = !(descriptor & 0x20), rightToLeft = (descriptor & 0x10) != 0;
    for (int y = 0; y < height; ++y) {
        const int sy = bottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            const int sx = rightToLeft ? width - 1 - x : x;
            const size_t item = size_t(sy) * width + sx;
            const uint8_t* s = mapped ? map + size_t(decoded.bytes[item]) * bpp : decoded.bytes + item * bpp;
            std::memcpy(pixels + (size_t(y) * width + x) * bpp, s, size_t(bpp));
        }
    }
    image->pixels = pixels;
    return 0;
}

}  // namespace MxLib
