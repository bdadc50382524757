/*
 * Provides drawing operations on main-memory images: a clipped blit through the converting copier,
 * rectangle clears and fills, circles, flips, and a two-to-one downscale. Blits and pixel reads
 * first expand block images through BaseImageDxtDecompress. The other operations work on plain
 * bytes and handle pixels of only 1 to 4 bytes. Fills pack one colour value with PixelFromRgba and
 * store it little-endian with DrawPut. Bounds are handled per operation: rectangles are clipped up
 * front, and circles test each pixel.
 */
#include "mxlib/image/base_image_draw.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/image/convert_blit.h"

namespace MxLib {

namespace {

uint8_t* DrawPixelAt(BASEIMAGE* image, int x, int y) {
    return static_cast<uint8_t*>(image->pixels) + intptr_t(y) * image->pitch +
           intptr_t(x) * image->colorFormat.bytesPerPixel;
}

// Stores the pixel value low byte first, matching how BaseImgReadPixel reads it back.
void DrawPut(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The fixed pixel size turns each copy into a move.
template <int Bytes>
void DrawFlipRow(uint8_t* row, int width) {
    uint8_t* a = row;
    // Two pointers move inward from the row's ends and stop when they meet or cross. A width of 0
    // or 1 swaps nothing.
    uint8_t* b = row + intptr_t(width - 1) * Bytes;
    for (; a < b; a += Bytes, b -= Bytes) {
        uint8_t t[Bytes];
        std::memcpy(t, a, Bytes);
        std::memcpy(a, b, Bytes);
        std::memcpy(b, t, Bytes);
    }
}

// The value a fill writes: the r argument itself for 1-byte pixels, else the packed colour.
uint32_t DrawFillValue(const COLOR_FORMAT& f, int r, int g, int b, int a) {
    // For 1-byte pixels, r is stored as the palette index itself rather than matched to the
    // nearest palette colour.
    return f.bytesPerPixel == 1 ? uint32_t(r) & 0xFF : PixelFromRgba(&f, r, g, b, a);
}

// Clips a rectangle to the image; false when nothing is left.
bool DrawClip(const BASEIMAGE* image, int* x, int* y, int* w, int* h) {
    // A negative start shortens the size by the part that lies off the image. Callers have already
    // rejected a start past the right or bottom edge.
    if (*x < 0) *w += *x, *x = 0;
    if (*y < 0) *h += *y, *y = 0;
    *w = std::min(*w, image->width - *x);
    *h = std::min(*h, image->height - *y);
    return *w > 0 && *h > 0;
}

}  // namespace

int BaseImageBlt(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE* source,
                 BASEIMAGE* dest) {
    if (BaseImageDxtDecompress(source, 1) != 0 || BaseImageDxtDecompress(dest, 1) != 0) return -1;
    // A negative start on either side moves both starts forward and shortens the size. For
    // example, srcX -3 with width 10 becomes srcX 0, destX + 3, width 7.
    if (srcX < 0) destX -= srcX, width += srcX, srcX = 0;
    if (srcY < 0) destY -= srcY, height += srcY, srcY = 0;
    if (destX < 0) srcX -= destX, width += destX, destX = 0;
    if (destY < 0) srcY -= destY, height += destY, destY = 0;
    // The size is cut to what both images still have past their starts. Nothing is drawn when no
    // overlap remains.
    width = std::min({width, dest->width - destX, source->width - srcX});
    height = std::min({height, dest->height - destY, source->height - srcY});
    if (width <= 0 || height <= 0) return 0;
    // The rectangle is given in source coordinates with exclusive right and bottom ends.
    const IMAGE_RECT rect{srcX, srcY, srcX + width, srcY + height};
    ConvertBlitImage(dest->pixels, dest->pitch, &dest->colorFormat, source->pixels, source->pitch,
                     &source->colorFormat, nullptr, 0, nullptr, destX, destY, &rect, 0, 0, 0, 0, 1);
    return 0;
}

int BaseImageBltAll(int destX, int destY, BASEIMAGE* source, BASEIMAGE* dest) {
    return BaseImageBlt(0, 0, source->width, source->height, destX, destY, source, dest);
}

int BaseImageRectClear(BASEIMAGE* image, int x, int y, int width, int height) {
    // A start past the image or an empty size gives -1. A negative start is allowed and clipped.
    if (x >= image->width || width <= 0 || y >= image->height || height <= 0) return -1;
    if (!DrawClip(image, &x, &y, &width, &height)) return 0;
    for (int j = 0; j < height; ++j)
        std::memset(DrawPixelAt(image, x, y + j), 0, size_t(width) * image->colorFormat.bytesPerPixel);
    return 0;
}

// Covers every pixel, including those of images whose rows carry padding, because each row starts
// from its own pitch offset.
void BaseImageFill(BASEIMAGE* image, int r, int g, int b, int a) {
    const int bytes = image->colorFormat.bytesPerPixel;
    if (bytes < 1 || bytes > 4) return;
    const uint32_t v = DrawFillValue(image->colorFormat, r, g, b, a);
    for (int y = 0; y < image->height; ++y) {
        uint8_t* p = DrawPixelAt(image, 0, y);
        for (int x = 0; x < image->width; ++x, p += bytes) DrawPut(p, bytes, v);
    }
}

int BaseImageRectFill(BASEIMAGE* image, int x, int y, int width, int height, int r, int g, int b, int a) {
    if (x >= image->width || width <= 0 || y >= image->height || height <= 0) return -1;
    if (!DrawClip(image, &x, &y, &width, &height)) return 0;
    const int bytes = image->colorFormat.bytesPerPixel;
    if (bytes < 1 || bytes > 4) return 0;
    const uint32_t v = DrawFillValue(image->colorFormat, r, g, b, a);
    for (int j = 0; j < height; ++j) {
        uint8_t* p = DrawPixelAt(image, x, y + j);
        for (int i = 0; i < width; ++i, p += bytes) DrawPut(p, bytes, v);
    }
    return 0;
}

// Uses the midpoint circle method. d tracks whether the next step keeps y or lowers it by one, and
// each step covers one point per octant.
int BaseImageCircleDraw(BASEIMAGE* image, int cx, int cy, int radius, int r, int g, int b, int a, int fillFlag) {
    const int bytes = image->colorFormat.bytesPerPixel;
    // The colour is packed once for all plots. plot checks bounds for every pixel, so a circle
    // partly off the image is cut.
    const uint32_t colour = PixelFromRgba(&image->colorFormat, r, g, b, a);
    const bool drawable = bytes >= 1 && bytes <= 4;
    auto plot = [&](int px, int py) {
        if (drawable && px >= 0 && py >= 0 && px < image->width && py < image->height)
            DrawPut(DrawPixelAt(image, px, py), bytes, colour);
    };
    if (!fillFlag) {
        int x = 0, y = radius, d = 3 - 2 * radius;
        while (y >= x) {
            if (x == 0) {
                // At x == 0 the eight mirrored points collapse onto four, so each is plotted once.
                plot(cx - radius, cy), plot(cx + radius, cy), plot(cx, cy + radius), plot(cx, cy - radius);
            } else {
                plot(cx + y, cy + x), plot(cx + y, cy - x), plot(cx - y, cy + x), plot(cx - y, cy - x);
                plot(cx + x, cy + y), plot(cx + x, cy - y), plot(cx - x, cy + y), plot(cx - x, cy - y);
            }
            if (d < 0) {
                d += 4 * x + 6;
            } else {
                d += 4 * (x - y) + 10;
                --y;
            }
            ++x;
        }
        return 0;
    }
    // The array is kept at least one row long so that a zero-height image still gets a valid
    // block.
    const int rows = std::max(image->height, 1);
    auto* done = static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(rows)));
    if (!done) return -1;
    auto span = [&](int row, int x1, int x2) {
        // Each row is drawn once. The first span to reach a row claims it.
        if (row < 0 || row >= image->height || done[row]) return;
        done[row] = 1;
        x1 = std::max(x1, 0);
        x2 = std::min(x2, image->width - 1);
        for (int px = x1; px <= x2; ++px) plot(px, row);
    };
    int x = 0, y = radius, d = 3 - 2 * radius;
    while (y >= x) {
        if (x == 0) {
            span(cy, cx - radius, cx + radius);
            // The top and bottom rows at distance y are drawn only when y is about to drop, that
            // is at the last and widest x for that y. A narrower span would otherwise claim the
            // row first.
            if (d >= 0) span(cy + radius, cx, cx), span(cy - radius, cx, cx);
        } else {
            span(cy + x, cx - y, cx + y);
            span(cy - x, cx - y, cx + y);
            if (d >= 0) span(cy + y, cx - x, cx + x), span(cy - y, cx - x, cx + x);
        }
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    MX_FREE(done);
    return 0;
}

int BaseImageFlipVertical(BASEIMAGE* image) {
    // Only plain layouts are flipped, because a block image's rows are not pixel rows.
    if (image->colorFormat.formatType != 0) return -1;
    const int bytes = image->colorFormat.bytesPerPixel;
    if (bytes < 1 || bytes > 4) return 0;
    const size_t rowBytes = size_t(image->width) * bytes;
    // Rows are swapped top with bottom. The middle row of an odd height stays in place.
    for (int i = 0; i < image->height / 2; ++i) {
        uint8_t* a = DrawPixelAt(image, 0, i);
        uint8_t* b = DrawPixelAt(image, 0, image->height - 1 - i);
        std::swap_ranges(a, a + rowBytes, b);
    }
    return 0;
}

void PixelRowReverse(uint8_t* row, int width, int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1: DrawFlipRow<1>(row, width); break;
        case 2: DrawFlipRow<2>(row, width); break;
        case 3: DrawFlipRow<3>(row, width); break;
        case 4: DrawFlipRow<4>(row, width); break;
        default: break;
    }
}

