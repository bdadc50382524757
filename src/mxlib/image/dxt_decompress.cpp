// Expansion of DXT1..DXT5 block data into 32-bit ARGB, a whole 4 x 4 block at a time through
// a 4-entry colour table and an 8-entry alpha table.
#include <algorithm>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/image_bytes.h"

namespace MxLib {

namespace {

struct DxtColour {
    uint8_t b, g, r, a;
};

void DxtColourTable(const uint8_t* block, bool dxt1, DxtColour table[4]) {
    const uint32_t c0 = ImageLe16(block), c1 = ImageLe16(block + 2);
    auto widen = [](uint32_t c) {
        return DxtColour{uint8_t((c & 0x1F) * 255 / 31), uint8_t(((c >> 5) & 0x3F) * 255 / 63),
                         uint8_t((c >> 11) * 255 / 31), 255};
    };
    table[0] = widen(c0);
    table[1] = widen(c1);
    const DxtColour& a = table[0];
    const DxtColour& b = table[1];
    if (!dxt1 || c0 > c1) {
        table[2] = {uint8_t((2 * a.b + b.b) / 3), uint8_t((2 * a.g + b.g) / 3), uint8_t((2 * a.r + b.r) / 3), 255};
        table[3] = {uint8_t((a.b + 2 * b.b) / 3), uint8_t((a.g + 2 * b.g) / 3), uint8_t((a.r + 2 * b.r) / 3), 255};
    } else {
        table[2] = {uint8_t((a.b + b.b) / 2), uint8_t((a.g + b.g) / 2), uint8_t((a.r + b.r) / 2), 255};
        table[3] = table[2];
        table[3].a = 0;  // keeps the average as its colour, not black
    }
}

// The 16 alphas of an interpolated alpha block (DXT4, DXT5).
void DxtInterpolatedAlpha(const uint8_t* block, uint8_t out[16]) {
    const int a0 = block[0], a1 = block[1];
    uint8_t table[8];
    table[0] = uint8_t(a0);
    table[1] = uint8_t(a1);
    if (a0 > a1) {
        for (int k = 1; k <= 6; ++k) table[k + 1] = uint8_t(((7 - k) * a0 + k * a1) / 7);
    } else {
        for (int k = 1; k <= 4; ++k) table[k + 1] = uint8_t(((5 - k) * a0 + k * a1) / 5);
        table[6] = 0;
        table[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = table[(bits >> (3 * i)) & 7];
}

// Expands one block to 16 pixels (4 rows of 16 bytes at `pitch`).
void DxtBlockExpand(const uint8_t* block, int type, uint8_t* out, int pitch) {
    uint8_t alpha[16];
    const uint8_t* colour = block;
    if (type == 2 || type == 3) {
        for (int i = 0; i < 16; ++i) alpha[i] = uint8_t(((block[i / 2] >> (4 * (i & 1))) & 0xF) * 17);
        colour = block + 8;
    } else if (type == 4 || type == 5) {
        DxtInterpolatedAlpha(block, alpha);
        colour = block + 8;
    }
    DxtColour table[4];
    DxtColourTable(colour, type == 1, table);
    const uint32_t indices = ImageLe32(colour + 4);
    const bool premultiplied = type == 2 || type == 4;
    for (int i = 0; i < 16; ++i) {
        DxtColour c = table[(indices >> (2 * i)) & 3];
        if (type != 1) c.a = alpha[i];
        if (premultiplied) {
            if (c.a == 0) {
                c.r = c.g = c.b = 0;
            } else {
                // Colours above their alpha saturate instead of wrapping to dark values.
                c.r = uint8_t(std::min(c.r * 255 / c.a, 255));
                c.g = uint8_t(std::min(c.g * 255 / c.a, 255));
                c.b = uint8_t(std::min(c.b * 255 / c.a, 255));
            }
        }
        std::memcpy(out + intptr_t(i / 4) * pitch + (i % 4) * 4, &c, 4);
    }
}

}  // namespace

int64_t BaseImageBlockFaceBytes(int width, int height, int mipMapCount, int blockBytes) {
    int64_t w = std::max(width, 0), h = std::max(height, 0), total = 0;
    const int levels = std::max(mipMapCount, 1);
    for (int i = 0; i < levels; ++i) {
        // From 1 x 1 on every level is one block: counted at once, however many levels.
        if (w == 1 && h == 1) return total + int64_t(levels - i) * blockBytes;
        total += ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
        w = std::max<int64_t>(w / 2, 1);
        h = std::max<int64_t>(h / 2, 1);
    }
    return total;
}

int BaseImageDxtDecompress(BASEIMAGE* image, int freeOld) {
    const int type = image->colorFormat.formatType;
    if (type == 0) return 0;
    if (type > 5 || image->width < 0 || image->height < 0) return -1;
    const int blockBytes = type == 1 ? 8 : 16;
    const int64_t blocksX = (int64_t(image->width) + 3) / 4, blocksY = (int64_t(image->height) + 3) / 4;
    const int faces = image->cubeFaces == 6 ? 6 : 1;
    const int64_t pitch = blocksX * 16;
    const int64_t faceOut = pitch * blocksY * 4;
    if (pitch > INT32_MAX || !ImageBytesFit(uint64_t(faceOut) * faces)) return -1;
    auto* out = static_cast<uint8_t*>(MX_ALLOC(uint32_t(faceOut * faces)));
    if (!out) return -1;
    const int64_t faceIn = BaseImageBlockFaceBytes(image->width, image->height, image->mipMapCount, blockBytes);
    const auto* in = static_cast<const uint8_t*>(image->pixels);
    for (int face = 0; face < faces; ++face) {
        const uint8_t* block = in + face * faceIn;
        uint8_t* faceBase = out + face * faceOut;
        for (int64_t by = 0; by < blocksY; ++by) {
            for (int64_t bx = 0; bx < blocksX; ++bx, block += blockBytes)
                DxtBlockExpand(block, type, faceBase + by * 4 * pitch + bx * 16, int(pitch));
        }
    }
    if (freeOld && image->pixels) MX_FREE(image->pixels);
    image->pixels = out;
    ColorFormatSetArgb8(&image->colorFormat);
    image->pitch = int32_t(pitch);
    // The expansion holds the first level of each face alone: whatever sizes the image by its
    // level count (a copy, a texture's levels, a save) stays inside it.
    image->mipMapCount = std::min(image->mipMapCount, 1);
    return 0;
}

}  // namespace MxLib
