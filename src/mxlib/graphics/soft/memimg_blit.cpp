/*
 * Draws a source image unscaled at (x, y) into a destination. It checks the pair, builds the
 * call's Context and loop index from the draw settings, and clips the placed rectangle against the
 * draw area. It then points each image at its first drawn pixel and hands the Walk to the loop
 * table for the destination's pixel size.
 */
#include "mxlib/graphics/soft/memimg_blit.h"

#include <algorithm>

#include "mxlib/graphics/soft/memimg_blit_kernel.h"

namespace MxLib {

void MemImgBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int transparent, const MEMIMG* blend) {
    namespace k = memimg_kernel;
    if (!k::PairDrawable(dest, source, blend)) return;
    const MEMIMG_PIXELS* ds = dest->store;
    const MEMIMG_PIXELS* ss = source->store;
    // Only RGB565 and XRGB8888 sources are drawn.
    if (ss->colorType > 1) return;
    k::Context c;
    size_t loop;
    if (!k::ContextMake(&c, ss, transparent, blend != nullptr, &loop)) return;
    MX_RECT area = k::DrawAreaInside(dest);
    // 64 bits, so a position near the ends of the int range cannot wrap.
    int64_t left = std::max<int64_t>(x, area.left), right = std::min<int64_t>(int64_t(x) + source->width, area.right);
    int64_t top = std::max<int64_t>(y, area.top), bottom = std::min<int64_t>(int64_t(y) + source->height, area.bottom);
    if (right <= left || bottom <= top) return;
    // Example: x = -5 with the draw area starting at 0 gives left 0 and sx 5, so the first five
    // source columns are skipped.
    int64_t sx = left - x, sy = top - y;
    k::Walk walk{};
    walk.dest = dest->pixels + top * ds->pitch + left * MemImgBytesPerPixel(ds);
    walk.destPitch = ds->pitch;
    walk.source = source->pixels + sy * ss->pitch + sx * MemImgBytesPerPixel(ss);
    walk.sourcePitch = ss->pitch;
    if (blend != nullptr) {
        // The blend image is stepped one byte per pixel.
        walk.blend = blend->pixels + sy * blend->store->pitch + sx;
        walk.blendPitch = blend->store->pitch;
    }
    walk.width = int(right - left);
    walk.height = int(bottom - top);
    // PairDrawable made the two colour types equal, so the destination type picks the table.
    if (ds->colorType == 1) {
        k::kLoops<true, false>[loop](c, walk);
    } else {
        k::kLoops<false, false>[loop](c, walk);
    }
}

}  // namespace MxLib
