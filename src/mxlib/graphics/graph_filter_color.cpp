// The colour filters: monochrome with a tint, hue/saturation/brightness, inversion, level,
// two colours, gradient map, colour replacement and the two alpha conversions. Each destination
// pixel comes from the source pixel at the same place alone.
#include <algorithm>
#include <cmath>

#include "mxlib/core/math.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_filter_loop.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"

namespace MxLib {

namespace {

// Holds the software level curve together with the gamma it was built for. The start value lies
// far from any gamma the level pass allows (at least 0.001), so the first use always builds the
// curve.
struct LevelGammaCache {
    int table[256];
    float gamma = -10000000.0f;
};
LevelGammaCache g_levelGamma;

// The same curve as a 256 x 1 graph for the shaders, with the gamma it holds; the handle goes
// back to -1 when the graph is deleted.
struct LevelGammaGraphCache {
    HANDLE_ID graph = -1;
    float gamma = -10000000.0f;
};
LevelGammaGraphCache g_levelGammaGraph;

// T[i] = min(255, trunc(PowFloat(i / 255, 1 / g) x 255)).
void GammaCurve(float gamma, int table[256]) {
    for (int i = 0; i < 256; ++i) {
        const float v = PowFloat(float(i) / 255.0f, 1.0f / gamma) * 255.0f;
        table[i] = v > 255.0f ? 255 : std::min(255, int(v));
    }
}

// Brings the gamma table graph up to `gamma`, making it first when there is none.
void LevelGammaGraphUpdate(float gamma) {
    LevelGammaGraphCache& c = g_levelGammaGraph;
    // The graph is made once. Its lost pointer is registered so that deleting the graph puts the
    // slot back to -1. The gamma is reset so the new graph always gets its curve written.
    if (c.graph < 0) {
        GRAPH_CREATE_PARAMS params{};
        GraphCreateParamsInit(&params, 32, 0, 0);
        c.graph = GraphCreateBlankWithParams(&params, 256, 1, 0, 0, 0, 0, nullptr);
        if (c.graph < 0) return;
        HandleLostPtrSet(c.graph, &c.graph);
        c.gamma = -10000000.0f;
    }
    // A gamma within 0.0001 of the one already stored skips the upload.
    if (std::fabs(c.gamma - gamma) <= 0.0001f) return;
    BASEIMAGE image{};
    // On failure the stored gamma is left unchanged, so the next hardware level pass tries again.
    if (BaseImageCreateXrgb8(256, 1, &image) != 0) return;
    int table[256];
    GammaCurve(gamma, table);
    auto* pixels = static_cast<uint8_t*>(image.pixels);
    // All four bytes of texel i hold the curve value, so the same value is read whichever channel
    // the shader samples.
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) pixels[4 * i + k] = uint8_t(table[i]);
    BitmapOrImageToGraphBlt(&image, nullptr, 0, 0, c.graph);
    // The gamma is recorded only after the blit has written the curve.
    c.gamma = gamma;
    BaseImageRelease(&image);
}

// The straight (unpremultiplied) colour channels b, g, r of a pixel.
inline void Straight(const uint8_t* s, int pma, int out[3]) {
    // Premultiplied channels are divided back by alpha through the table, and alpha 0 gives 0.
    for (int i = 0; i < 3; ++i) out[i] = pma ? AlphaDivTable[s[i]][s[3]] : s[i];
}

inline uint8_t ByteOfUnit(float f) {
    return uint8_t(std::clamp(int(f * 255.0f), 0, 255));
}

}  // namespace

HANDLE_ID LevelGammaGraphGet() {
    return g_levelGammaGraph.graph;
}

void LevelGammaGraphRelease() {
    LevelGammaGraphCache& c = g_levelGammaGraph;
    // Its lost pointer puts the slot back to -1.
    if (c.graph >= 0) GraphDelete(c.graph);
    // The slot is also cleared here, covering a graph that was never made.
    c.graph = -1;
    c.gamma = -10000000.0f;
}

