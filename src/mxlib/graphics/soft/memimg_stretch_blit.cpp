/*
 * Stretches a source over a destination rectangle, flipping an axis whose corners are given in
 * reverse. An unscaled, unflipped request goes to MemImgBlit. Otherwise 16.16 steps of destination
 * pixels per source pixel are found and the rectangle is clipped to the draw area. The source row,
 * column and accumulator phase of the first visible pixel are then computed. The resulting Walk
 * goes to the loop chosen by ContextMake's index and the destination format.
 */
#include <algorithm>

#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_blit_kernel.h"

namespace MxLib {

void MemImgStretchBlit(MEMIMG* dest, const MEMIMG* source, const int* rect, int transparent, const MEMIMG* blend) {
    namespace k = memimg_kernel;
    const MEMIMG_PIXELS* ss = source->store;
    int effective = ss->transparentFlag ? transparent : 0;
    // The set-up runs in 64 bits: large zooms placed far off the area stay exact.
    int64_t left = std::min(rect[0], rect[2]), right = std::max(rect[0], rect[2]);
    int64_t top = std::min(rect[1], rect[3]), bottom = std::max(rect[1], rect[3]);
    // A corner given right of (below) the other flips that axis.
    int xdir = rect[0] > rect[2] ? -1 : 1, ydir = rect[1] > rect[3] ? -1 : 1;
    if (right == left || bottom == top) return;
    if (right - left == source->width && bottom - top == source->height && xdir > 0 && ydir > 0) {
        MemImgBlit(dest, source, int(left), int(top), effective, blend);
        return;
    }
    // The walk strides by the source's format, so a mismatched destination would overrun.
    if (!k::PairDrawable(dest, source, blend) || ss->colorType > 1) return;
    // Beyond 65536 source pixels per axis the truncated step could walk past the last column.
    if (source->width <= 0 || source->height <= 0 || source->width > 65536 || source->height > 65536) return;
    // For example, 100 source columns onto 250 destination columns give 250 * 65536 / 100 =
    // 163840, which is 2.5 pixels per column.
    int64_t xstep = (right - left) * 65536 / source->width, ystep = (bottom - top) * 65536 / source->height;
    if (xstep == 0 || ystep == 0) return;
    k::Context c;
    size_t loop;
    if (!k::ContextMake(&c, ss, effective, blend != nullptr, &loop)) return;
    MX_RECT area = k::DrawAreaInside(dest);
    // Clamped into the area; an empty result returns below.
    int64_t cl = std::clamp<int64_t>(left, area.left, area.right), cr = std::clamp<int64_t>(right, area.left, area.right);
    int64_t ct = std::clamp<int64_t>(top, area.top, area.bottom), cb = std::clamp<int64_t>(bottom, area.top, area.bottom);
    if (cr <= cl || cb <= ct) return;
    int64_t xoff = cl - left, yoff = ct - top;
    // The source column under the first visible pixel: with the 2.5 step and xoff 6, 6 * 65536 /
    // 163840 = 2.4, so column 2.
    int64_t firstColumn = xoff * 65536 / xstep, firstRow = yoff * 65536 / ystep;
    const MEMIMG_PIXELS* ds = dest->store;
    int sbpp = MemImgBytesPerPixel(ss);
    // A flipped axis starts counting from the far end of the source.
    int64_t c0 = xdir > 0 ? firstColumn : source->width - 1 - firstColumn;
    int64_t r0 = ydir > 0 ? firstRow : source->height - 1 - firstRow;
    k::Walk walk{};
    walk.xStep = xstep;
    walk.yStep = ystep;
    // The distance left to the next source column: 6 * 65536 - 2 * 163840 = 65536 is already used,
    // so 163840 - 65536 = 98304, which is 1.5 pixels.
    walk.xAccStart = xstep - (xoff * 65536 - firstColumn * xstep);
    walk.yAccStart = ystep - (yoff * 65536 - firstRow * ystep);
    walk.source = source->pixels + r0 * ss->pitch + c0 * sbpp;
    // Negative strides walk a flipped source backwards, one row or one column at a time.
    walk.sourcePitch = intptr_t(ydir) * ss->pitch;
    walk.sourceColumnStep = intptr_t(xdir) * sbpp;
    if (blend != nullptr) {
        // The blend image has one byte per pixel, read at the source's row and column.
        walk.blend = blend->pixels + r0 * blend->store->pitch + c0;
        walk.blendPitch = intptr_t(ydir) * blend->store->pitch;
        walk.blendColumnStep = xdir;
    }
    walk.dest = dest->pixels + ct * ds->pitch + cl * MemImgBytesPerPixel(ds);
    walk.destPitch = ds->pitch;
    walk.width = int(cr - cl);
    walk.height = int(cb - ct);
    if (ds->colorType == 1) {
        k::kLoops<true, true>[loop](c, walk);
    } else {
        k::kLoops<false, true>[loop](c, walk);
    }
}

}  // namespace MxLib
