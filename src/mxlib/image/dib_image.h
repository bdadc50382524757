#pragma once
// Device-independent bitmaps: a BASEIMAGE handed out as, or made from, a BITMAPINFO and its
// bits. The records have the Windows layout, so a DIB passes to and from the system as is.
#include <cstdint>

#include "mxlib/image/base_image.h"

namespace MxLib {

// BITMAPINFOHEADER.
struct DIB_INFO_HEADER {
    uint32_t size;
    int32_t width;
    int32_t height;  // negative: rows top-down
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};

// BITMAPINFO with room for 256 palette entries (or the three bit-field masks).
struct DIB_INFO {
    DIB_INFO_HEADER header;
    COLOR_PALETTE_ENTRY colors[256];
};
static_assert(sizeof(DIB_INFO_HEADER) == 40);
static_assert(sizeof(DIB_INFO) == 40 + 1024);

// -1 on failure; 0 when *bitsOut is the image's own pixel block; 1 when it is a new block
// (MX_ALLOC) that the caller owns.
int BaseImageToDib(const BASEIMAGE* image, DIB_INFO* info, void** bitsOut, int copyFlag, int force24Bit);
// -1 on failure; 1 when the image has a new pixel block; otherwise the copy flag's value with
// the image's pixels pointing at the given bits.
int DibToBaseImage(const DIB_INFO* info, const void* bits, BASEIMAGE* image, int copyFlag);

}  // namespace MxLib
