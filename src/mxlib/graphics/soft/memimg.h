#pragma once
// The software renderer's image: a view record onto a shared, reference-counted pixel store.
#include <cstdint>

#include "mxlib/image/base_image.h"
#include "mxlib/graphics/soft/rect_clip.h"

namespace MxLib {

constexpr uint32_t kMemImgMagic = 0x12345678u;

struct MEMIMG_PIXELS {
    int32_t useCount;
    int32_t width;
    int32_t height;
    int32_t pitch;
    const COLOR_FORMAT* colorFormat;
    int32_t transparentFlag;
    uint32_t transparentColor;
    int32_t colorType;  // 0 RGB565, 1 XRGB8888, 2 one 8-bit channel, 3 one 16-bit channel
    int32_t paletteFlag;
    int32_t paletteCount;
    int32_t alphaFlag;
    int32_t callerOwned;
    void* palette;  // 256 entries in the image's own format, in a 1024-byte block
    uint8_t* pixels;
};

struct MEMIMG {
    uint32_t magic;
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // the view's top-left pixel
    MEMIMG_PIXELS* store;
};

int MemImgInit(MEMIMG* image, int width, int height, int pitch, uint32_t transparentColor, int colorType,
               int paletteFlag, int alphaFlag, int reservedFlag, void* pixels);
int MemImgScreenInit(MEMIMG* image, int width, int height, int colorType);
void MemImgDerive(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height);
void MemImgTerminate(MEMIMG* image);
int MemImgIsValid(const MEMIMG* image);
void MemImgClear(MEMIMG* image, const MX_RECT* area, uint32_t value);
const COLOR_FORMAT* MemImgColorDataGet(int colorType, int alphaFlag, int paletteFlag);

inline int MemImgBytesPerPixel(const MEMIMG_PIXELS* store) { return store->colorFormat->bytesPerPixel; }

}  // namespace MxLib
