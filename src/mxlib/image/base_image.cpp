/*
 * Describes pixel layouts as channel masks with derived shifts and widths, builds the fixed
 * layouts and the images that use them, and reads and writes single pixels. Every mask setter goes
 * through BaseImgMaskFormatSet, which recomputes each shift and width from its mask, so the masks
 * drive everything and a caller who edits a mask must derive again. Creators fill the format first
 * and then call BaseImgCreateWith, which sizes rows from bytesPerPixel. Pixel access expands block
 * images before touching memory, then sends mask pixels through PixelToRgba or PixelFromRgba,
 * palette pixels through the palette, and float pixels through the half conversions.
 */
#include "mxlib/image/base_image.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/image/image_bytes.h"

namespace MxLib {

namespace {

// Finds the lowest set bit and the length of the run of set bits that starts there. For example,
// 0x07E0 gives shift 5 and width 6. Bits above a gap are not counted.
void BaseImgMaskRun(uint32_t mask, uint8_t* shift, uint8_t* width) {
    // An empty mask would make the search loop below run past bit 31, so it is answered here with
    // shift 0 and width 0.
    if (mask == 0) {
        *shift = 0;
        *width = 0;
        return;
    }
    int s = 0;
    while (!(mask & (1u << s))) ++s;
    int w = 0;
    while (s + w < 32 && (mask & (1u << (s + w)))) ++w;
    *shift = uint8_t(s);
    *width = uint8_t(w);
}

// The spare channel is not derived here. Callers that need its shift and width either pass them in
// or derive them on their own.
void BaseImgDeriveChannels(COLOR_FORMAT* f) {
    BaseImgMaskRun(f->redMask, &f->redShift, &f->redWidth);
    BaseImgMaskRun(f->greenMask, &f->greenShift, &f->greenWidth);
    BaseImgMaskRun(f->blueMask, &f->blueShift, &f->blueWidth);
    BaseImgMaskRun(f->alphaMask, &f->alphaShift, &f->alphaWidth);
}

// spareShift/spareWidth < 0: the setter leaves them as they were.
void BaseImgMaskFormatSet(COLOR_FORMAT* f, int bytesPerPixel, int colorBits, uint32_t red, uint32_t green,
                          uint32_t blue, uint32_t alpha, uint32_t spare, int spareShift, int spareWidth,
                          int maxPaletteIndex) {
    // A mask layout is never a block, channel or float format, so those fields are reset even when
    // the struct held another layout before.
    f->formatType = 0;
    f->channelCount = 0;
    f->channelBits = 0;
    f->floatFlag = 0;
    f->bytesPerPixel = uint8_t(bytesPerPixel);
    f->colorBits = uint8_t(colorBits);
    f->redMask = red;
    f->greenMask = green;
    f->blueMask = blue;
    f->alphaMask = alpha;
    f->spareMask = spare;
    if (spareShift >= 0) {
        f->spareShift = uint8_t(spareShift);
        f->spareWidth = uint8_t(spareWidth);
    }
    f->maxPaletteIndex = maxPaletteIndex;
    BaseImgDeriveChannels(f);
}

constexpr uint32_t kEntryRed = 0x00FF0000u, kEntryGreen = 0x0000FF00u, kEntryBlue = 0x000000FFu;

// Returns the largest value a channel of this width can hold. A width of 32 is special-cased
// because 1u << 32 is undefined.
uint32_t BaseImgChannelMax(int width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

// A channel value scaled to 0..255; a channel the format lacks gives 0.
int BaseImgScaleTo8(uint32_t pixel, uint32_t mask, int shift, int width) {
    if (width == 0) return 0;
    // Widens to 64 bits before multiplying by 255, so a 32-bit channel cannot overflow. For
    // example, a 565 green of 32 gives 32 * 255 / 63 = 129, and a red of 31 gives 255.
    return int(uint64_t((pixel & mask) >> shift) * 255u / BaseImgChannelMax(width));
}

// Keeps the top bits of an 8-bit value for a narrower channel, or shifts the value up for a wider
// one. For example, 200 into 5 bits gives 200 >> 3 = 25.
uint32_t BaseImgNarrow8(int value, int width) {
    uint32_t v = uint32_t(value) & 0xFFu;
    return width <= 8 ? v >> (8 - width) : v << (width - 8);
}

// Assembles the pixel little-endian from its bytes, so the masks match how the pixel lies in
// memory. Any size other than 2, 3 or 4 reads one byte.
uint32_t BaseImgReadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    default: return p[0];
    }
}

void BaseImgWritePixel(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Scales to 0..255 with no clamp to that range, so 2.0 gives 510. NaN gives 0, and values beyond
// the int range saturate to INT32_MIN or INT32_MAX instead of being cast with undefined behaviour.
int BaseImgFloatTo8(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > -2147483648.0f)) return scaled != scaled ? 0 : INT32_MIN;
    if (scaled >= 2147483647.0f) return INT32_MAX;
    return int(scaled);
}