void LevelGammaGraphForget() {
    g_levelGammaGraph.gamma = -10000000.0f;
}

// Only the recorded gammas are reset, which forces both curves to be rebuilt on next use. The
// graph handle is kept.
void GraphFilterCachesReset() {
    g_levelGamma.gamma = -10000000.0f;
    g_levelGammaGraph.gamma = -10000000.0f;
    GaussWeightTableGet() = GAUSS_WEIGHT_TABLE{{}, -10000000.0f, 0};
}

int FilterPass_Mono(GRAPH_FILTER_INFO* info, float cb, float cr) {
    // The tint arguments are scaled by 1/200 and limited to -0.5 to 0.5, giving chroma offsets.
    // These become fixed-point channel offsets in 4096ths of a byte, using the YCbCr-to-RGB
    // factors 1.402, 0.34414, 0.71414 and 1.772. Pixels are used as stored, with no
    // premultiplied-alpha handling.
    const float c = std::clamp(cb / 200.0f, -0.5f, 0.5f);
    const float d = std::clamp(cr / 200.0f, -0.5f, 0.5f);
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass()) return hw->Mono ? hw->Mono(info, c, d) : 0;
    const int oR = int(d * 1.402f * 255.0f * 4096.0f);
    const int oG = int((c * 0.34414f - d * 0.71414f) * 255.0f * 4096.0f);
    const int oB = int(c * 1.772f * 255.0f * 4096.0f);
    // Negative sums clamp to 0, and sums above 0xFFFFF (just under 256 x 4096) clamp to 255.
    // Otherwise the 12 fraction bits are dropped.
    auto channel = [](int v) { return uint8_t(v < 0 ? 0 : v > 0xFFFFF ? 255 : v >> 12); };
    return FilterPixelsRun(info, 1, [&](const uint8_t* s, const uint8_t*, uint8_t* o) {
        const int y = Luma4096(s[2], s[1], s[0]);
        o[0] = channel(y + oB);
        o[1] = channel(y + oG);
        o[2] = channel(y + oR);
        o[3] = s[3];
    });
}

int FilterPass_Invert(GRAPH_FILTER_INFO* info, int pma) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass()) return hw->Invert ? hw->Invert(info, pma) : 0;
    return FilterPixelsRun(info, 1, [&](const uint8_t* s, const uint8_t*, uint8_t* o) {
        for (int i = 0; i < 3; ++i)
            o[i] = pma ? AlphaMulTable[255 - AlphaDivTable[s[i]][s[3]]][s[3]] : uint8_t(255 - s[i]);
        o[3] = s[3];
    });
}

