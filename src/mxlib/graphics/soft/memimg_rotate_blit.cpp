/*
 * Draws a whole source image turned and scaled about a destination pixel. The four turned corners
 * are found in 14.18 fixed point. With mirroring they go, ordered to flip the picture, to
 * MemImgQuadTransform as two triangles. Otherwise their bounding box is clipped to the draw area,
 * and each row of the box is walked by one texel span. The span maps every destination pixel back
 * through the inverse turn to a source (u, v) and skips pixels whose texel lies outside the
 * source. The wrapping helpers keep every fixed-point overflow defined.
 */
#include "mxlib/graphics/soft/memimg_rotate_blit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "mxlib/core/math.h"
#include "mxlib/graphics/soft/memimg_blit_kernel.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_texel.h"
#include "mxlib/graphics/soft/memimg_triangle.h"

namespace MxLib {

namespace {

// One whole unit in 14.18 fixed point (1 << 18).
constexpr float kRotOne = 262144.0f;

// Float to integer, truncating; values past the 32-bit range saturate instead of being undefined.
int32_t RotTrunc(float v) {
    // Written as negated comparisons so that NaN fails both tests and saturates to INT32_MIN.
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return int32_t(v);
}
// Adds through unsigned so that overflow wraps instead of being undefined; RotSub does the same
// for subtraction.
int32_t RotAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
int32_t RotSub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}

// Past this size the fixed-point texel bound (size << 18, compared unsigned) wraps.
constexpr int32_t kRotMaxSource = 8192;

}  // namespace