int BaseImgCreateWith(int width, int height, BASEIMAGE* image) {
    // The size fields are written before the checks, and pixels and pitch start null and 0, so a
    // refused request leaves a well-defined empty image.
    image->width = width;
    image->height = height;
    image->mipMapCount = 0;
    image->cubeFaces = 0;
    image->pixels = nullptr;
    image->pitch = 0;
    if (!ImageSizeFits(width, height)) return -1;
    // Rows are padded to a multiple of 4 bytes. For example, width 3 in RGB24 takes 9 bytes, which
    // becomes a pitch of 12.
    const uint64_t pitch = (uint64_t(width) * image->colorFormat.bytesPerPixel + 3) / 4 * 4;
    const uint64_t bytes = pitch * uint64_t(height);
    if (!ImageBytesFit(bytes)) return -1;
    image->pitch = int32_t(pitch);
    image->pixels = MX_ALLOC(uint32_t(bytes));
    return image->pixels ? 0 : -1;
}

}  // namespace

int ColorFormatSetArgb8(COLOR_FORMAT* f) {
    // Passing spare shift and width 0 with an empty spare mask clears any leftover spare fields
    // from an earlier layout.
    BaseImgMaskFormatSet(f, 4, 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0, 0, 0, 0);
    return 0;
}
int ColorFormatSetAbgr8(COLOR_FORMAT* f) {
    BaseImgMaskFormatSet(f, 4, 32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u, 0, 0, 0, 0);
    return 0;
}
int ColorFormatSetXrgb8(COLOR_FORMAT* f) {
    // The top byte is spare, not alpha. PixelFromRgba sets spare bits to ones, so each pixel
    // written has 0xFF in that byte.
    BaseImgMaskFormatSet(f, 4, 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, 0xFF000000u, 24, 8, 0);
    return 0;
}
int ColorFormatSetRgb24(COLOR_FORMAT* f) {
    BaseImgMaskFormatSet(f, 3, 24, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0, 0, -1, -1, 0);
    return 0;
}
int ColorFormatSetBgr24(COLOR_FORMAT* f) {
    BaseImgMaskFormatSet(f, 3, 24, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0, 0, 0, 0, 0);
    return 0;
}
int ColorFormatSetRgb565(COLOR_FORMAT* f) {
    BaseImgMaskFormatSet(f, 2, 16, 0xF800u, 0x07E0u, 0x001Fu, 0, 0, -1, -1, 0);
    return 0;
}
int ColorFormatSetX1rgb555(COLOR_FORMAT* f) {
    BaseImgMaskFormatSet(f, 2, 16, 0x7C00u, 0x03E0u, 0x001Fu, 0, 0x8000u, -1, -1, 0);
    return 0;
}
int ColorFormatSetPalette(COLOR_FORMAT* f) {
    // For palette layouts the masks describe a palette entry read as 0xAARRGGBB, which
    // BaseImagePixelGet assembles before calling PixelToRgba. maxPaletteIndex 255 allows every
    // index.
    BaseImgMaskFormatSet(f, 1, 8, kEntryRed, kEntryGreen, kEntryBlue, 0, 0xFF000000u, -1, -1, 255);
    return 0;
}
int ColorFormatSetGray8(COLOR_FORMAT* f) {
    BaseImgMaskFormatSet(f, 1, 8, kEntryRed, kEntryGreen, kEntryBlue, 0, 0xFF000000u, -1, -1, 255);
    // Each entry holds its own index in red, green and blue, giving a linear grey ramp.
    for (int i = 0; i < 256; ++i) f->palette[i] = COLOR_PALETTE_ENTRY{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return 0;
}
int ColorFormatSetPal8(COLOR_FORMAT* f, int alphaFlag) {
    // With alphaFlag the top byte of an entry is alpha; without it, that byte is spare.
    BaseImgMaskFormatSet(f, 1, 8, kEntryRed, kEntryGreen, kEntryBlue, alphaFlag ? 0xFF000000u : 0,
                         alphaFlag ? 0 : 0xFF000000u, -1, -1, 255);
    for (int i = 0; i < 256; ++i) {
        // Red comes from the low three bits of the index, scaled by 255 / 7, so index 7 gives full
        // red.
        f->palette[i].red = uint8_t((i & 7) * 255 / 7);
        f->palette[i].green = uint8_t(((i >> 3) & 7) * 255 / 7);
        f->palette[i].blue = uint8_t(((i >> 5) & 3) * 85);
        f->palette[i].alpha = alphaFlag ? 255 : 0;
    }
    return 0;
}

int ColorFormatSetup(COLOR_FORMAT* f, int colorBits, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                     uint32_t alphaMask, int channelCount, int channelBits, int floatFlag) {
    // Zeroing first clears the palette and every mask or channel field the chosen path does not
    // set.
    std::memset(f, 0, sizeof(*f));
    // A channel layout is described only by its count, bit size and float flag. For example, 4
    // channels of 32 bits give 16 bytes per pixel. No masks are set.
    if (channelCount != 0 && channelBits != 0) {
        f->channelCount = uint8_t(channelCount);
        f->channelBits = uint8_t(channelBits);
        f->floatFlag = uint8_t(floatFlag);
        f->bytesPerPixel = uint8_t(channelCount * channelBits / 8);
        return 0;
    }
    f->colorBits = uint8_t(colorBits);
    f->bytesPerPixel = uint8_t(colorBits / 8);
    f->redMask = redMask;
    f->greenMask = greenMask;
    f->blueMask = blueMask;
    f->alphaMask = alphaMask;
    const uint32_t all = colorBits >= 32 ? 0xFFFFFFFFu : (1u << colorBits) - 1u;
    // Every colour bit that no channel claims becomes spare. For example, 16 bits with 555 masks
    // and no alpha gives a spare mask of 0x8000, shift 15, width 1.
    f->spareMask = all & ~(redMask | greenMask | blueMask | alphaMask);
    BaseImgDeriveChannels(f);
    BaseImgMaskRun(f->spareMask, &f->spareShift, &f->spareWidth);
    return 0;
}

int ColorFormatSpareMaskSet(COLOR_FORMAT* f) {
    f->spareMask = 0;
    // When the channel widths add up to colorBits, no bit is left for spare. Unlike
    // ColorFormatSetup, this does not recompute spareShift or spareWidth.
    if (f->redWidth + f->greenWidth + f->blueWidth + f->alphaWidth == f->colorBits) return 0;
    const uint32_t all = f->colorBits == 0 ? 0 : f->colorBits >= 32 ? 0xFFFFFFFFu : (1u << f->colorBits) - 1u;
    f->spareMask = all & ~(f->redMask | f->greenMask | f->blueMask | f->alphaMask);
    return 0;
}

bool ColorFormatIsArgb8(const COLOR_FORMAT* f) {
    // Every field that the Argb8 setter writes is compared, so even a spare mask or a channel
    // count disqualifies an otherwise identical layout.
    return f->formatType == 0 && f->colorBits == 32 && f->bytesPerPixel == 4 && f->floatFlag == 0 &&
           f->channelCount == 0 && f->spareMask == 0 && f->alphaMask == 0xFF000000u && f->redMask == 0x00FF0000u &&
           f->greenMask == 0x0000FF00u && f->blueMask == 0x000000FFu;
}

int BaseImageCreate(int width, int height, const COLOR_FORMAT* format, BASEIMAGE* image) {
    // The format is copied in, so the caller's record can be reused or freed afterwards.
    image->colorFormat = *format;
    return BaseImgCreateWith(width, height, image);
}
int BaseImageCreateArgb8(int width, int height, BASEIMAGE* image) {
    ColorFormatSetArgb8(&image->colorFormat);
    return BaseImgCreateWith(width, height, image);
}
int BaseImageCreateXrgb8(int width, int height, BASEIMAGE* image) {
    ColorFormatSetXrgb8(&image->colorFormat);
    return BaseImgCreateWith(width, height, image);
}
int BaseImageCreateRgb8(int width, int height, BASEIMAGE* image) {
    ColorFormatSetRgb24(&image->colorFormat);
    return BaseImgCreateWith(width, height, image);
}
int BaseImageCreatePal8(int width, int height, BASEIMAGE* image, int alphaFlag) {
    ColorFormatSetPal8(&image->colorFormat, alphaFlag);
    return BaseImgCreateWith(width, height, image);
}
int BaseImageCreateArgbF32(int width, int height, BASEIMAGE* image) {
    // A float layout has no masks. Zeroing clears any mask fields left from an earlier format.
    std::memset(&image->colorFormat, 0, sizeof(image->colorFormat));
    image->colorFormat.channelCount = 4;
    image->colorFormat.channelBits = 32;
    image->colorFormat.floatFlag = 1;
    image->colorFormat.bytesPerPixel = 16;
    return BaseImgCreateWith(width, height, image);
}

int BaseImageRelease(BASEIMAGE* image) {
    // The block is freed and the whole record zeroed, so releasing twice finds null pixels and
    // frees nothing.
    if (image->pixels) MX_FREE(image->pixels);
    std::memset(image, 0, sizeof(*image));
    return 0;
}

int64_t BaseImageDataSize(const BASEIMAGE* image) {
    const int type = image->colorFormat.formatType;
    // Block type 1 uses 8-byte blocks and types 2..7 use 16-byte blocks; other values are unknown.
    if (type < 0 || type > 7) return -1;
    const int64_t faces = image->cubeFaces == 6 ? 6 : 1;
    // Blocks cover the pixels past a side that is no multiple of 4, and the smallest levels
    // still take a whole block each: the block data is what a copy must hold.
    if (type != 0)
        return faces * BaseImageBlockFaceBytes(image->width, image->height, image->mipMapCount, type == 1 ? 8 : 16);
    // The loop below sums levels until one reaches the 8-byte floor. For example, with a 64-byte
    // first level and 4 mip levels, it adds 64 + 16, stops at the 8-byte third level, and adds 2 *
    // 8, for 96 in total.
    int64_t level = int64_t(image->pitch) * image->height;
    if (image->mipMapCount < 2) return faces * level;
    int64_t total = 0;
    int i = 0;
    for (; i < image->mipMapCount; ++i) {
        if (i > 0 && level == 8) break;
        total += level;
        level = std::max<int64_t>(level / 4, 8);
    }
    // Every further level holds the 8-byte minimum.
    return faces * (total + int64_t(image->mipMapCount - i) * level);
}

// The view takes the source's format, pitch and level fields and points into the source's pixel
// block. It shares that memory and does not own it, so the source must outlive the view.
int BaseImageDerive(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view) {
    // A creator's image (mip-map count 0) is a single level too: refusing it would refuse
    // every image the layer makes itself.
    if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > source->width || y2 > source->height ||
        source->colorFormat.formatType != 0 || source->mipMapCount > 1)
        return -1;
    *view = *source;
    view->width = x2 - x1;
    view->height = y2 - y1;
    view->pixels = static_cast<uint8_t*>(source->pixels) + intptr_t(y1) * source->pitch +
                   intptr_t(x1) * source->colorFormat.bytesPerPixel;
    return 0;
}

