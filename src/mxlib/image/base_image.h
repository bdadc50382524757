#pragma once
// The layer's image in main memory: a pixel block described by a COLOR_FORMAT, the fixed
// formats and their creators, and the per-pixel operations on them.
#include <cstdint>

namespace MxLib {

// One palette entry as it lies in memory; read as a 32-bit value it is 0xAARRGGBB.
struct COLOR_PALETTE_ENTRY {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
};

struct COLOR_FORMAT {
    uint8_t formatType;  // 0 plain, 1..5 DXT1..DXT5, 6 BC7, 7 BC7 sRGB
    uint8_t channelCount;
    uint8_t channelBits;
    uint8_t floatFlag;
    uint8_t bytesPerPixel;
    uint8_t colorBits;
    uint8_t spareShift;
    uint8_t spareWidth;
    uint8_t redWidth;
    uint8_t greenWidth;
    uint8_t blueWidth;
    uint8_t alphaWidth;
    uint8_t redShift;
    uint8_t greenShift;
    uint8_t blueShift;
    uint8_t alphaShift;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
    uint32_t spareMask;
    int32_t maxPaletteIndex;
    COLOR_PALETTE_ENTRY palette[256];
};

struct BASEIMAGE {
    COLOR_FORMAT colorFormat;
    int32_t width;
    int32_t height;
    int32_t pitch;
    void* pixels;
    int32_t mipMapCount;
    int32_t cubeFaces;
};

// A record of four floats, red, green, blue, alpha.
struct FLOAT_COLOR {
    float r, g, b, a;
};

int ColorFormatSetArgb8(COLOR_FORMAT* format);
int ColorFormatSetAbgr8(COLOR_FORMAT* format);
int ColorFormatSetXrgb8(COLOR_FORMAT* format);
int ColorFormatSetRgb24(COLOR_FORMAT* format);
int ColorFormatSetBgr24(COLOR_FORMAT* format);
int ColorFormatSetRgb565(COLOR_FORMAT* format);
int ColorFormatSetX1rgb555(COLOR_FORMAT* format);
int ColorFormatSetPalette(COLOR_FORMAT* format);
int ColorFormatSetGray8(COLOR_FORMAT* format);
int ColorFormatSetPal8(COLOR_FORMAT* format, int alphaFlag);
int ColorFormatSetup(COLOR_FORMAT* format, int colorBits, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                     uint32_t alphaMask, int channelCount, int channelBits, int floatFlag);
int ColorFormatSpareMaskSet(COLOR_FORMAT* format);

int BaseImageCreate(int width, int height, const COLOR_FORMAT* format, BASEIMAGE* image);
int BaseImageCreateArgb8(int width, int height, BASEIMAGE* image);
int BaseImageCreateXrgb8(int width, int height, BASEIMAGE* image);
int BaseImageCreateRgb8(int width, int height, BASEIMAGE* image);
int BaseImageCreatePal8(int width, int height, BASEIMAGE* image, int alphaFlag);
int BaseImageCreateArgbF32(int width, int height, BASEIMAGE* image);

int BaseImageRelease(BASEIMAGE* image);
// Bytes of the pixel data, every face of a cube map: plain levels a quarter of the one before
// (at least 8 bytes); block levels in whole blocks. -1 for an unknown format type.
int64_t BaseImageDataSize(const BASEIMAGE* image);
int BaseImageDerive(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view);
int BaseImagePaletteMaxIndexGet(const BASEIMAGE* image);

uint32_t PixelFromRgba(const COLOR_FORMAT* format, int r, int g, int b, int a);
int PixelToRgba(const COLOR_FORMAT* format, uint32_t pixel, int* r, int* g, int* b, int* a);
int BaseImagePixelGet(BASEIMAGE* image, int x, int y, int* r, int* g, int* b, int* a);
int BaseImagePixelSet(BASEIMAGE* image, int x, int y, int r, int g, int b, int a);
uint32_t BaseImagePixelRgbGet(const BASEIMAGE* image, int x, int y);

float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);
FLOAT_COLOR* FloatColorMake(FLOAT_COLOR* record, float r, float g, float b, float a);
uint32_t PackedColorMake(int r, int g, int b, int a);

// True when the format is exactly the 32-bit ARGB layout of ColorFormatSetArgb8.
bool ColorFormatIsArgb8(const COLOR_FORMAT* format);

// Expands a block-compressed image (DXT1..DXT5) in place into 32-bit ARGB, one level per
// face; plain images are left alone (0); other block types (BC7) give -1. With freeOld the
// block data is freed, else it stays with whoever owns it.
int BaseImageDxtDecompress(BASEIMAGE* image, int freeOld);

// Bytes of one face's chain of block-compressed levels: ((w + 3) / 4) x ((h + 3) / 4) blocks a
// level, halving width and height (never below 1); one level for a count below 2.
int64_t BaseImageBlockFaceBytes(int width, int height, int mipMapCount, int blockBytes);

}  // namespace MxLib
