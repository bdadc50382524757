/*
 * Gives the caller the pixels of the draw screen or of a drawable graph. DrawScreenLock describes
 * a checked rectangle as a BASEIMAGE: the hardware back end fills it from the device, while the
 * software renderer points it straight into the screen's own pixel store. DrawScreenUnlock ends
 * either kind of lock, calling the back end only for a hardware one. DrawScreenToBaseImageAt
 * brackets a lock, a blit and an unlock, and DrawScreenPixelGet reads one pixel from either
 * renderer.
 */
#include "mxlib/graphics/draw_screen_access.h"

#include <algorithm>
#include <cstring>

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image_draw.h"

namespace MxLib {

namespace {

// The software image of a screen code or graph: the graph's view, else the main screen.
const MEMIMG* ScreenAccessImage(HANDLE_ID screen, int* width, int* height) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    // Only non-negative codes can be graphs; a screen code or an unknown handle gets the main
    // screen image with the draw screen's stored size.
    if (const GRAPH_RECORD* r = screen >= 0 ? GraphRecordGet(screen, 0) : nullptr) {
        *width = r->width;
        *height = r->height;
        return &r->image;
    }
    DrawScreenSizeGet(width, height);
    return &g.mainScreen;
}

}  // namespace

int DrawScreenLock(const MX_RECT* rect, BASEIMAGE* image, HANDLE_ID screen, int surfaceIndex, int mipLevel,
                   int readOnly, int extra) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    if (!rect || !image || !g.initialised) return -1;
    if (screen == -1) {
        const DRAW_SETTINGS& s = DrawSettingsGet();
        screen = s.drawScreen;
        surfaceIndex = s.surfaceIndex[0];
        mipLevel = s.mipLevel[0];
    }
    // Any negative surface or mip value becomes 0.
    surfaceIndex = std::max(surfaceIndex, 0);
    mipLevel = std::max(mipLevel, 0);
    int width = 0, height = 0;
    const MEMIMG* source = ScreenAccessImage(screen, &width, &height);
    const bool graph = screen >= 0 && GraphRecordGet(screen, 0);
    // Only graphs are sized by mip level; screens keep their full size.
    if (graph) MipLevelSizeCalc(width, height, mipLevel, &width, &height);
    // The rectangle must be non-empty and lie inside the image; right and bottom may equal the
    // width and height.
    if (rect->left < 0 || rect->left >= rect->right || rect->top < 0 || rect->top >= rect->bottom ||
        rect->right > width || rect->bottom > height)
        return -1;
    if (g.hardwareActive) {
        // The back end copies the surface into memory the CPU can read; one without a lock
        // leaves the image empty: no pixels to read.
        std::memset(image, 0, sizeof *image);
        // Screen codes reach the back end as -2, and the extra argument is passed only for graphs.
        if (Gfx_DrawScreenLock(rect, image, graph ? screen : -2, surfaceIndex, mipLevel, readOnly, graph ? extra : 0) <
                0 ||
            !image->pixels)
            return -1;
        g.drawScreenLocked = 1;
        return 0;
    }
    if (!MemImgIsValid(source)) return -1;
    const MEMIMG_PIXELS* store = source->store;
    std::memset(image, 0, sizeof *image);
    // The image borrows the source's format and pitch and points at the rectangle's first pixel;
    // nothing is copied. With a pitch of 2560 and 4 bytes per pixel, left 4 and top 2 start 5136
    // bytes in.
    image->colorFormat = *store->colorFormat;
    image->width = rect->right - rect->left;
    image->height = rect->bottom - rect->top;
    image->pitch = store->pitch;
    image->pixels = source->pixels + intptr_t(rect->top) * store->pitch + intptr_t(rect->left) * MemImgBytesPerPixel(store);
    g.drawScreenLocked = 1;
    return 0;
}

int DrawScreenUnlock() {
    GRAPHICS_STATE& g = GraphicsStateGet();
    // Only a hardware lock has anything for the back end to release; the flag is cleared either
    // way, so a second unlock does nothing more.
    if (g.drawScreenLocked && g.hardwareActive) Gfx_DrawScreenUnlock();
    g.drawScreenLocked = 0;
    return 0;
}

int DrawScreenPixelGet(int x, int y) {
    if (!GraphicsStateGet().initialised) return -1;
    int width = 0, height = 0;
    const MEMIMG* source = ScreenAccessImage(DrawScreenGet(), &width, &height);
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    if (GraphicsStateGet().hardwareActive) return Gfx_DrawScreenPixelGet(x, y);
    if (!MemImgIsValid(source)) return -1;
    // memcpy reads the pixel without assuming the row is aligned for its width; only 16- and
    // 32-bit formats are read, and others give -1.
    const uint8_t* p = source->pixels + intptr_t(y) * source->store->pitch;
    const int bits = source->store->colorFormat->colorBits;
    if (bits == 16) {
        uint16_t v;
        std::memcpy(&v, p + intptr_t(x) * 2, 2);
        return v;
    }
    if (bits == 32) {
        uint32_t v;
        std::memcpy(&v, p + intptr_t(x) * 4, 4);
        return int(v);
    }
    return -1;
}

int DrawScreenToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY) {
    // The destination must hold the copy at destX, destY, and 64-bit sums keep the check from
    // overflowing; e.g. x1 10, x2 110 and destX 20 need a width of at least 120.
    if (!image || x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || int64_t(image->width) < int64_t(x2) - x1 + destX ||
        int64_t(image->height) < int64_t(y2) - y1 + destY)
        return -1;
    BASEIMAGE locked;
    const MX_RECT rect = {x1, y1, x2, y2};
    // Passing -1 for screen, surface and mip locks the current draw screen at its own surface and
    // mip level, read-only.
    if (DrawScreenLock(&rect, &locked, -1, -1, -1, 1, 0) < 0) return -1;
    BaseImageBltAll(destX, destY, &locked, image);
    DrawScreenUnlock();
    return 0;
}

int DrawScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image) {
    return DrawScreenToBaseImageAt(x1, y1, x2, y2, image, 0, 0);
}

// The depth buffer that fits the draw target; the software renderer draws without one.
int ZBufferStateRefresh() { return Gfx_DepthBufferSelect(); }

}  // namespace MxLib