// Returns the highest index that any pixel uses, or 0 for an empty image. Non-palette images give
// -1.
int BaseImagePaletteMaxIndexGet(const BASEIMAGE* image) {
    if (image->colorFormat.formatType != 0 || image->colorFormat.bytesPerPixel != 1) return -1;
    int best = 0;
    for (int y = 0; y < image->height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(image->pixels) + intptr_t(y) * image->pitch;
        for (int x = 0; x < image->width; ++x) {
            // No index is higher than 255, so the scan can stop early.
            if (row[x] == 255) return 255;
            if (row[x] > best) best = row[x];
        }
    }
    return best;
}

uint32_t PixelFromRgba(const COLOR_FORMAT* f, int r, int g, int b, int a) {
    // An 8-bit channel layout packs the channels low byte first, up to channelCount of them.
    if (f->channelCount != 0 && f->channelBits == 8) {
        const uint32_t R = uint32_t(r) & 0xFF, G = uint32_t(g) & 0xFF, B = uint32_t(b) & 0xFF, A = uint32_t(a) & 0xFF;
        switch (f->channelCount) {
        case 1: return R;
        case 2: return R | G << 8;
        case 3: return R | G << 8 | B << 16;
        default: return R | G << 8 | B << 16 | A << 24;
        }
    }
    if (f->bytesPerPixel == 1) {
        // The largest possible distance is 3 * 255 * 255, which is below 0xFFFFFF, so entry 0 is
        // always taken first. Equal distances keep the lower index.
        uint32_t best = 0xFFFFFF, index = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            const COLOR_PALETTE_ENTRY& e = f->palette[i];
            const int db = e.blue - b, dg = e.green - g, dr = e.red - r;
            const uint32_t d = uint32_t(db * db + dg * dg + dr * dr);
            if (d < best) {
                best = d;
                index = i;
            }
        }
        return index;
    }
    // Spare bits are written as ones. A missing alpha channel is left out, so its bits stay 0.
    uint32_t v = BaseImgNarrow8(b, f->blueWidth) << f->blueShift | BaseImgNarrow8(g, f->greenWidth) << f->greenShift |
                 BaseImgNarrow8(r, f->redWidth) << f->redShift | f->spareMask;
    if (f->alphaWidth != 0) v |= BaseImgNarrow8(a, f->alphaWidth) << f->alphaShift;
    return v;
}

