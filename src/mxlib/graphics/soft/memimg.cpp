/*
 * Makes, views, frees and clears software images. A MEMIMG is a view (its size and a pointer to
 * its top-left pixel) onto a MEMIMG_PIXELS store shared by reference count. MemImgInit creates the
 * store with one user, MemImgDerive adds a sub-rectangle view and a user, and MemImgTerminate
 * drops one and frees the store with the last. Pixel formats come from ten descriptors, each built
 * the first time its combination is asked for and then kept.
 */
#include "mxlib/graphics/soft/memimg.h"

#include <cstdint>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/graphics/soft/memimg_rows.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace MxLib {

namespace {

// Every channel's width and mask covers the whole pixel; the shifts stay 0 from the memset.
// Example: 16 bits gives 2 bytes per pixel and masks of 0xFFFF.
void MemImgOneChannelFormat(COLOR_FORMAT* format, int bits) {
    std::memset(format, 0, sizeof *format);
    uint32_t mask = bits == 8 ? 0xFFu : 0xFFFFu;
    format->colorBits = uint8_t(bits);
    format->bytesPerPixel = uint8_t(bits / 8);
    format->redWidth = format->greenWidth = format->blueWidth = format->alphaWidth = uint8_t(bits);
    format->redMask = format->greenMask = format->blueMask = format->alphaMask = mask;
}

struct MemImgFormatSlot {
    COLOR_FORMAT format;
    bool built;
};
// Slots 0 to 7 serve colour types 0 and 1 at colorType * 4 + alpha * 2 + palette; slots 8 and 9
// serve types 2 and 3.
MemImgFormatSlot memImgFormats[10];

}  // namespace

const COLOR_FORMAT* MemImgColorDataGet(int colorType, int alphaFlag, int paletteFlag) {
    if (colorType < 0 || colorType > 3) return nullptr;
    // Types 2 and 3 ignore the alpha and palette flags.
    if (colorType >= 2) {
        MemImgFormatSlot& slot = memImgFormats[8 + (colorType - 2)];
        if (!slot.built) {
            MemImgOneChannelFormat(&slot.format, colorType == 2 ? 8 : 16);
            slot.built = true;
        }
        return &slot.format;
    }
    int a = alphaFlag ? 1 : 0, p = paletteFlag ? 1 : 0;
    // Example: type 1 with alpha and no palette uses slot 1 * 4 + 2 + 0 = 6.
    MemImgFormatSlot& slot = memImgFormats[colorType * 4 + a * 2 + p];
    if (!slot.built) {
        if (colorType == 0) {
            // Type 0 is 8 bits with a palette, 32 bits with alpha (the 565 masks plus an alpha
            // mask in bits 16..23), else 16.
            int bits = p ? 8 : (a ? 32 : 16);
            ColorFormatSetup(&slot.format, bits, 0xF800, 0x07E0, 0x001F, a ? 0xFF0000u : 0u, 0, 0, 0);
        } else {
            int bits = p ? 8 : 32;
            ColorFormatSetup(&slot.format, bits, 0xFF0000, 0xFF00, 0xFF, a ? 0xFF000000u : 0u, 0, 0, 0);
        }
        slot.built = true;
    }
    return &slot.format;
}

int MemImgInit(MEMIMG* image, int width, int height, int pitch, uint32_t transparentColor, int colorType,
               int paletteFlag, int alphaFlag, int reservedFlag, void* pixels) {
    (void)reservedFlag;
    // An image already marked as initialised is refused; it has to be terminated first.
    if (image->magic == kMemImgMagic) return -1;
    if (colorType < 0 || colorType > 3 || width < 0 || height < 0) return -1;
    // A store left on the record is reused rather than allocated again.
    if (image->store == nullptr) {
        image->store = static_cast<MEMIMG_PIXELS*>(MX_ALLOC_ZEROED(sizeof(MEMIMG_PIXELS)));
        if (image->store == nullptr) return -1;
    }
    MEMIMG_PIXELS* store = image->store;
    // Flags are normalised: one-channel types take neither flag, a palette rules out alpha, and
    // each flag becomes 0 or 1.
    if (colorType >= 2) {
        paletteFlag = 0;
        alphaFlag = 0;
    } else if (paletteFlag) {
        alphaFlag = 0;
    }
    paletteFlag = paletteFlag ? 1 : 0;
    alphaFlag = alphaFlag ? 1 : 0;
    // The new image is the store's only user.
    store->useCount = 1;
    store->width = width;
    store->height = height;
    store->transparentFlag = 1;
    store->transparentColor = transparentColor;
    store->colorType = colorType;
    store->paletteFlag = paletteFlag;
    store->alphaFlag = alphaFlag;
    // A store left by an earlier failed call may still hold its palette.
    if (paletteFlag) {
        if (store->palette == nullptr) {
            store->palette = MX_ALLOC_ZEROED(1024);
            if (store->palette == nullptr) return -1;
        }
    } else if (store->palette != nullptr) {
        MX_FREE(store->palette);
        store->palette = nullptr;
    }
    static const int kBytesPerPixel[4] = {2, 4, 1, 2};
    // Example: type 0 without alpha is 2 bytes per pixel, so width 100 gives a 200-byte row, which
    // pitch -1 rounds up to a multiple of 16, 208.
    int bytesPerPixel = paletteFlag ? 1 : (colorType == 0 && alphaFlag ? 4 : kBytesPerPixel[colorType]);
    if (pitch == -1) {
        int64_t row = int64_t(bytesPerPixel) * width;
        row = (row + 15) & ~int64_t(15);
        // A row that does not fit in int is refused.
        if (row > INT32_MAX) return -1;
        pitch = int(row);
    }
    store->pitch = pitch;
    store->colorFormat = MemImgColorDataGet(colorType, alphaFlag, paletteFlag);
    // Pixels supplied by the caller are never freed by MemImgTerminate.
    if (pixels != nullptr) {
        store->pixels = static_cast<uint8_t*>(pixels);
        store->callerOwned = 1;
    } else {
        // The size is formed in 64 bits; a negative pitch or more than 0xFFFFFFF0 bytes fails
        // before allocating.
        uint64_t size = uint64_t(uint32_t(pitch)) * uint64_t(height);
        if (pitch < 0 || size > 0xFFFFFFF0u) return -1;
        store->pixels = static_cast<uint8_t*>(MX_ALLOC(uint32_t(size)));
        if (store->pixels == nullptr) return -1;
        store->callerOwned = 0;
    }
    image->width = width;
    image->height = height;
    // The magic is written only on success, so a failed call leaves the image unmarked while its
    // store stays on the record for the next call.
    image->magic = kMemImgMagic;
    image->pixels = store->pixels;
    return 0;
}

