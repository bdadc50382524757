// The brightness and scaling filters with a software path: down scale (box average), bright
// clip and brightness scale.
#include <algorithm>

#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_filter_loop.h"

namespace MxLib {

// The hardware back end takes the divisor unchanged. In software, each output pixel is the mean of
// a divisor x divisor block, and the output size is truncated: a 10 x 7 rectangle with divisor 2
// gives 5 x 3, and the last source row is never read.
int FilterPass_DownScale(GRAPH_FILTER_INFO* info, int divisor) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass()) return hw->DownScale ? hw->DownScale(info, divisor) : 0;
    const int w = (info->srcX2 - info->srcX1) / divisor, h = (info->srcY2 - info->srcY1) / divisor;
    if (FilterImagesGet(info, 1, w, h, nullptr) != 0) return -1;
    // The shift is log2 of the number of samples per block, so the sum is divided by the block
    // area. With divisor 2, samples 10, 20, 30 and 40 sum to 100, and 100 >> 2 gives 25.
    const int shift = divisor == 2 ? 2 : divisor == 4 ? 4 : divisor == 8 ? 6 : 0;
    for (int y = 0; y < h; ++y) {
        uint8_t* o = FilterRow(info->destImage, y);
        for (int x = 0; x < w; ++x, o += 4) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < divisor; ++j) {
                    // `s` points at channel c of the block's top-left pixel in source row y x
                    // divisor + j. Stepping by i x 4 walks the block's columns within that same
                    // channel.
                    const uint8_t* s = FilterRow(info->srcImage, y * divisor + j) + x * divisor * 4 + c;
                    for (int i = 0; i < divisor; ++i) sum += s[i * 4];
                }
                o[c] = uint8_t(sum >> shift);
            }
        }
    }
    // In place: the source rectangle is cleared after it was read, before the result lands.
    if (info->reduceClear && info->source == info->destination && info->passTarget == info->destination)
        FilterReduceSourceClear(info);
    return FilterImagesPut(info);
}

int FilterPass_BrightClip(GRAPH_FILTER_INFO* info, int compare, float value, int fill, const FLOAT_COLOR* fillColor,
                          int pma) {
    // Only compare 2 (clip luma below the threshold) and 5 (clip above) are accepted. Any other
    // value fails with -1 before anything is drawn, as does fill 1 without a colour.
    if (compare != 2 && compare != 5) return -1;
    if (fill == 1 && !fillColor) return -1;
    // The 0-255 threshold becomes 0-1, the unit the hardware body receives.
    const float t = std::clamp(value / 255.0f, 0.0f, 1.0f);
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->BrightClip ? hw->BrightClip(info, compare, t, fill, fillColor, pma) : 0;
    // The threshold is taken back to luma x 4096 units to match Luma4096. A value of 128 gives H =
    // 128 x 4096 = 524288.
    const int H = int(t * 255.0f * 4096.0f);
    uint8_t P[4] = {};
    // The fill colour becomes BGRA bytes. On premultiplied images its colour channels are
    // multiplied by its own alpha, so it is stored the same way as the pixels.
    if (fill && fillColor) {
        auto byte = [](float f) { return uint8_t(std::clamp(int(f * 255.0f), 0, 255)); };
        P[0] = byte(fillColor->b), P[1] = byte(fillColor->g), P[2] = byte(fillColor->r), P[3] = byte(fillColor->a);
        if (pma)
            for (int i = 0; i < 3; ++i) P[i] = AlphaMulTable[P[i]][P[3]];
    }
    return FilterPixelsRun(info, 0, [&](const uint8_t* s, const uint8_t*, uint8_t* o) {
        const int a = s[3];
        // Premultiplied pixels are unpremultiplied before their luma is taken, so the comparison
        // does not depend on alpha.
        const int y = pma ? Luma4096(AlphaDivTable[s[2]][a], AlphaDivTable[s[1]][a], AlphaDivTable[s[0]][a])
                          : Luma4096(s[2], s[1], s[0]);
        const bool clipped = compare == 2 ? y < H : y > H;
        // A clipped pixel with no fill returns without writing, so this lambda leaves o untouched.
        // Otherwise the whole pixel is copied from the fill colour or from the source.
        if (clipped && !fill) return;
        const uint8_t* from = clipped ? P : s;
        for (int i = 0; i < 4; ++i) o[i] = from[i];
    });
}

int FilterPass_BrightnessScale(GRAPH_FILTER_INFO* info, int lower, int upper, int pma) {
    // Equal limits are pushed one apart, so the later division by hi - lo never meets zero.
    const int lo = std::clamp(lower, 0, 254);
    int hi = std::clamp(upper, 1, 255);
    if (lo == hi) hi = lo + 1;
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->BrightnessScale ? hw->BrightnessScale(info, lo, hi, pma) : 0;
    // 1044480 is 255 x 4096, so the lightness is stretched as (L - lo) x 255 / (hi - lo). With lo
    // 64 and hi 192, k is 8160, and L 128 maps to (64 x 8160) >> 12 = 127.
    const int k = 1044480 / (hi - lo);
    return FilterPixelsRun(info, 1, [&](const uint8_t* s, const uint8_t*, uint8_t* o) {
        const int a = s[3];
        const int b = pma ? AlphaDivTable[s[0]][a] : s[0];
        const int g = pma ? AlphaDivTable[s[1]][a] : s[1];
        const int r = pma ? AlphaDivTable[s[2]][a] : s[2];
        const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const int L = (mx + mn) >> 1;
        // The hue is kept as a pure colour hr, hg, hb, with the largest channel at 255, the
        // smallest at 0, and the middle one the difference of the scaled distances from the
        // maximum. For example, r 200, g 100, b 0 gives cg 128 and cb 256, so the hue becomes r
        // 255, g 128, b 0.
        int sat = 0, hr = 255, hg = 0, hb = 0;
        if (mx != mn) {
            const int d = mx - mn;
            sat = (d * 256) / (L > 128 ? 512 - mx - mn : mx + mn);
            const int cr = ((mx - r) * 256) / d, cg = ((mx - g) * 256) / d, cb = ((mx - b) * 256) / d;
            if (r == mx) {
                hr = 255;
                if (cb > cg)
                    hg = cb - cg, hb = 0;
                else
                    hb = cg - cb, hg = 0;
            } else if (g == mx) {
                hr = 0, hg = 255;
                if (cr > cb)
                    hb = cr - cb, hr = 0;
                else
                    hr = cb - cr, hb = 0;
            } else {
                hr = 0, hb = 255;
                if (cg > cr)
                    hr = cg - cr, hg = 0;
                else
                    hg = cr - cg, hr = 0;
            }
        }
        // Only the lightness is remapped. Each hue channel is then pulled toward 128 by 256 - sat
        // and lit by L2, as in an HSL-to-RGB conversion.
        const int L2 = std::clamp(((L - lo) * k) >> 12, 0, 255);
        const int hue[3] = {hb, hg, hr};
        for (int i = 0; i < 3; ++i) {
            const int q = hue[i] + (((128 - hue[i]) * (256 - sat)) >> 8);
            // A hue channel of 256 at the middle lightness would not fit a byte: it saturates.
            const int v = L2 <= 128 ? (2 * L2 * q) >> 8 : q + (((255 - q) * (L2 - 128) * 2) >> 8);
            const uint8_t x = uint8_t(std::clamp(v, 0, 255));
            o[i] = pma ? AlphaMulTable[x][a] : x;
        }
        // Alpha passes through unchanged.
        o[3] = uint8_t(a);
    });
}

}  // namespace MxLib