int PixelToRgba(const COLOR_FORMAT* f, uint32_t pixel, int* r, int* g, int* b, int* a) {
    // With 8-bit red, green and blue the values come out unscaled. In this path *a is written only
    // when the format has alpha, while the path below writes 0 for missing alpha.
    if (f->redWidth == 8 && f->greenWidth == 8 && f->blueWidth == 8) {
        if (r) *r = int((pixel & f->redMask) >> f->redShift);
        if (g) *g = int((pixel & f->greenMask) >> f->greenShift);
        if (b) *b = int((pixel & f->blueMask) >> f->blueShift);
        if (a && f->alphaWidth != 0) *a = BaseImgScaleTo8(pixel, f->alphaMask, f->alphaShift, f->alphaWidth);
        return 0;
    }
    if (r) *r = BaseImgScaleTo8(pixel, f->redMask, f->redShift, f->redWidth);
    if (g) *g = BaseImgScaleTo8(pixel, f->greenMask, f->greenShift, f->greenWidth);
    if (b) *b = BaseImgScaleTo8(pixel, f->blueMask, f->blueShift, f->blueWidth);
    if (a) *a = BaseImgScaleTo8(pixel, f->alphaMask, f->alphaShift, f->alphaWidth);
    return 0;
}

int BaseImagePixelGet(BASEIMAGE* image, int x, int y, int* r, int* g, int* b, int* a) {
    // A block image is expanded to 32-bit ARGB in place first, so the fields read below describe
    // the expanded image.
    if (BaseImageDxtDecompress(image, 1) != 0) return -1;
    // The unsigned casts reject negative coordinates in the same test as too-large ones.
    if (uint32_t(x) >= uint32_t(image->width) || uint32_t(y) >= uint32_t(image->height)) return -1;
    const COLOR_FORMAT& f = image->colorFormat;
    const uint8_t* p =
        static_cast<const uint8_t*>(image->pixels) + intptr_t(y) * image->pitch + intptr_t(x) * f.bytesPerPixel;
    int* outs[4] = {r, g, b, a};
    if (f.floatFlag) {
        if (f.channelBits != 16 && f.channelBits != 32) return -1;
        // Each channel goes to r, g, b and a in order. Outputs beyond channelCount are left
        // untouched.
        for (int c = 0; c < f.channelCount && c < 4; ++c) {
            float v;
            if (f.channelBits == 16) {
                uint16_t h;
                std::memcpy(&h, p + c * 2, 2);
                v = HalfToFloat(h);
            } else {
                std::memcpy(&v, p + c * 4, 4);
            }
            if (outs[c]) *outs[c] = BaseImgFloatTo8(v);
        }
        return 0;
    }
    uint32_t value;
    switch (f.bytesPerPixel) {
    case 1: {
        const COLOR_PALETTE_ENTRY& e = f.palette[p[0]];
        // The palette entry is turned into the 0xAARRGGBB value that the palette masks describe.
        value = uint32_t(e.blue) | uint32_t(e.green) << 8 | uint32_t(e.red) << 16 | uint32_t(e.alpha) << 24;
        break;
    }
    case 2:
    case 3:
    case 4: value = BaseImgReadPixel(p, f.bytesPerPixel); break;
    default: return -1;
    }
    return PixelToRgba(&f, value, r, g, b, a);
}