int MemImgScreenInit(MEMIMG* image, int width, int height, int colorType) {
    // The record is zeroed so that no stale magic or store is reused; colour type -1 takes the
    // renderer's default, and the image gets a computed pitch, no palette or alpha, and pixels of
    // its own.
    std::memset(image, 0, sizeof *image);
    if (colorType == -1) colorType = MemImgState.defaultColorType;
    return MemImgInit(image, width, height, -1, 0, colorType, 0, 0, 0, nullptr);
}

void MemImgDerive(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height) {
    // A rectangle that is negative or runs past the source view leaves the view untouched.
    if (x < 0 || y < 0 || width < 0 || height < 0) return;
    if (int64_t(x) + width > source->width || int64_t(y) + height > source->height) return;
    MEMIMG_PIXELS* store = source->store;
    view->height = height;
    view->width = width;
    view->magic = kMemImgMagic;
    // Example: x = 3, y = 2 on a 2-byte store with pitch 208 starts 2 * 208 + 3 * 2 = 422 bytes
    // past the source view's top-left, so a view of a view nests.
    view->pixels = source->pixels + intptr_t(y) * store->pitch + intptr_t(x) * MemImgBytesPerPixel(store);
    view->store = store;
    ++store->useCount;
}

void MemImgTerminate(MEMIMG* image) {
    // Acts only on an initialised image; clearing store and magic afterwards makes a second call
    // do nothing.
    if (image->magic != kMemImgMagic) return;
    MEMIMG_PIXELS* store = image->store;
    if (store != nullptr && --store->useCount == 0) {
        if (!store->callerOwned) MX_FREE(store->pixels);
        MX_FREE(store->palette);
        MX_FREE(store);
    }
    image->store = nullptr;
    image->magic = 0;
}

int MemImgIsValid(const MEMIMG* image) { return image->magic == kMemImgMagic && image->store != nullptr ? 1 : 0; }

void MemImgClear(MEMIMG* image, const MX_RECT* area, uint32_t value) {
    // A null area clears the whole image; otherwise the area is first clipped to the image.
    MX_RECT rect = {0, 0, image->width, image->height};
    if (area != nullptr) {
        rect = *area;
        MX_RECT bound = {0, 0, image->width, image->height};
        RectClip(&rect, &bound);
    }
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w == 0 || h == 0) return;
    MEMIMG_PIXELS* store = image->store;
    int bpp = MemImgBytesPerPixel(store);
    uint8_t* row = image->pixels + intptr_t(rect.top) * store->pitch + intptr_t(rect.left) * bpp;
    // Rows that follow each other without a gap are cleared as one.
    if (store->pitch == intptr_t(w) * bpp && int64_t(w) * h <= INT32_MAX) w *= h, h = 1;
    // Example of the merge: width 104 of 2-byte pixels with pitch 208 and 10 rows becomes one row
    // of 1040 pixels.
    for (int y = 0; y < h; ++y, row += store->pitch) {
        // The value is cut to the pixel size: the low 8 bits, the low 16 bits or all 32.
        if (bpp == 1) {
            std::memset(row, int(value & 0xFF), size_t(w));
        } else if (bpp == 2) {
            memimg_rows::FillRow16(row, w, uint16_t(value));
        } else if (bpp == 4) {
            memimg_rows::FillRow32(row, w, value);
        }
    }
}

}  // namespace MxLib