void MemImgRotateBlit(MEMIMG* dest, const MEMIMG* source, int cx, int cy, float angle, float xScale, float yScale,
                      int trans, int mirrorX, int mirrorY, const MEMIMG* blend) {
    const MEMIMG_PIXELS* ss = source->store;
    const MEMIMG_PIXELS* ds = dest->store;
    // A source without a colour key ignores the transparency request.
    if (ss->transparentFlag == 0) trans = 0;
    // The source and destination must share a pixel format, and the destination may have neither a
    // palette nor alpha.
    if (ss->colorType != ds->colorType || ds->paletteFlag || ds->alphaFlag) return;
    // A zero or non-finite scale or angle has no picture, and would divide by zero below.
    if (!std::isfinite(angle) || !std::isfinite(xScale) || !std::isfinite(yScale) || xScale == 0.0f || yScale == 0.0f)
        return;
    if (source->width > kRotMaxSource || source->height > kRotMaxSource) return;
    // The blend image is read at the texel's own row and column, so it must cover the whole
    // source.
    if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return;
    float sn, cn, s, c;
    // The sine and cosine of -angle drive the inverse map from destination to source; those of
    // angle place the corners.
    SinCosFloat(-angle, &sn, &cn);
    SinCosFloat(angle, &s, &c);
    int32_t Sn = RotTrunc(sn * kRotOne), Cn = RotTrunc(cn * kRotOne), S = RotTrunc(s * kRotOne),
            C = RotTrunc(c * kRotOne);
    float fS = float(S), fC = float(C);
    // Half the scaled picture in destination pixels; for example, width 100 at xScale 1 gives hw =
    // 50.
    float hw = (float(uint32_t(source->width)) * xScale) * 0.5f, hh = (float(uint32_t(source->height)) * yScale) * 0.5f;
    int32_t fx = int32_t(uint32_t(cx) * 262144u), fy = int32_t(uint32_t(cy) * 262144u);
    // The turned half-extents. At angle 0, S = 0 and C = 1 << 18, so k0 = k2 = 50 units and k1 =
    // k3 = hh units. The corners are then top-left, bottom-left, bottom-right and top-right; with
    // cx = 200 the left and right ones land on columns 150 and 250.
    int32_t k0 = RotTrunc(fC * hw - fS * hh), k1 = RotTrunc(fC * hh + fS * hw);
    int32_t k2 = RotTrunc(fC * hw + fS * hh), k3 = RotTrunc(fC * hh - fS * hw);
    const int32_t cornerX[4] = {RotSub(fx, k0), RotSub(fx, k2), RotAdd(fx, k0), RotAdd(fx, k2)};
    const int32_t cornerY[4] = {RotSub(fy, k1), RotAdd(fy, k3), RotAdd(fy, k1), RotSub(fy, k3)};

    if (mirrorX != 0 || mirrorY != 0) {
        // Where the source's (0, 0), (W, 0), (0, H) and (W, H) land, as the mirroring orders them.
        static constexpr int kOrder[3][4] = {{3, 0, 2, 1}, {1, 2, 0, 3}, {2, 1, 3, 0}};
        // Both flags give the half-turn order, mirrorX alone the left-right swap, and mirrorY
        // alone the top-bottom swap.
        const int* order = kOrder[mirrorX != 0 && mirrorY != 0 ? 2 : (mirrorX != 0 ? 0 : 1)];
        int32_t points[8];
        for (int i = 0; i < 4; ++i) {
            // Whole pixels, truncated toward zero, for the quad transform.
            points[2 * i] = cornerX[order[i]] / 262144;
            points[2 * i + 1] = cornerY[order[i]] / 262144;
        }
        MemImgQuadTransform(dest, source, points, trans, blend);
        return;
    }

    int32_t minX = cornerX[0] / 262144, maxX = minX, minY = cornerY[0] / 262144, maxY = minY;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, cornerX[i] / 262144);
        maxX = std::max(maxX, cornerX[i] / 262144);
        minY = std::min(minY, cornerY[i] / 262144);
        maxY = std::max(maxY, cornerY[i] / 262144);
    }
    // The same margin as the quad transform's box: 2 pixels before the corners and 4 after.
    MX_RECT box = {minX - 2, minY - 2, maxX + 4, maxY + 4};
    MX_RECT area = memimg_kernel::DrawAreaInside(dest);
    RectClip(&box, &area);
    if (box.left == box.right || box.top == box.bottom) return;
    // A picture flattened onto one fixed-point row draws nothing.
    if (cornerY[0] == cornerY[1] && cornerY[1] == cornerY[2] && cornerY[2] == cornerY[3]) return;
    // Only the 16-bit (0) and 32-bit (1) formats have span tables.
    if (ss->colorType != 0 && ss->colorType != 1) return;
    memimg_kernel::Context ctx;
    size_t index = 0;
    // ContextMake chooses the variant's table index; when it fails, nothing is drawn.
    if (!memimg_kernel::ContextMake(&ctx, ss, trans, blend != nullptr, &index)) return;

    // The products that leave 32 bits for far-off boxes are taken in 64 bits.
    int64_t dx = int64_t(box.left) - cx, dyT = int64_t(box.top) - cy, dyB = int64_t(box.bottom) - cy;
    // Half the source in fixed point, with the half truncated first, so width 101 gives 50 units;
    // the centre pixel maps to it.
    int32_t hW = int32_t(uint32_t(source->width) / 2 * 262144u), hH = int32_t(uint32_t(source->height) / 2 * 262144u);
    // The inverse turn of the offset (dx, dy) from the centre, divided by the scale. At angle 0
    // and scale 1, dx = -50 gives u = -50 + 50 = 0 units, the first source column.
    auto mapU = [&](int64_t dy) { return RotAdd(RotTrunc(float(dx * Cn - dy * Sn) / xScale), hW); };
    auto mapV = [&](int64_t dy) { return RotAdd(RotTrunc(float(dy * Cn + dx * Sn) / yScale), hH); };
    int32_t rows = box.bottom - box.top, cols = box.right - box.left;
    int32_t uT = mapU(dyT), vT = mapV(dyT);
    // The per-row step is the top-to-bottom change spread over the rows; the wrapped difference is
    // divided in 64 bits.
    uint32_t duRow = uint32_t(int32_t(int64_t(RotSub(mapU(dyB), uT)) / rows));
    uint32_t dvRow = uint32_t(int32_t(int64_t(RotSub(mapV(dyB), vT)) / rows));
    // The per-column steps are the dx coefficients of the inverse map, per destination pixel.
    uint32_t duCol = uint32_t(RotTrunc(fC / xScale)), dvCol = uint32_t(RotTrunc(float(Sn) / yScale));
    int bytes = ds->colorType == 1 ? 4 : 2;
    uint8_t* row = dest->pixels + intptr_t(box.top) * ds->pitch + intptr_t(box.left) * bytes;
    // kRotMaxSource keeps size << 18 within 32 unsigned bits: 8192 << 18 is 2^31.
    memimg_texel::TexelSource tex{source->pixels,
                                  ss->pitch,
                                  uint32_t(source->width) << 18,
                                  uint32_t(source->height) << 18,
                                  blend != nullptr ? blend->pixels : nullptr,
                                  blend != nullptr ? blend->store->pitch : 0};
    memimg_texel::TexelSpanFn spanFn =
        (ds->colorType == 1 ? memimg_texel::kTexelSpans32 : memimg_texel::kTexelSpans16)[index];
    // Taken unsigned, so that a coordinate left of or above the source wraps large and fails the
    // span's inside test.
    uint32_t u = uint32_t(uT), v = uint32_t(vT);
    for (int32_t j = 0; j < rows; ++j, row += ds->pitch, u += duRow, v += dvRow)
        spanFn(ctx, tex, row, cols, u, v, duCol, dvCol);
}

}  // namespace MxLib
