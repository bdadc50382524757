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

// A bitmap for the window's region and tool bar: a top-down DIB, 8 bits with its palette or
// 24 bits, owned by the layer. The window service makes the system's own bitmap from it where
// one is needed, so nothing above the platform calls a drawing API.
struct DIB_GRAPH {
    DIB_INFO info;
    int32_t pitch;
    uint8_t* bits;
};

// A copy of the DIB as a top-down bitmap, mirrored left to right with the mirror flag; null
// when it cannot be made. Uncompressed 8-bit DIBs keep their palette; every other layout
// becomes 24 bits.
DIB_GRAPH* CreateDIBGraph(const DIB_INFO* info, const void* bits, int mirror);
int DibGraphDelete(DIB_GRAPH* graph);
// An image file (from the path, or from memory with the from-memory flag) as a DIB graph.
DIB_GRAPH* DibLoad(const char16_t* path, const void* image, int size, int fromMemory, int mirror);
DIB_GRAPH* DibLoadFromFile(const char16_t* path, int mirror);

}  // namespace MxLib