int BaseImagePixelSet(BASEIMAGE* image, int x, int y, int r, int g, int b, int a) {
    if (BaseImageDxtDecompress(image, 1) != 0) return -1;
    if (uint32_t(x) >= uint32_t(image->width) || uint32_t(y) >= uint32_t(image->height)) return -1;
    const COLOR_FORMAT& f = image->colorFormat;
    uint8_t* p = static_cast<uint8_t*>(image->pixels) + intptr_t(y) * image->pitch + intptr_t(x) * f.bytesPerPixel;
    if (f.floatFlag) {
        if (f.channelBits != 16 && f.channelBits != 32) return -1;
        const int in[4] = {r, g, b, a};
        for (int c = 0; c < f.channelCount && c < 4; ++c) {
            // Inputs are scaled to 0..1 by dividing by 255, with no clamp. For example, 255 stores
            // 1.0, or 0x3C00 as a half.
            const float v = float(in[c]) / 255.0f;
            if (f.channelBits == 16) {
                const uint16_t h = FloatToHalf(v);
                std::memcpy(p + c * 2, &h, 2);
            } else {
                std::memcpy(p + c * 4, &v, 4);
            }
        }
        return 0;
    }
    // Sizes outside 1..4 are ignored but still report success.
    if (f.bytesPerPixel >= 1 && f.bytesPerPixel <= 4)
        BaseImgWritePixel(p, f.bytesPerPixel, PixelFromRgba(&f, r, g, b, a));
    return 0;
}

