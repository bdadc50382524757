// Graph blends: each source pixel combined with the blend graph's pixel at the same place, in
// integer arithmetic, with premultiplied-alpha twins through the alpha tables.
#include <algorithm>
#include <cmath>

#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_filter_loop.h"

namespace MxLib {

namespace {

// F(s, b) of the straight-alpha kinds 0 and 2-13.
inline int BlendOperation(int kind, int s, int b) {
    // Each case returns F on 0-255 channels; BlendToward then moves the source toward it by the
    // blend weight, so the default's return of s leaves a pixel unchanged.
    switch (kind) {
        case kBlendNormal: return b;
        case kBlendMultiply: return (b * s) >> 8;
        case kBlendDifference: return std::max(s - b, 0);
        case kBlendAdd: return std::min(s + b, 255);
        case kBlendScreen: return 255 - (((255 - b) * (255 - s)) >> 8);
        case kBlendOverlay:
        case kBlendHardLight: {
            // Overlay chooses its branch by the source, hard light by the blend pixel; the low
            // branch is a doubled multiply, the high one a screen, both clamped at 255.
            const int pick = kind == kBlendOverlay ? s : b;
            if (pick < 128) return std::min((2 * s * b) >> 8, 255);
            return std::min(((2 * (256 * (s + b) - s * b)) >> 8) - 255, 255);
        }
        // A b of 255 is caught first because the divisor would be 0; s 100 with b 155 gives 25600
        // / 100 = 256, clamped to 255.
        case kBlendDodge: return b == 255 ? 255 : std::min((s * 256) / (255 - b), 255);
        case kBlendBurn: return std::max(255 + ((s - 255) * 256) / (b + 1), 0);
        case kBlendDarken: return std::min(s, b);
        case kBlendLighten: return std::max(s, b);
        case kBlendSoftLight: {
            const float bf = float(b) / 255.0f;
            // From 128 up bf is over 0.5, so 0.5 / bf stays between 0.5 and 1; b 255 gives e 0.5,
            // and s 64 then gives sqrt(0.251) * 255, truncated to 127.
            const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
            const float p = float(std::pow(double(float(s) / 255.0f), double(e)));
            return std::clamp(int(p * 255.0f), 0, 255);
        }
        case kBlendExclusion: return std::min((2 * (128 * (s + b) - s * b)) >> 8, 255);
        default: return s;
    }
}

// Moves s toward t by d / 65536; d tops out at 255 * 256 = 65280, so s 0 toward t 255 at full
// weight gives 254.
inline uint8_t BlendToward(int s, int t, int d) {
    return uint8_t(((t - s) * d + s * 65536) >> 16);
}

}  // namespace

int FilterPass_Blend(GRAPH_FILTER_INFO* info, int pma) {
    // A hardware back end takes the pass whole; one without a Blend entry returns 0 and no
    // software blend runs.
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass()) return hw->Blend ? hw->Blend(info, pma) : 0;
    // Premultiplied kinds are numbered from kBlendPmaFirst and share the straight kinds'
    // arithmetic; only pma decides how the channels are converted.
    const int kind = info->kind >= kBlendPmaFirst ? info->kind - kBlendPmaFirst : info->kind;
    // A ratio of 1.0 gives 256 and 0.5 gives 128; the blend graph's alpha times r is then a weight
    // out of 65536.
    const int r = int(info->blendRatio * 256.0f);
    return FilterPixelsRun(info, 1, [&](const uint8_t* S, const uint8_t* B, uint8_t* O) {
        const int Sa = S[3], Ba = B[3];
        switch (kind) {
            case kBlendNormalAlphaCh: {
                const int a = (Ba * r) >> 8;
                // D is the combined coverage in 1/65536 units: Sa 255 with a 0 gives 65280 and Oa
                // 255. When both are 0 the pixel becomes transparent black rather than dividing by
                // 0.
                const uint32_t D = uint32_t(Sa * (256 - a) + a * 256);
                if (D == 0) {
                    O[0] = O[1] = O[2] = O[3] = 0;
                    return;
                }
                const int Oa = int(D >> 8);
                for (int i = 0; i < 3; ++i) {
                    const uint32_t s = pma ? AlphaDivTable[S[i]][Sa] : S[i];
                    const uint32_t b = pma ? AlphaDivTable[B[i]][Ba] : B[i];
                    // Each colour is weighted by its coverage; with pma both colours are first
                    // divided by their alpha, and the result is multiplied by Oa.
                    const uint32_t v = (s * uint32_t(Sa) * uint32_t(256 - a) + b * uint32_t(a) * 256u) / D;
                    O[i] = pma ? AlphaMulTable[v & 0xFF][Oa] : uint8_t(v);
                }
                O[3] = uint8_t(Oa);
                return;
            }
            case kBlendAddAlphaCh: {
                const int a = (Ba * r) >> 8;
                const uint32_t E = uint32_t(Sa * (256 - a) + a * 256) >> 8;
                if (E == 0) {
                    O[0] = O[1] = O[2] = O[3] = 0;
                    return;
                }
                for (int i = 0; i < 3; ++i) {
                    const uint32_t s = pma ? AlphaDivTable[S[i]][Sa] : S[i];
                    const uint32_t b = pma ? AlphaDivTable[B[i]][Ba] : B[i];
                    // Colours are summed, not averaged: s and b both 200 at full alpha give 400 /
                    // 255 = 400, clamped to 255.
                    const uint8_t v = uint8_t(std::min<uint32_t>((b * uint32_t(a) + s * uint32_t(Sa)) / E, 255));
                    O[i] = pma ? AlphaMulTable[v][E] : v;
                }
                O[3] = uint8_t(E);
                return;
            }
            case kBlendMultiplyAlphaOnly: {
                // The colour stays; alpha moves from Sa toward Sa * Ba / 256 by r. Sa 255, Ba 128
                // and r 256 give Ta 127 and Oa 127.
                const int Ta = (Ba * Sa) >> 8;
                const uint8_t Oa = uint8_t(((Ta - Sa) * r * 255 + Sa * 65536) >> 16);
                for (int i = 0; i < 3; ++i) O[i] = pma ? AlphaMulTable[AlphaDivTable[S[i]][Sa]][Oa] : S[i];
                O[3] = Oa;
                return;
            }
            default: {
                const int d = Ba * r;
                for (int i = 0; i < 3; ++i) {
                    if (pma) {
                        const int s = AlphaDivTable[S[i]][Sa];
                        O[i] = AlphaMulTable[BlendToward(s, BlendOperation(kind, s, AlphaDivTable[B[i]][Ba]), d)][Sa];
                    } else {
                        O[i] = BlendToward(S[i], BlendOperation(kind, S[i], B[i]), d);
                    }
                }
                O[3] = uint8_t(Sa);
                return;
            }
        }
    });
}

int FilterPass_RgbaMix(GRAPH_FILTER_INFO* info, int selR, int selG, int selB, int selA, int pma) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->RgbaMix ? hw->RgbaMix(info, selR, selG, selB, selA, pma) : 0;
    // Selector 0-3 source red, green, blue, alpha; 4-7 the blend pixel's. A selector outside
    // 0-7 gives 0 rather than leaving the channel unwritten.
    auto pick = [](int sel, const uint8_t* S, const uint8_t* B) -> uint8_t {
        // Pixels are stored blue, green, red, alpha, so selector 0 (red) reads byte 2.
        static constexpr int kByte[4] = {2, 1, 0, 3};
        if (sel < 0 || sel > 7) return 0;
        return sel < 4 ? S[kByte[sel]] : B[kByte[sel - 4]];
    };
    return FilterPixelsRun(info, 1, [&](const uint8_t* S, const uint8_t* B, uint8_t* O) {
        O[2] = pick(selR, S, B);
        O[1] = pick(selG, S, B);
        O[0] = pick(selB, S, B);
        O[3] = pick(selA, S, B);
    });
}

}  // namespace MxLib
