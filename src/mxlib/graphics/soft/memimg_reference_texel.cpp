// The textured pixel rules of triangles and rotated blits, written channel by channel from the
// rules' own wording (amount tables, the two rounding rules, the carry and borrow bits spelled out
// per channel), without the packed word forms the fast kernel uses.
#include <algorithm>
#include <cstring>

#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace MxLib {

namespace {

int64_t RefTxFloor(int64_t num, int64_t den) {
    int64_t q = num / den;
    return (num % den != 0 && (num < 0) != (den < 0)) ? q - 1 : q;
}

// Quotient rounded toward zero.
int64_t RefTxTrunc(int64_t num, int64_t den) {
    return num / den;
}

struct RefTxCall {
    int mode;
    int64_t p;
    bool wide;
    bool palette;
    bool alpha;
    bool blend;
    bool white;
    bool trans;
    uint32_t bright;
    uint32_t transColor;
    const void* paletteEntries;
};

// The weights in force for one texel: which of W and A, or a skip.
struct RefTxTexel {
    bool skip = false;
    uint32_t colour = 0;  // the palette entry or texel (32-bit: all four bytes)
    int64_t a = 0;
    bool useA = false;
};

RefTxTexel RefTxFetch(const RefTxCall& c, const uint8_t* texel) {
    RefTxTexel t;
    if (c.palette) {
        uint32_t index = texel[0];
        t.skip = c.trans && index == c.transColor;
        t.colour = c.wide ? static_cast<const uint32_t*>(c.paletteEntries)[index]
                          : static_cast<const uint16_t*>(c.paletteEntries)[index];
        return t;
    }
    uint32_t raw = 0;
    std::memcpy(&raw, texel, c.wide || c.alpha ? 4 : 2);
    if (!c.alpha) {
        t.colour = raw;
        t.skip = c.trans && raw == c.transColor;
        return t;
    }
    t.colour = c.wide ? raw : (raw & 0xFFFF);
    t.a = c.wide ? (raw >> 24) : ((raw >> 16) & 0xFF);
    if (!c.trans) {
        t.useA = true;
    } else if (t.a == 255) {
        t.useA = false;
    } else {
        t.useA = true;
        // Modes 0 to 3 skip a texel of alpha 0; 4, 10 and 11 draw it through their arithmetic.
        t.skip = t.a == 0 && c.mode <= 3;
    }
    return t;
}

// One destination pixel under the textured rules, or false when the texel is skipped.
bool RefTxPixel(const RefTxCall& c, uint32_t* pixel, const uint8_t* texel, int blendByte) {
    RefTxTexel tx = RefTxFetch(c, texel);
    if (tx.skip) return false;
    const int width[3] = {c.wide ? 8 : 5, c.wide ? 8 : 6, c.wide ? 8 : 5};  // B, G, R
    const int shift[3] = {0, c.wide ? 8 : 5, c.wide ? 16 : 11};
    const int brightShift[3] = {0, 8, 16};
    int64_t s[3], d[3], t[3], out[3];
    for (int ch = 0; ch < 3; ++ch) {
        int64_t max = (int64_t(1) << width[ch]) - 1;
        s[ch] = (tx.colour >> shift[ch]) & uint32_t(max);
        d[ch] = (*pixel >> shift[ch]) & uint32_t(max);
        int64_t base = c.mode == 10 ? max - s[ch] : s[ch];
        int64_t b = (c.bright >> brightShift[ch]) & 0xFF;
        t[ch] = c.white ? base : b * base / 255;
    }
    int64_t W = c.blend ? MemImgState.blendGraphTable[blendByte] : 0;
    int64_t A = tx.a;
    // F and k: the weights in force and how many they are.
    int64_t F = 1;
    int k = 0;
    if (c.blend) F *= W, ++k;
    if (tx.useA) F *= A, ++k;
    uint32_t fourth = c.wide ? (*pixel & 0xFF000000u) : 0;
    auto pack = [&]() {
        uint32_t v = fourth;
        for (int ch = 0; ch < 3; ++ch) v |= uint32_t(out[ch]) << shift[ch];
        *pixel = v;
    };
    switch (c.mode) {
        case 0:
            if (k == 0) {
                if (c.white) {
                    // The whole word: all four bytes in 32-bit, the colour word in 16-bit.
                    *pixel = c.wide ? tx.colour : (tx.colour & 0xFFFF);
                    return true;
                }
                for (int ch = 0; ch < 3; ++ch) out[ch] = t[ch];
            } else {
                int64_t den = int64_t(1) << (8 * k);
                for (int ch = 0; ch < 3; ++ch) out[ch] = RefTxFloor(t[ch] * F + d[ch] * (den - F), den);
            }
            pack();
            return true;
        case 1:
        case 10:
            for (int ch = 0; ch < 3; ++ch) {
                int64_t delta = t[ch] - d[ch];
                if (k == 0 && !c.wide)
                    out[ch] = d[ch] + RefTxTrunc(delta * c.p, 255);  // Rule D
                else
                    out[ch] = d[ch] + RefTxFloor(delta * c.p * F, int64_t(1) << (8 + 8 * k));  // Rule P
            }
            pack();
            return true;
        case 4:
            for (int ch = 0; ch < 3; ++ch) out[ch] = RefTxFloor(t[ch] * d[ch] * F, int64_t(1) << (8 * k + width[ch]));
            pack();
            return true;
        case 11:
            for (int ch = 0; ch < 3; ++ch) {
                int64_t m = RefTxFloor(t[ch] * d[ch], int64_t(1) << width[ch]);
                if (k == 0 && !c.wide)
                    out[ch] = d[ch] + RefTxTrunc((m - d[ch]) * c.p, 255);
                else
                    out[ch] = d[ch] + RefTxFloor((m - d[ch]) * c.p * F, int64_t(1) << (8 + 8 * k));
            }
            if (!c.wide && c.alpha && !c.blend && c.white && tx.useA) {
                // The green rule keeps five more fraction bits of the product.
                int64_t g = s[1] * d[1] / 2;
                out[1] = RefTxFloor(d[1] * (int64_t(1) << 21) + (g - 32 * d[1]) * c.p * A, int64_t(1) << 21);
            }
            pack();
            return true;
        default: break;
    }
    // Modes 2 and 3: the amount, then the add or subtract spelled out per channel.
    int64_t a[3];
    for (int ch = 0; ch < 3; ++ch) {
        if (c.wide) {
            a[ch] = k == 0 ? c.p * t[ch] / 255 : t[ch] * F * c.p / (int64_t(1) << (8 + 8 * k));
        } else {
            int64_t x;
            if (k == 0) {
                x = t[ch];
            } else if (!c.blend) {
                // Alpha alone: the alpha scales the field before the tint.
                int64_t m = s[ch] * A / 256;
                x = c.white ? m : ((c.bright >> brightShift[ch]) & 0xFF) * m / 255;
            } else {
                x = t[ch] * F / (int64_t(1) << (8 * k));
            }
            a[ch] = c.p * x / 255;
        }
    }
    int64_t maxB = c.wide ? 255 : 31;
    if (c.mode == 2) {
        int64_t sumB = d[0] + a[0];
        bool cB = sumB > maxB;
        out[0] = std::min(sumB, maxB);
        int64_t kG = d[1] / 2 + a[1] / 2;
        int64_t oG = (d[1] & 1) | (a[1] & 1) | (cB ? 1 : 0);
        bool cG = c.wide ? kG >= 128 : kG >= 32;
        if (c.wide)
            out[1] = cG ? 255 : 2 * kG + oG;
        else
            out[1] = cG ? 62 + oG : 2 * kG + oG;
        int64_t kR = d[2] / 2 + a[2] / 2;
        int64_t oR = (d[2] & 1) | (a[2] & 1) | (cG ? 1 : 0);
        bool cR = c.wide ? kR >= 128 : kR >= 16;
        out[2] = cR ? (c.wide ? 255 : 31) : 2 * kR + oR;
        fourth = c.wide && cR ? 0x01000000u : 0;
    } else {
        out[0] = d[0] >= a[0] ? d[0] - a[0] : 0;
        int64_t b = d[0] >= a[0] ? 1 : 0;
        bool g = d[1] / 2 >= a[1] / 2;
        out[1] = g ? 2 * (d[1] / 2 - a[1] / 2) + (c.wide ? b : 0) : 0;
        out[2] = d[2] / 2 >= a[2] / 2 ? 2 * (d[2] / 2 - a[2] / 2) + (g ? 1 : 0) : 0;
        fourth = 0;
    }
    pack();
    return true;
}

}  // namespace

void MemImgReferenceTexturedBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int trans, const MEMIMG* blend) {
    const MEMIMG_PIXELS* ds = dest->store;
    const MEMIMG_PIXELS* ss = source->store;
    if (ds->colorType != ss->colorType || ds->paletteFlag || ds->alphaFlag) return;
    if (ss->colorType != 0 && ss->colorType != 1) return;
    if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return;
    RefTxCall c;
    c.mode = MemImgState.blendMode;
    c.p = MemImgState.blendParam;
    c.wide = ss->colorType == 1;
    c.palette = ss->paletteFlag != 0;
    c.alpha = !c.palette && ss->alphaFlag != 0;
    c.blend = blend != nullptr;
    c.bright = MemImgState.drawBright;
    c.white = (c.bright & 0xFFFFFFu) == 0xFFFFFFu;
    c.trans = trans != 0 && ss->transparentFlag != 0;
    c.transColor = ss->transparentColor;
    c.paletteEntries = ss->palette;
    // The gates on p, once per call.
    if (c.mode == 1 && c.p == 255) c.mode = 0;
    switch (c.mode) {
        case 0:
        case 4:
        case 10:
        case 11: break;
        case 1:
        case 2:
            if (c.p == 0) return;
            break;
        case 3:
            if (c.p == 0 && !c.palette) return;
            break;
        default: return;
    }
    const MX_RECT& area = MemImgState.drawArea;
    int dbpp = c.wide ? 4 : 2;
    int sbpp = c.palette ? 1 : (c.wide || c.alpha ? 4 : 2);
    for (int64_t v = 0; v < source->height; ++v)
        for (int64_t u = 0; u < source->width; ++u) {
            int64_t px = x + u, py = y + v;
            if (px < std::max(area.left, 0) || px >= std::min(area.right, dest->width) || py < std::max(area.top, 0) ||
                py >= std::min(area.bottom, dest->height))
                continue;
            uint8_t* dp = dest->pixels + py * ds->pitch + px * dbpp;
            uint32_t pixel = 0;
            std::memcpy(&pixel, dp, size_t(dbpp));
            int blendByte = blend != nullptr ? blend->pixels[v * blend->store->pitch + u] : 0;
            if (RefTxPixel(c, &pixel, source->pixels + v * ss->pitch + u * sbpp, blendByte))
                std::memcpy(dp, &pixel, size_t(dbpp));
        }
}

}  // namespace MxLib