int BaseImageFlipHorizontal(BASEIMAGE* image) {
    // An empty image gives -1, while a pixel size outside 1..4 is skipped with success.
    if (image->width == 0 || image->height == 0) return -1;
    const int bytes = image->colorFormat.bytesPerPixel;
    if (bytes < 1 || bytes > 4) return 0;
    for (int y = 0; y < image->height; ++y) PixelRowReverse(DrawPixelAt(image, 0, y), image->width, bytes);
    return 0;
}

int PixelsDownscaleHalf(const COLOR_FORMAT* format, void* destPixels, int destPitch, const void* srcPixels,
                        int srcPitch, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight) {
    // Each odd side must be exactly 1, because pixels are paired. For example, 6 by 1 halves to 3
    // by 1, while 5 by 4 gives -1.
    if (((srcWidth & 1) && srcWidth != 1) || ((srcHeight & 1) && srcHeight != 1)) return -1;
    const int bits = format->colorBits;
    const bool handled = format->channelCount == 0 && (bits == 16 || bits == 32);
    // A single pixel in a layout this code does not handle succeeds without writing anything.
    if (srcWidth == 1 && srcHeight == 1 && !handled) return 0;
    if (!handled) return -1;
    const int bytes = bits / 8;
    auto src = [&](int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(srcPixels) + intptr_t(srcY + y) * srcPitch +
                           intptr_t(srcX + x) * bytes;
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
        return v;
    };
    auto put = [&](int x, int y, uint32_t v) {
        DrawPut(static_cast<uint8_t*>(destPixels) + intptr_t(destY + y) * destPitch + intptr_t(destX + x) * bytes,
                bytes, v);
    };
    const uint32_t masks[4] = {format->redMask, format->greenMask, format->blueMask, format->alphaMask};
    const int shifts[4] = {format->redShift, format->greenShift, format->blueShift, format->alphaShift};
    auto average = [&](const uint32_t* values, int count, int log2) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            if (!masks[c]) continue;
            uint64_t sum = 0;
            for (int k = 0; k < count; ++k) sum += (values[k] & masks[c]) >> shifts[c];
            // Each channel is averaged by a shift that truncates. For example, reds of 10 and 13
            // give 23 >> 1 = 11. Bits outside the four masks come out 0.
            out |= (uint32_t(sum >> log2) << shifts[c]) & masks[c];
        }
        return out;
    };
    if (srcWidth == 1 && srcHeight == 1) {
        // A 1 by 1 source is copied unchanged.
        put(0, 0, src(0, 0));
    } else if (srcWidth == 1) {
        for (int j = 0; j < srcHeight / 2; ++j) {
            const uint32_t v[2] = {src(0, 2 * j), src(0, 2 * j + 1)};
            put(0, j, average(v, 2, 1));
        }
    } else if (srcHeight == 1) {
        for (int i = 0; i < srcWidth / 2; ++i) {
            const uint32_t v[2] = {src(2 * i, 0), src(2 * i + 1, 0)};
            put(i, 0, average(v, 2, 1));
        }
    } else {
        for (int j = 0; j < srcHeight / 2; ++j) {
            for (int i = 0; i < srcWidth / 2; ++i) {
                const uint32_t v[4] = {src(2 * i, 2 * j), src(2 * i + 1, 2 * j), src(2 * i, 2 * j + 1),
                                       src(2 * i + 1, 2 * j + 1)};
                put(i, j, average(v, 4, 2));
            }
        }
    }
    return 0;
}

}  // namespace MxLib
