#pragma once
// A small evaluator of the documented Direct3D 9 texture-stage operations and blend factors:
// what the fixed-function pipeline makes of a blend record for one pixel, in doubles.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/d3d9/d3d9_blend.h"

namespace TestSupport {

using MxLib::D3D9BlendInfo;
using MxLib::D3D9TextureStageInfo;

struct Rgba {
    double c[4];  // red, green, blue, alpha in 0-1
};

inline Rgba FromArgb(uint32_t v) {
    return {{(v >> 16 & 0xFF) / 255.0, (v >> 8 & 0xFF) / 255.0, (v & 0xFF) / 255.0, (v >> 24) / 255.0}};
}

struct StageInputs {
    Rgba diffuse, specular, factor, texel;
    // A second texture: the stages bound to it sample `blendTexel`.
    const void* blendTexture = nullptr;
    Rgba blendTexel{};
};

inline Rgba Argument(int arg, const StageInputs& in, const Rgba& current, const Rgba& texel) {
    Rgba v{};
    if (arg == -1) return v;  // not read by the operation (the well-formed test checks which)
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: v = in.diffuse; break;
        case D3DTA_CURRENT: v = current; break;
        case D3DTA_TEXTURE: v = texel; break;
        case D3DTA_TFACTOR: v = in.factor; break;
        case D3DTA_SPECULAR: v = in.specular; break;
        default: ADD_FAILURE() << "argument " << arg; break;
    }
    if (arg & D3DTA_COMPLEMENT)
        for (double& x : v.c) x = 1.0 - x;
    if (arg & D3DTA_ALPHAREPLICATE) v.c[0] = v.c[1] = v.c[2] = v.c[3];
    return v;
}

inline double Operation(int op, double a, double b, double diffuseAlpha, double factorAlpha, double currentAlpha,
                        double textureAlpha) {
    double r = 0;
    switch (op) {
        case D3DTOP_SELECTARG1: r = a; break;
        case D3DTOP_SELECTARG2: r = b; break;
        case D3DTOP_MODULATE: r = a * b; break;
        case D3DTOP_MODULATE2X: r = 2 * a * b; break;
        case D3DTOP_MODULATE4X: r = 4 * a * b; break;
        case D3DTOP_ADD: r = a + b; break;
        case D3DTOP_SUBTRACT: r = a - b; break;
        case D3DTOP_BLENDDIFFUSEALPHA: r = a * diffuseAlpha + b * (1 - diffuseAlpha); break;
        case D3DTOP_BLENDTEXTUREALPHA: r = a * textureAlpha + b * (1 - textureAlpha); break;
        case D3DTOP_BLENDFACTORALPHA: r = a * factorAlpha + b * (1 - factorAlpha); break;
        case D3DTOP_BLENDCURRENTALPHA: r = a * currentAlpha + b * (1 - currentAlpha); break;
        default: ADD_FAILURE() << "operation " << op; break;
    }
    return std::clamp(r, 0.0, 1.0);
}

// The colour leaving the stages; a stage without texture samples opaque white.
inline Rgba StagesRun(const D3D9BlendInfo& info, const StageInputs& in) {
    Rgba current = in.diffuse;
    for (int i = 0; i < info.stageCount; ++i) {
        const D3D9TextureStageInfo& s = info.stages[i];
        if (s.colorOp == D3DTOP_DISABLE) break;
        const Rgba texel = !s.texture ? Rgba{{1, 1, 1, 1}} : s.texture == in.blendTexture ? in.blendTexel : in.texel;
        Rgba next = current;
        for (int ch = 0; ch < 3; ++ch)
            next.c[ch] = Operation(s.colorOp, Argument(s.colorArg1, in, current, texel).c[ch],
                                   Argument(s.colorArg2, in, current, texel).c[ch], in.diffuse.c[3], in.factor.c[3],
                                   current.c[3], texel.c[3]);
        next.c[3] = Operation(s.alphaOp, Argument(s.alphaArg1, in, current, texel).c[3],
                              Argument(s.alphaArg2, in, current, texel).c[3], in.diffuse.c[3], in.factor.c[3],
                              current.c[3], texel.c[3]);
        current = next;
    }
    return current;
}

inline double Factor(int code, const Rgba& s, const Rgba& d, int ch) {
    switch (code) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 1;
        case D3DBLEND_SRCCOLOR: return s.c[ch];
        case D3DBLEND_INVSRCCOLOR: return 1 - s.c[ch];
        case D3DBLEND_SRCALPHA: return s.c[3];
        case D3DBLEND_INVSRCALPHA: return 1 - s.c[3];
        case D3DBLEND_DESTALPHA: return d.c[3];
        case D3DBLEND_INVDESTALPHA: return 1 - d.c[3];
        case D3DBLEND_DESTCOLOR: return d.c[ch];
        case D3DBLEND_INVDESTCOLOR: return 1 - d.c[ch];
        default: ADD_FAILURE() << "blend factor " << code; return 0;
    }
}

// The pixel the device writes over `dest` (0xAARRGGBB); `dest` itself when the alpha test fails.
inline uint32_t PixelBlend(const D3D9BlendInfo& info, const StageInputs& in, uint32_t dest) {
    const Rgba s = StagesRun(info, in);
    if (info.alphaTestEnable == 1) {
        const int alpha = int(std::lround(s.c[3] * 255));
        const bool pass = info.alphaFunc == D3DCMP_GREATER ? alpha > info.alphaRef : alpha >= info.alphaRef;
        if (!pass) return dest;
    }
    const Rgba d = FromArgb(dest);
    Rgba out = s;
    if (info.alphaBlendEnable == 1) {
        for (int ch = 0; ch < 3; ++ch) {
            const double a = s.c[ch] * Factor(info.srcBlend, s, d, ch), b = d.c[ch] * Factor(info.destBlend, s, d, ch);
            switch (info.blendOp) {
                case D3DBLENDOP_ADD: out.c[ch] = a + b; break;
                case D3DBLENDOP_SUBTRACT: out.c[ch] = a - b; break;
                case D3DBLENDOP_REVSUBTRACT: out.c[ch] = b - a; break;
                case D3DBLENDOP_MIN: out.c[ch] = std::min(a, b); break;
                default: out.c[ch] = std::max(a, b); break;
            }
            out.c[ch] = std::clamp(out.c[ch], 0.0, 1.0);
        }
    }
    uint32_t v = dest & 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch) v |= uint32_t(std::lround(out.c[ch] * 255)) << (16 - 8 * ch);
    return v;
}

// The largest difference of one channel between two pictures `width` pixels wide (red, green and
// blue; alpha too with `alpha`), and where it lies; 999 for pictures of different sizes.
inline int WorstChannel(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, bool alpha,
                        std::string* where) {
    int worst = a.size() == b.size() ? 0 : 999;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8) {
            const int d = std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
            if (d > worst) {
                worst = d;
                char text[80];
                std::snprintf(text, sizeof(text), "%d, %d: expected %08x, got %08x", int(i % size_t(width)),
                              int(i / size_t(width)), a[i], b[i]);
                *where = text;
            }
        }
    return worst;
}

}  // namespace TestSupport
#endif
