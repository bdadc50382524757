#pragma once
// The texel kernel that textured triangles and the rotated blit share: one span of destination
// pixels, each mapped to the source texel at (u, v) in 14.18 fixed point, stepping by (du, dv).
// A pixel whose texel lies outside the source (u or v, taken unsigned, not below the source's
// size) is left alone; every other pixel gets the pixel rule of the call's variant, chosen once
// per call from a table instantiated for every format, mode, source kind, blend image, tint and
// transparency.
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "mxlib/graphics/soft/memimg_blit_kernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MxLib::memimg_texel {

struct TexelSource {
    const uint8_t* pixels;
    intptr_t pitch;
    uint32_t width, height;  // in fixed point: pixels << 18
    const uint8_t* blend;    // one byte per texel at the texel's own row and column, or null
    intptr_t blendPitch;
};

// How many pixels from the first, whose coordinate c lies in 0..size - 1, keep it there while
// stepping by d. Wrapping arithmetic makes a coordinate that leaves either end fail the unsigned
// test, so the run ends at the first step past an end; at most limit.
inline uint32_t TexelRunLength(uint32_t c, uint32_t d, uint32_t size, uint32_t limit) {
    int32_t step = int32_t(d);
    // Most runs stay inside to the end: a product settles that without a division.
    const uint64_t reach = uint64_t(limit - 1) * uint64_t(step < 0 ? 0u - d : d);
    if (step >= 0 ? uint64_t(c) + reach < size : reach <= c) return limit;
    uint32_t steps;
    if (step > 0) {
        steps = (size - 1 - c) / uint32_t(step);
    } else if (step < 0) {
        steps = c / (0u - uint32_t(step));
    } else {
        return limit;
    }
    return steps >= limit ? limit : steps + 1;
}

// The plain copy of a run whose texels are all inside: the texel at (u, v) for each pixel, four
// pixels gathered per store, which is what bounds this loop.
template <bool Is32, bool OneRow>
inline void TexelCopyRun(uint8_t* dp, uint32_t run, const uint8_t* pixels, intptr_t pitch, uint32_t u, uint32_t v,
                         uint32_t du, uint32_t dv) {
    constexpr int kBytes = Is32 ? 4 : 2;
    auto at = [&]() {
        const uint8_t* sp = pixels + intptr_t(u >> 18) * kBytes;
        if constexpr (!OneRow) {
            sp += intptr_t(v >> 18) * pitch;
            v += dv;
        }
        u += du;
        return Is32 ? memimg_kernel::Load32(sp) : memimg_kernel::Load16(sp);
    };
    uint32_t i = 0;
    for (; i + 4 <= run; i += 4, dp += 4 * kBytes) {
        uint32_t a = at(), b = at(), c = at(), d = at();
        if constexpr (Is32) {
#if defined(__SSE2__)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_set_epi32(int(d), int(c), int(b), int(a)));
#else
            uint64_t lo = uint64_t(b) << 32 | a, hi = uint64_t(d) << 32 | c;
            std::memcpy(dp, &lo, 8);
            std::memcpy(dp + 8, &hi, 8);
#endif
        } else {
            uint64_t four = uint64_t(d) << 48 | uint64_t(c) << 32 | uint64_t(b) << 16 | a;
            std::memcpy(dp, &four, 8);
        }
    }
    for (; i < run; ++i, dp += kBytes) {
        if constexpr (Is32) {
            memimg_kernel::Store32(dp, at());
        } else {
            memimg_kernel::Store16(dp, at());
        }
    }
}

template <bool Is32, int Mode, int Kind, bool Blend, bool White, bool Trans>
void TexelSpan(const memimg_kernel::Context& c, const TexelSource& s, uint8_t* dp, int32_t count, uint32_t u,
               uint32_t v, uint32_t du, uint32_t dv) {
    using Op = memimg_kernel::OpFor<Is32, Mode, Kind, Blend, White, Trans, false>;
    constexpr int kTexelBytes = memimg_kernel::kSourceBytes<Is32, Kind>;
    constexpr int kDestBytes = Is32 ? 4 : 2;
    constexpr bool kPlainCopy = Mode == 0 && Kind == memimg_kernel::kDirect && !Blend && White && !Trans;
    uint32_t left = uint32_t(count > 0 ? count : 0);
    while (left > 0) {
        // Pixels outside the source, one by one, up to the next inside one.
        while (left > 0 && !(u < s.width && v < s.height)) {
            u += du;
            v += dv;
            dp += kDestBytes;
            --left;
        }
        if (left == 0) return;
        uint32_t run = TexelRunLength(u, du, s.width, left);
        run = TexelRunLength(v, dv, s.height, run);
        left -= run;
        if constexpr (kPlainCopy) {
            if (dv == 0) {
                TexelCopyRun<Is32, true>(dp, run, s.pixels + intptr_t(v >> 18) * s.pitch, 0, u, v, du, dv);
            } else {
                TexelCopyRun<Is32, false>(dp, run, s.pixels, s.pitch, u, v, du, dv);
            }
            dp += intptr_t(run) * kDestBytes;
            u += run * du;
            v += run * dv;
        } else if (dv == 0) {
            // One source row for the whole run, as in every unturned quad.
            intptr_t row = intptr_t(v >> 18);
            const uint8_t* sourceRow = s.pixels + row * s.pitch;
            const uint8_t* blendRow = Blend ? s.blend + row * s.blendPitch : nullptr;
            for (uint32_t i = 0; i < run; ++i, dp += kDestBytes, u += du) {
                intptr_t column = intptr_t(u >> 18);
                Op::Apply(c, dp, sourceRow + column * kTexelBytes, Blend ? blendRow[column] : 0);
            }
        } else {
            for (uint32_t i = 0; i < run; ++i, dp += kDestBytes, u += du, v += dv) {
                intptr_t column = intptr_t(u >> 18), row = intptr_t(v >> 18);
                uint32_t blendByte = 0;
                if constexpr (Blend) blendByte = s.blend[row * s.blendPitch + column];
                Op::Apply(c, dp, s.pixels + row * s.pitch + column * kTexelBytes, blendByte);
            }
        }
    }
}

using TexelSpanFn = void (*)(const memimg_kernel::Context&, const TexelSource&, uint8_t*, int32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t);

template <bool Is32, size_t I>
constexpr TexelSpanFn TexelSpanAt() {
    constexpr int kMode = memimg_kernel::kModes[I / 24];
    constexpr int kKind = int(I / 8 % 3);
    constexpr bool kBlend = I / 4 % 2 != 0, kWhite = I / 2 % 2 != 0, kTrans = I % 2 != 0;
    return &TexelSpan<Is32, kMode, kKind, kBlend, kWhite, kTrans>;
}

template <bool Is32, size_t... I>
constexpr std::array<TexelSpanFn, memimg_kernel::kLoopCount> TexelSpanTable(std::index_sequence<I...>) {
    return {TexelSpanAt<Is32, I>()...};
}

// Indexed by memimg_kernel::LoopIndex; defined once, in memimg_texel.cpp.
extern const std::array<TexelSpanFn, memimg_kernel::kLoopCount> kTexelSpans32;
extern const std::array<TexelSpanFn, memimg_kernel::kLoopCount> kTexelSpans16;

}  // namespace MxLib::memimg_texel
