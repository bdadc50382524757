#include "mxlib/graphics/soft/memimg_convert.h"

#include "mxlib/image/convert_blit.h"

namespace MxLib {

int MemImgConvertBlit(MEMIMG* destination, const MEMIMG* source, const MX_RECT* area, int x, int y) {
    const MEMIMG_PIXELS* d = destination->store;
    const MEMIMG_PIXELS* s = source->store;
    IMAGE_RECT rect{0, 0, source->width, source->height};
    if (area) rect = IMAGE_RECT{area->left, area->top, area->right, area->bottom};
    return ConvertBlitImage(destination->pixels, d->pitch, d->colorFormat, source->pixels, s->pitch, s->colorFormat,
                            nullptr, 0, nullptr, x, y, &rect, 0, 0, 0, 0, 0);
}

void MemImgFromBaseImage(const BASEIMAGE* source, const BASEIMAGE* alphaImage, MEMIMG* destination, int sourceX,
                         int sourceY, int width, int height, int destinationX, int destinationY,
                         int transparentFlag) {
    MEMIMG_PIXELS* d = destination->store;
    const IMAGE_RECT rect{sourceX, sourceY, sourceX + width, sourceY + height};
    if (d->colorType == 2 || d->colorType == 3) {
        // Colour channels written as zero and alpha from the source's red: a destination whose
        // four channels share one value receives the red channel.
        ConvertBlitImage(destination->pixels, d->pitch, d->colorFormat, source->pixels, source->pitch,
                         &source->colorFormat, nullptr, 0, nullptr, destinationX, destinationY, &rect, 0, 0, 1, 1, 0);
        return;
    }
    const int result = ConvertBlitImage(
        destination->pixels, d->pitch, d->colorFormat, source->pixels, source->pitch, &source->colorFormat,
        alphaImage ? alphaImage->pixels : nullptr, alphaImage ? alphaImage->pitch : 0,
        alphaImage ? &alphaImage->colorFormat : nullptr, destinationX, destinationY, &rect, transparentFlag,
        d->transparentColor, 0, 0, 0);
    if (result < 0) return;
    // An index-to-index copy returns the highest index it wrote.
    if (!alphaImage && d->paletteFlag) d->paletteCount = result + 1;
    if (d->paletteFlag) {
        for (int i = 0; i < 256; ++i) {
            const COLOR_PALETTE_ENTRY& e = source->colorFormat.palette[i];
            if (d->colorType == 0) {
                static_cast<uint16_t*>(d->palette)[i] = uint16_t((e.red >> 3) << 11 | (e.green >> 2) << 5 | (e.blue >> 3));
            } else {
                static_cast<uint32_t*>(d->palette)[i] = uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
            }
        }
    }
    if (!d->alphaFlag) d->transparentFlag = transparentFlag ? 1 : 0;
    if (transparentFlag && d->colorType == 1 && !d->alphaFlag && !d->paletteFlag) {
        // The fourth byte carries no colour, but the transparent test compares it: it becomes
        // what the packed transparent colour has there, so a key pixel from a source that left
        // it 0 (a glyph sheet built in memory) is still transparent.
        const uint32_t fourth = d->transparentColor & 0xFF000000u;
        for (int y = 0; y < height; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(destination->pixels + intptr_t(destinationY + y) * d->pitch) + destinationX;
            for (int x = 0; x < width; ++x) row[x] = (row[x] & 0xFFFFFFu) | fourth;
        }
    }
}

}  // namespace MxLib