// Unlike BaseImagePixelGet, this checks no bounds and does not expand block images. Palette and
// wide formats return 0.
uint32_t BaseImagePixelRgbGet(const BASEIMAGE* image, int x, int y) {
    if (!image->pixels) return 0;
    const COLOR_FORMAT& f = image->colorFormat;
    if (f.bytesPerPixel < 2 || f.bytesPerPixel > 4) return 0;
    const uint8_t* p =
        static_cast<const uint8_t*>(image->pixels) + intptr_t(y) * image->pitch + intptr_t(x) * f.bytesPerPixel;
    const uint32_t v = BaseImgReadPixel(p, f.bytesPerPixel);
    auto top = [v](uint32_t mask, int shift, int width) -> uint32_t {
        if (width == 0) return 0;
        const uint32_t c = (v & mask) >> shift;
        // A narrow channel is shifted up into the top of the byte without filling the low bits.
        // For example, a 5-bit 31 gives 248, not 255.
        return (width <= 8 ? c << (8 - width) : c >> (width - 8)) & 0xFF;
    };
    return top(f.alphaMask, f.alphaShift, f.alphaWidth) << 24 | top(f.redMask, f.redShift, f.redWidth) << 16 |
           top(f.greenMask, f.greenShift, f.greenWidth) << 8 | top(f.blueMask, f.blueShift, f.blueWidth);
}

float HalfToFloat(uint16_t half) {
    if (half == 0) return 0.0f;
    // Adding 112 moves the half exponent bias of 15 to the float bias of 127. For example, 0x3C00
    // has exponent 15, which becomes 127, giving 1.0f.
    const uint32_t bits = uint32_t(half & 0x8000u) << 16 | (uint32_t((half >> 10) & 0x1F) + 112) << 23 |
                          uint32_t(half & 0x3FFu) << 13;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t FloatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if (bits == 0) return 0;
    // This reverses the 112 rebias. For example, 1.0f has exponent 127, so e is 15 and the result
    // is 0x3C00.
    const int e = int((bits >> 23) & 0xFF) - 112;
    // Values too small for a normal half become 0. The sign is dropped as well.
    if (e < 0) return 0;
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    // Beyond the half range the mantissa must go, or the pattern reads as a NaN.
    if (e >= 31) return uint16_t(sign | 0x7C00u);
    return uint16_t(sign | uint32_t(e) << 10 | (bits >> 13 & 0x3FFu));
}

FLOAT_COLOR* FloatColorMake(FLOAT_COLOR* record, float r, float g, float b, float a) {
    *record = FLOAT_COLOR{r, g, b, a};
    return record;
}

uint32_t PackedColorMake(int r, int g, int b, int a) {
    // Packs the colour as 0xAARRGGBB, keeping the low 8 bits of each argument.
    return (uint32_t(b) & 0xFF) | (uint32_t(g) & 0xFF) << 8 | (uint32_t(r) & 0xFF) << 16 | (uint32_t(a) & 0xFF) << 24;
}

}  // namespace MxLib