int FilterPass_Hsb(GRAPH_FILTER_INFO* info, int hueType, float hue, float saturation, float brightness, int pma) {
    float h = hue / 360.0f;
    // Hue is converted from degrees to turns. Hue type 0 is a relative shift of up to half a turn
    // either way; type 1 is an absolute hue from 0 to 1 turn.
    h = hueType == 0 ? std::clamp(h, -0.5f, 0.5f) : std::clamp(h, 0.0f, 1.0f);
    const float s = std::clamp(saturation / 100.0f, -1.0f, 1.0f);
    // Beyond +-1 the channels would pass 255 and the saturation divisor could reach 0.
    const float b = std::clamp(brightness / 100.0f, -1.0f, 1.0f);
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->Hsb ? hw->Hsb(info, hueType, h * 6.0f, s, b, pma) : 0;
    // In fixed point, a full hue turn is 1536 steps, six sectors of 256. Positive saturation is
    // multiplied by 5 so that +100 scales it by 6, and brightness runs from -256 to 256.
    const int H = int(h * 6.0f * 256.0f);
    const int S = int((s > 0.0f ? s * 5.0f : s) * 256.0f);
    const int B = int(b * 256.0f);
    // An absolute hue of 360 degrees gives 1536, which wraps to 0.
    const int fixedHue = H >= 1536 ? H - 1536 : H;
    return FilterPixelsRun(info, 1, [&](const uint8_t* src, const uint8_t*, uint8_t* o) {
        int c[3];  // blue, green, red
        Straight(src, pma, c);
        // Brightness is applied first. A positive value moves each channel toward 255 by B/256,
        // and a negative one scales it toward 0. For example, B 128 with x 100 gives 100 + (155 x
        // 128 >> 8) = 177.
        for (int& x : c) x = B > 0 ? x + (((255 - x) * B) >> 8) : (x * (B + 256)) >> 8;
        const int blue = c[0], green = c[1], red = c[2];
        const int mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
        const int L = (mx + mn) >> 1;
        int psat = 0;
        if (mx != mn) psat = ((mx - mn) * 256) / (L <= 128 ? mx + mn : 512 - mx - mn);
        int ph;
        if (hueType == 1) {
            ph = fixedHue;
        } else {
            int own = 0;
            if (mx != mn) {
                const int d = mx - mn;
                const int kb = ((mx - blue) * 256) / d, kg = ((mx - green) * 256) / d, kr = ((mx - red) * 256) / d;
                // The pixel's own hue in 1536ths of a turn is measured from the sector of its
                // largest channel (red 0, green 512, blue 1024) and offset by the other two
                // channels' difference. Negative values wrap around.
                own = red == mx ? kb - kg : green == mx ? kr - kb + 512 : kg - kr + 1024;
                if (own < 0) own += 1536;
            }
            ph = own + H;
            if (ph < 0) ph += 1536;
            if (ph >= 1536) ph -= 1536;
        }
        // The new saturation is psat x (1 + S/256), capped at 256. A saturation argument of -100
        // gives 0, which is grey.
        const int t = std::min(((S + 256) * psat) >> 8, 256);
        const int f = ph & 255;
        int rgb[3];
        // The top bits of ph pick one of six sectors, and the low 8 bits interpolate within it.
        // rgb holds red, green, blue and is reversed into the pixel's blue-green-red order on
        // output.
        switch (ph >> 8) {
            case 0: rgb[0] = 255, rgb[1] = f, rgb[2] = 0; break;
            case 1: rgb[0] = 255 - f, rgb[1] = 255, rgb[2] = 0; break;
            case 2: rgb[0] = 0, rgb[1] = 255, rgb[2] = f; break;
            case 3: rgb[0] = 0, rgb[1] = 255 - f, rgb[2] = 255; break;
            case 4: rgb[0] = f, rgb[1] = 0, rgb[2] = 255; break;
            default: rgb[0] = 255, rgb[1] = 0, rgb[2] = 255 - f; break;
        }
        // The pure hue is pulled toward grey 128 by 256 - t, then given lightness L as in an
        // HSL-to-RGB conversion.
        const int k = 256 - t;
        for (int& x : rgb) {
            x = x + (((128 - x) * k) >> 8);
            x = L <= 128 ? (2 * L * x) >> 8 : x + (((255 - x) * (L - 128) * 2) >> 8);
        }
        const uint8_t out[3] = {uint8_t(rgb[2]), uint8_t(rgb[1]), uint8_t(rgb[0])};
        for (int i = 0; i < 3; ++i) o[i] = pma ? AlphaMulTable[out[i]][src[3]] : out[i];
        o[3] = src[3];
    });
}

