#include "mxlib/graphics/soft/memimg_rotate_blit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "mxlib/core/math.h"
#include "mxlib/graphics/soft/memimg_blit_kernel.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_triangle.h"

namespace MxLib {

namespace {

constexpr float kRotOne = 262144.0f;

// Float to integer, truncating; values past the 32-bit range saturate instead of being undefined.
int32_t RotTrunc(float v) {
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return int32_t(v);
}
int32_t RotAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t RotSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

struct RotScan {
    uint8_t* dest;  // first pixel of the clipped box
    intptr_t destPitch;
    int32_t cols, rows;
    int32_t uT, vT, duCol, dvCol, duRow, dvRow;
    const uint8_t* source;
    intptr_t sourcePitch;
    uint32_t width, height;  // fixed point
    const uint8_t* blend;
    intptr_t blendPitch;
};

template <bool Is32, size_t I>
void RotScanDraw(const memimg_kernel::Context& c, const RotScan& s) {
    constexpr int kMode = memimg_kernel::kModes[I / 24];
    constexpr int kKind = int(I / 8 % 3);
    constexpr bool kBlend = I / 4 % 2 != 0, kWhite = I / 2 % 2 != 0, kTrans = I % 2 != 0;
    using Op = memimg_kernel::OpFor<Is32, kMode, kKind, kBlend, kWhite, kTrans, false>;
    constexpr int kTexelBytes = memimg_kernel::kSourceBytes<Is32, kKind>;
    constexpr int kDestBytes = Is32 ? 4 : 2;
    uint8_t* row = s.dest;
    uint32_t u0 = uint32_t(s.uT), v0 = uint32_t(s.vT);
    for (int32_t j = 0; j < s.rows; ++j, row += s.destPitch) {
        uint32_t u = u0, v = v0;
        uint8_t* dp = row;
        for (int32_t i = 0; i < s.cols; ++i, dp += kDestBytes) {
            if (u < s.width && v < s.height) {
                intptr_t column = intptr_t(u >> 18), line = intptr_t(v >> 18);
                uint32_t blendByte = 0;
                if constexpr (kBlend) blendByte = s.blend[line * s.blendPitch + column];
                Op::Apply(c, dp, s.source + line * s.sourcePitch + column * kTexelBytes, blendByte);
            }
            u += uint32_t(s.duCol);
            v += uint32_t(s.dvCol);
        }
        u0 += uint32_t(s.duRow);
        v0 += uint32_t(s.dvRow);
    }
}

using RotScanFn = void (*)(const memimg_kernel::Context&, const RotScan&);
template <bool Is32, size_t... I>
constexpr std::array<RotScanFn, memimg_kernel::kLoopCount> RotScanTable(std::index_sequence<I...>) {
    return {&RotScanDraw<Is32, I>...};
}
constexpr auto kRotScan32 = RotScanTable<true>(std::make_index_sequence<memimg_kernel::kLoopCount>());
constexpr auto kRotScan16 = RotScanTable<false>(std::make_index_sequence<memimg_kernel::kLoopCount>());

// Past this size the fixed-point texel bound wraps.
constexpr int32_t kRotMaxSource = 8191;

}  // namespace

void MemImgRotateBlit(MEMIMG* dest, const MEMIMG* source, int cx, int cy, float angle, float xScale, float yScale,
                      int trans, int mirrorX, int mirrorY, const MEMIMG* blend) {
    const MEMIMG_PIXELS* ss = source->store;
    const MEMIMG_PIXELS* ds = dest->store;
    if (ss->transparentFlag == 0) trans = 0;
    if (ss->colorType != ds->colorType || ds->paletteFlag || ds->alphaFlag) return;
    // A zero or non-finite scale or angle has no picture, and would divide by zero below.
    if (!std::isfinite(angle) || !std::isfinite(xScale) || !std::isfinite(yScale) || xScale == 0.0f || yScale == 0.0f)
        return;
    if (source->width > kRotMaxSource || source->height > kRotMaxSource) return;
    if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return;
    float sn, cn, s, c;
    SinCosFloat(-angle, &sn, &cn);
    SinCosFloat(angle, &s, &c);
    int32_t Sn = RotTrunc(sn * kRotOne), Cn = RotTrunc(cn * kRotOne), S = RotTrunc(s * kRotOne), C = RotTrunc(c * kRotOne);
    float fS = float(S), fC = float(C);
    float hw = (float(uint32_t(source->width)) * xScale) * 0.5f, hh = (float(uint32_t(source->height)) * yScale) * 0.5f;
    int32_t fx = int32_t(uint32_t(cx) * 262144u), fy = int32_t(uint32_t(cy) * 262144u);
    int32_t k0 = RotTrunc(fC * hw - fS * hh), k1 = RotTrunc(fC * hh + fS * hw);
    int32_t k2 = RotTrunc(fC * hw + fS * hh), k3 = RotTrunc(fC * hh - fS * hw);
    const int32_t cornerX[4] = {RotSub(fx, k0), RotSub(fx, k2), RotAdd(fx, k0), RotAdd(fx, k2)};
    const int32_t cornerY[4] = {RotSub(fy, k1), RotAdd(fy, k3), RotAdd(fy, k1), RotSub(fy, k3)};

    if (mirrorX != 0 || mirrorY != 0) {
        // Where the source's (0, 0), (W, 0), (0, H) and (W, H) land, as the mirroring orders them.
        static constexpr int kOrder[3][4] = {{3, 0, 2, 1}, {1, 2, 0, 3}, {2, 1, 3, 0}};
        const int* order = kOrder[mirrorX != 0 && mirrorY != 0 ? 2 : (mirrorX != 0 ? 0 : 1)];
        int32_t points[8];
        for (int i = 0; i < 4; ++i) {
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
    MX_RECT box = {minX - 2, minY - 2, maxX + 4, maxY + 4};
    MX_RECT area = memimg_kernel::DrawAreaInside(dest);
    RectClip(&box, &area);
    if (box.left == box.right || box.top == box.bottom) return;
    if (cornerY[0] == cornerY[1] && cornerY[1] == cornerY[2] && cornerY[2] == cornerY[3]) return;
    if (ss->colorType != 0 && ss->colorType != 1) return;
    memimg_kernel::Context ctx;
    size_t index = 0;
    if (!memimg_kernel::ContextMake(&ctx, ss, trans, blend != nullptr, &index)) return;

    // The products that leave 32 bits for far-off boxes are taken in 64 bits.
    int64_t dx = int64_t(box.left) - cx, dyT = int64_t(box.top) - cy, dyB = int64_t(box.bottom) - cy;
    int32_t hW = int32_t(uint32_t(source->width) / 2 * 262144u), hH = int32_t(uint32_t(source->height) / 2 * 262144u);
    auto mapU = [&](int64_t dy) { return RotAdd(RotTrunc(float(dx * Cn - dy * Sn) / xScale), hW); };
    auto mapV = [&](int64_t dy) { return RotAdd(RotTrunc(float(dy * Cn + dx * Sn) / yScale), hH); };
    RotScan scan;
    scan.rows = box.bottom - box.top;
    scan.cols = box.right - box.left;
    scan.uT = mapU(dyT);
    scan.vT = mapV(dyT);
    scan.duRow = int32_t(int64_t(RotSub(mapU(dyB), scan.uT)) / scan.rows);
    scan.dvRow = int32_t(int64_t(RotSub(mapV(dyB), scan.vT)) / scan.rows);
    scan.duCol = RotTrunc(fC / xScale);
    scan.dvCol = RotTrunc(float(Sn) / yScale);
    scan.dest = dest->pixels + intptr_t(box.top) * ds->pitch + intptr_t(box.left) * (ds->colorType == 1 ? 4 : 2);
    scan.destPitch = ds->pitch;
    scan.source = source->pixels;
    scan.sourcePitch = ss->pitch;
    scan.width = uint32_t(source->width) << 18;
    scan.height = uint32_t(source->height) << 18;
    scan.blend = blend != nullptr ? blend->pixels : nullptr;
    scan.blendPitch = blend != nullptr ? blend->store->pitch : 0;
    (ds->colorType == 1 ? kRotScan32 : kRotScan16)[index](ctx, scan);
}

}  // namespace MxLib