void LevelTableBuild(float inMin, float inMax, float gamma, float outMin, float outMax, uint8_t table[256]) {
    // The curve is shared across calls and rebuilt only when the gamma changes by more than
    // 0.0001.
    if (std::fabs(g_levelGamma.gamma - gamma) > 0.0001f) {
        g_levelGamma.gamma = gamma;
        GammaCurve(gamma, g_levelGamma.table);
    }
    const int* T = g_levelGamma.table;
    // Each input value is mapped to an index from 0 to 256 across the input range, looked up in
    // the curve, then scaled into the output range. With a full input and output range, c 255
    // gives index 256, which is clamped to T[255] = 255 and outputs (255 x 255) >> 8 = 254.
    const int inMinI = int(inMin * 255.0f), inRange = int(inMax * 255.0f) - inMinI;
    const int outMinI = int(outMin * 255.0f), outRange = int(outMax * 255.0f) - outMinI;
    for (int c = 0; c < 256; ++c) {
        int v;
        if (inRange == 0) {
            // An empty input range is a step at the input minimum.
            v = c < inMinI ? T[0] : T[255];
        } else {
            const int idx = ((c - inMinI) * 256) / inRange;
            v = idx < 0 ? T[0] : idx > 255 ? T[255] : T[idx];
        }
        table[c] = uint8_t((v * outRange + outMinI * 256) >> 8);
    }
}

int FilterPass_Level(GRAPH_FILTER_INFO* info, float inMinV, float inMaxV, float gamma, float outMinV, float outMaxV,
                     int pma) {
    // Limits go from 0-255 to 0-1. Gamma has a floor of 0.001 so that 1/gamma stays finite. Each
    // minimum is lowered to its maximum if larger, so neither range is negative.
    float inMin = std::clamp(inMinV / 255.0f, 0.0f, 1.0f), inMax = std::clamp(inMaxV / 255.0f, 0.0f, 1.0f);
    const float g = std::max(0.001f, gamma);
    float outMin = std::clamp(outMinV / 255.0f, 0.0f, 1.0f), outMax = std::clamp(outMaxV / 255.0f, 0.0f, 1.0f);
    inMin = std::min(inMin, inMax);
    outMin = std::min(outMin, outMax);
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass()) {
        // The curve graph is brought up to this gamma before the hardware body runs, since the
        // shaders sample it.
        LevelGammaGraphUpdate(g);
        return hw->Level ? hw->Level(info, inMin, inMax, g, outMin, outMax, pma) : 0;
    }
    uint8_t table[256];
    LevelTableBuild(inMin, inMax, g, outMin, outMax, table);
    return FilterPixelsRun(info, 1, [&](const uint8_t* s, const uint8_t*, uint8_t* o) {
        int c[3];
        Straight(s, pma, c);
        for (int i = 0; i < 3; ++i) o[i] = pma ? AlphaMulTable[table[c[i]]][s[3]] : table[c[i]];
        o[3] = s[3];
    });
}

int FilterPass_TwoColor(GRAPH_FILTER_INFO* info, float threshold, const FLOAT_COLOR* low, const FLOAT_COLOR* high,
                        int pma) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->TwoColor ? hw->TwoColor(info, threshold, low, high, pma) : 0;
    // The two colours become BGRA bytes, premultiplied by their own alpha on premultiplied images.
    uint8_t colors[2][4];
    const FLOAT_COLOR* in[2] = {low, high};
    for (int k = 0; k < 2; ++k) {
        uint8_t* c = colors[k];
        c[3] = ByteOfUnit(in[k]->a);
        c[2] = ByteOfUnit(in[k]->r);
        c[1] = ByteOfUnit(in[k]->g);
        c[0] = ByteOfUnit(in[k]->b);
        if (pma)
            for (int i = 0; i < 3; ++i) c[i] = AlphaMulTable[c[i]][c[3]];
    }
    // The threshold is compared in luma x 4096 units, so it is on the 0-255 scale. A threshold of
    // 128 becomes 524288, and darker pixels take the low colour.
    const int thr = int(threshold * 4096.0f);
    return FilterPixelsRun(info, 1, [&](const uint8_t* s, const uint8_t*, uint8_t* o) {
        int c[3];
        Straight(s, pma, c);
        const uint8_t* pick = colors[Luma4096(c[2], c[1], c[0]) < thr ? 0 : 1];
        for (int i = 0; i < 4; ++i) o[i] = pick[i];
    });
}

int FilterPass_GradientMap(GRAPH_FILTER_INFO* info, HANDLE_ID gradient, int reverse, int pma) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->GradientMap ? hw->GradientMap(info, gradient, reverse, pma) : 0;
    int w = 0, h = 0;
    BASEIMAGE image{};
    // A failed size query or read returns -1 before any pixel is drawn.
    if (GraphSizeGet(gradient, &w, &h) < 0 || GraphRectToBaseImage(gradient, &image, nullptr) != 0) return -1;
    uint8_t table[256][4];
    const uint8_t* row = FilterRow(image, 0);
    for (int i = 0; i < 256; ++i) {
        // 256 samples are spread evenly across the gradient's first row. With a width of 100,
        // entry 255 reads column (255 x 100) >> 8 = 99. Reverse stores each sample in the mirrored
        // slot.
        const uint8_t* p = row + ((i * w) >> 8) * 4;
        uint8_t* e = table[reverse ? 255 - i : i];
        for (int k = 0; k < 4; ++k) e[k] = p[k];
        if (pma)
            for (int k = 0; k < 3; ++k) e[k] = AlphaMulTable[e[k]][e[3]];
    }
    BaseImageRelease(&image);
    return FilterPixelsRun(info, 1, [&](const uint8_t* s, const uint8_t*, uint8_t* o) {
        int c[3];
        Straight(s, pma, c);
        // The luma byte selects the gradient entry, which replaces the whole pixel, alpha
        // included.
        const uint8_t* e = table[Luma4096(c[2], c[1], c[0]) >> 12];
        for (int k = 0; k < 4; ++k) o[k] = e[k];
    });
}

int FilterPass_Replacement(GRAPH_FILTER_INFO* info, uint32_t target, uint32_t replacement, int pma) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->Replacement ? hw->Replacement(info, target, replacement, pma) : 0;
    uint8_t from[4], to[4];
    for (int i = 0; i < 4; ++i) {
        // Byte i of each packed colour lands at pixel offset i, so the lowest byte is blue and the
        // highest is alpha. A match requires exact straight colour and exact alpha.
        from[i] = uint8_t(target >> (8 * i));
        to[i] = uint8_t(replacement >> (8 * i));
    }
    if (pma)
        for (int i = 0; i < 3; ++i) to[i] = AlphaMulTable[to[i]][to[3]];
    return FilterPixelsRun(info, 1, [&](const uint8_t* s, const uint8_t*, uint8_t* o) {
        int c[3];
        Straight(s, pma, c);
        const bool match = c[0] == from[0] && c[1] == from[1] && c[2] == from[2] && s[3] == from[3];
        for (int i = 0; i < 4; ++i) o[i] = match ? to[i] : s[i];
    });
}

int FilterPass_PremultipliedAlpha(GRAPH_FILTER_INFO* info) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->PremultipliedAlpha ? hw->PremultipliedAlpha(info) : 0;
    return FilterPixelsRun(info, 1, [](const uint8_t* s, const uint8_t*, uint8_t* o) {
        // (c x a) >> 8 is used rather than a division by 255. For example, 255 with alpha 255
        // gives 254.
        for (int i = 0; i < 3; ++i) o[i] = uint8_t((s[i] * s[3]) >> 8);
        o[3] = s[3];
    });
}

int FilterPass_InterpolatedAlpha(GRAPH_FILTER_INFO* info) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->InterpolatedAlpha ? hw->InterpolatedAlpha(info) : 0;
    return FilterPixelsRun(info, 1, [](const uint8_t* s, const uint8_t*, uint8_t* o) {
        // The division table undoes premultiplication, limits results to 255, and gives 0 where
        // alpha is 0.
        for (int i = 0; i < 3; ++i) o[i] = AlphaDivTable[s[i]][s[3]];
        o[3] = s[3];
    });
}

}  // namespace MxLib
