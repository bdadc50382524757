/*
 * The reference renderer computes blits, stretch blits, single primitive pixels and circles one
 * pixel at a time from per-channel formulas. Settings come from the shared MemImgState: blend mode
 * and parameter, draw brightness, draw area and the blend graph table. RefSetup reads these
 * settings once per call and refuses formats it cannot draw. RefPut then loads the destination
 * word, the source texel and the blend byte, and passes them to RefPixel32 or RefPixel16, which
 * first run RefSourceTake to get the colour key and alpha verdict. Circles collect the points of a
 * midpoint walk and send each covered pixel through MemImgReferencePrimitivePixel.
 */
#include "mxlib/graphics/soft/memimg_reference.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mxlib/graphics/soft/memimg_state.h"

// alloc-ok-file: the tests' reference renderer; its circles are the tests' own

namespace MxLib {

namespace {

// How a source pixel is read: as its own colour, as colour plus an alpha byte, or as a palette
// index.
enum RefSourceKind { kRefDirect, kRefAlpha, kRefPalette };

// The settings of one call, taken from MemImgState and the source store before the first pixel.
struct RefCall {
    int mode;
    int64_t p;
    uint32_t bright;
    bool white;
    bool blend;
    bool trans;
    RefSourceKind kind;
    bool stretch;
    uint32_t transColor;
    const void* palette;
    bool wide;  // 32-bit destination
};

// C++ division truncates toward zero, so q steps down once when the remainder is nonzero and the
// signs differ; -7 / 2 gives -3, corrected to -4.
int64_t RefFloorDiv(int64_t num, int64_t den) {
    int64_t q = num / den;
    if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
    return q;
}

// d moved W / 2^n of the way to x, rounded down.
int64_t RefStep(int64_t d, int64_t x, int64_t w, int n) { return RefFloorDiv((d << n) + (x - d) * w, int64_t(1) << n); }

// Decides whether a mode draws at all. Modes 1 and 2 are refused at p 0, mode 3 at p 0 unless the
// source is a palette, and any unknown mode is refused.
bool RefModeDraws(int mode, int64_t p, RefSourceKind kind) {
    switch (mode) {
    case 0: case 4: case 10: case 11: return true;
    case 1: case 2: return p != 0;
    case 3: return p != 0 || kind == kRefPalette;
    default: return false;
    }
}

// Channel 0 is blue, 1 green and 2 red; for bright 0x00FF8040, channel 1 gives 0x80.
uint32_t RefTintByte(uint32_t bright, int channel) { return (bright >> (8 * channel)) & 0xFF; }

// The colour key and alpha tests of one source pixel.
struct RefSource {
    bool skip = false;
    uint32_t colour = 0;
    int64_t alpha = 255;
    bool useAlpha = false;
};

// For direct and palette sources the colour key is tested on the raw value, which is the index for
// palettes, before any palette lookup. For alpha sources with transparency, alpha 255 turns alpha
// weighting off, and alpha 0 skips only when stretching or when the caller asks. Without
// transparency, alpha always weights the pixel, even at 255.
RefSource RefSourceTake(const RefCall& c, uint32_t raw, uint32_t alpha, uint32_t colour,
                        bool alphaZeroSkips) {
    RefSource r;
    r.colour = colour;
    if (c.kind != kRefAlpha) {
        r.skip = c.trans && raw == c.transColor;
        if (c.kind == kRefPalette) {
            r.colour = c.wide ? static_cast<const uint32_t*>(c.palette)[raw] : static_cast<const uint16_t*>(c.palette)[raw];
        }
        return r;
    }
    r.alpha = alpha;
    if (c.trans) {
        r.skip = alpha == 0 && (c.stretch || alphaZeroSkips);
        r.useAlpha = alpha != 255;
    } else {
        r.useAlpha = true;
    }
    return r;
}

// One destination pixel of a 32-bit image; channel 0 blue, 1 green, 2 red.
uint32_t RefPixel32(const RefCall& c, uint32_t dest, uint32_t raw, int blendByte) {
    // Mode 1 at full strength is drawn as mode 0.
    int mode = c.mode == 1 && c.p == 255 ? 0 : c.mode;
    // In 32-bit the alpha is the top byte, and only modes 0 to 3 skip a texel whose alpha is zero.
    RefSource src = RefSourceTake(c, raw, raw >> 24, raw, mode <= 3);
    if (src.skip) return dest;
    uint32_t s = src.colour;
    int64_t a = src.alpha;
    bool useAlpha = src.useAlpha;
    int64_t t = c.blend ? MemImgState.blendGraphTable[blendByte] : 1;
    // w is the product of the weights in force and n is the total of their 8-bit shifts. For mode
    // 1 with p 128 and alpha 64, w is 8192 and n is 16, so each channel moves an eighth of the
    // way.
    int64_t w = 1, g = 1;
    int n = 0, ng = 0;
    if (mode == 1 || mode == 10 || mode == 11) { w *= c.p; n += 8; }
    if (c.blend) { w *= t; n += 8; g *= t; ng += 8; }
    if (useAlpha) { w *= a; n += 8; g *= a; ng += 8; }
    // An unweighted untinted copy returns the whole source word, top byte included.
    if (mode == 0 && n == 0 && c.white) return s;
    int64_t sc[3], dc[3], out[3];
    for (int ch = 0; ch < 3; ++ch) {
        int64_t v = (s >> (8 * ch)) & 0xFF;
        if (mode == 10) v = 255 - v;
        // The tint is bright * v / 255, so a bright byte of 255 leaves v unchanged.
        sc[ch] = c.white ? v : RefTintByte(c.bright, ch) * v / 255;
        dc[ch] = (dest >> (8 * ch)) & 0xFF;
    }
    uint32_t fourth = dest & 0xFF000000u;
    if (mode == 2 || mode == 3) {
        int64_t v[3];
        for (int ch = 0; ch < 3; ++ch)
            v[ch] = ng == 0 ? c.p * sc[ch] / 255 : RefFloorDiv(sc[ch] * c.p * g, int64_t(1) << (8 + ng));
        if (mode == 2) {
            // Green and red are added by their upper seven bits. Each low bit is the OR of the two
            // low bits plus any carry from the channel below. A half-sum above 255 saturates the
            // channel, and a red overflow sets 0x01000000 in the top byte.
            int64_t hg = (v[1] & 0xFE) + (dc[1] & 0xFE), hr = (v[2] & 0xFE) + (dc[2] & 0xFE);
            out[0] = std::min<int64_t>(255, v[0] + dc[0]);
            out[1] = hg > 255 ? 255 : (hg | ((v[1] | dc[1]) & 1) | (v[0] + dc[0] > 255 ? 1 : 0));
            out[2] = hr > 255 ? 255 : (hr | ((v[2] | dc[2]) & 1) | (hg > 255 ? 1 : 0));
            fourth = hr > 255 ? 0x01000000u : 0;
        } else {
            out[0] = std::max<int64_t>(0, dc[0] - v[0]);
            // Green and red subtract halves and floor at 0. Their low bit is set when the channel
            // below did not borrow; for example, dc 100 and v 41 give 2 * (50 - 20) = 60, plus 1
            // if blue did not borrow.
            out[1] = dc[1] / 2 < v[1] / 2 ? 0 : 2 * (dc[1] / 2 - v[1] / 2) + (dc[0] >= v[0] ? 1 : 0);
            out[2] = dc[2] / 2 < v[2] / 2 ? 0 : 2 * (dc[2] / 2 - v[2] / 2) + (dc[1] / 2 >= v[1] / 2 ? 1 : 0);
            fourth = 0;
        }
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            switch (mode) {
            case 0: out[ch] = n == 0 ? sc[ch] : RefStep(dc[ch], sc[ch], w, n); break;
            case 1: case 10: out[ch] = RefStep(dc[ch], sc[ch], w, n); break;
            // The destination is stepped toward the product of source and destination over 256.
            case 11: out[ch] = RefStep(dc[ch], sc[ch] * dc[ch] / 256, w, n); break;
            // Mode 4: floor(sc * dc * g / 2^(8+ng)), so 128 times 128 with no weights gives 64.
            default: out[ch] = RefFloorDiv(sc[ch] * dc[ch] * g, int64_t(1) << (8 + ng)); break;
            }
        }
    }
    return fourth | uint32_t(out[2]) << 16 | uint32_t(out[1]) << 8 | uint32_t(out[0]);
}

// One destination pixel of an RGB565 image; channel 0 blue, 1 green, 2 red.
uint32_t RefPixel16(const RefCall& c, uint32_t dest, uint32_t raw, int blendByte) {
    static const int kWidth[3] = {5, 6, 5};
    static const int kShift[3] = {0, 5, 11};
    int mode = c.mode == 1 && c.p == 255 ? 0 : c.mode;
    // The alpha is bits 16 to 23 of the raw texel and the colour is the low 16 bits. Here mode 10
    // also skips a texel of alpha zero.
    RefSource src = RefSourceTake(c, raw, (raw >> 16) & 0xFF, raw & 0xFFFF, mode <= 3 || mode == 10);
    if (src.skip) return dest;
    uint32_t word = src.colour;
    int64_t a = src.alpha;
    bool useAlpha = src.useAlpha;
    int64_t t = c.blend ? MemImgState.blendGraphTable[blendByte] : 1;
    int64_t w = 1, g = 1;
    int n = 0, ng = 0;
    bool pWeight = mode == 1 || mode == 10 || mode == 11;
    if (pWeight) { w *= c.p; n += 8; }
    if (c.blend) { w *= t; n += 8; g *= t; ng += 8; }
    if (useAlpha) { w *= a; n += 8; g *= a; ng += 8; }
    // When p is the only weight, the step truncates p * (x - d) / 255 toward zero instead of
    // flooring over 256. For d 10, x 9 and p 128 this gives 10, where RefStep gives 9.
    bool tableStep = pWeight && !c.blend && !useAlpha;
    auto step = [&](int64_t d, int64_t x) { return tableStep ? d + c.p * (x - d) / 255 : RefStep(d, x, w, n); };
    int64_t sraw[3], sc[3], dc[3], out[3];
    for (int ch = 0; ch < 3; ++ch) {
        int64_t mx = (int64_t(1) << kWidth[ch]) - 1;
        sraw[ch] = (word >> kShift[ch]) & mx;
        int64_t v = mode == 10 ? mx - sraw[ch] : sraw[ch];
        sc[ch] = c.white ? v : RefTintByte(c.bright, ch) * v / 255;
        dc[ch] = (dest >> kShift[ch]) & mx;
    }
    // An unweighted copy returns the raw word when white, or else the tinted fields repacked.
    if (mode == 0 && n == 0) {
        if (c.white) return word;
        return uint32_t(sc[2] << 11 | sc[1] << 5 | sc[0]);
    }
    if (mode == 2 || mode == 3) {
        int64_t v[3];
        for (int ch = 0; ch < 3; ++ch) {
            int64_t u = ng == 0 ? sc[ch] : RefFloorDiv(sc[ch] * g, int64_t(1) << ng);
            // With alpha alone and a tint, the alpha scales the raw field first and the tint is
            // applied after.
            if (useAlpha && !c.blend && !c.white) u = RefTintByte(c.bright, ch) * ((sraw[ch] * a) / 256) / 255;
            v[ch] = c.p * u / 255;
        }
        if (mode == 2) {
            // The 6-bit green adds halves and saturates at 62 plus its low bits. Red saturates to
            // 31 once its half-sum passes 15, and green's carry past 31 sets red's low bit.
            int64_t hg = v[1] / 2 + dc[1] / 2, hr = v[2] / 2 + dc[2] / 2;
            out[0] = std::min<int64_t>(31, v[0] + dc[0]);
            out[1] = std::min<int64_t>(31, hg) * 2 | ((v[1] | dc[1]) & 1) | (v[0] + dc[0] > 31 ? 1 : 0);
            out[2] = hr > 15 ? 31 : (hr * 2 | ((v[2] | dc[2]) & 1) | (hg > 31 ? 1 : 0));
        } else {
            out[0] = std::max<int64_t>(0, dc[0] - v[0]);
            // Unlike 32-bit, green's low bit is never set here; red still takes green's no-borrow
            // bit.
            out[1] = dc[1] / 2 < v[1] / 2 ? 0 : 2 * (dc[1] / 2 - v[1] / 2);
            out[2] = dc[2] / 2 < v[2] / 2 ? 0 : 2 * (dc[2] / 2 - v[2] / 2) + (dc[1] / 2 >= v[1] / 2 ? 1 : 0);
        }
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            switch (mode) {
            case 0: case 1: case 10: out[ch] = step(dc[ch], sc[ch]); break;
            case 11: out[ch] = step(dc[ch], (sc[ch] * dc[ch]) >> kWidth[ch]); break;
            default: out[ch] = RefFloorDiv(sc[ch] * dc[ch] * g, int64_t(1) << (kWidth[ch] + ng)); break;
            }
        }
        // With alpha as the only weight, green keeps five more fraction bits of the product. sc *
        // dc / 2 is 32 times sc * dc / 64, and the result is weighted by w over 65536, giving a
        // denominator of 2^21.
        if (mode == 11 && !c.blend && c.white && useAlpha)
            out[1] = RefFloorDiv((sc[1] * dc[1] / 2) * w + 32 * dc[1] * (65536 - w), int64_t(1) << 21);
    }
    return uint32_t(out[2] << 11 | out[1] << 5 | out[0]);
}

// Reads the given number of bytes into the low bytes of a word that starts at zero.
uint32_t RefLoad(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(bytes));
    return v;
}

void RefStore(uint8_t* p, int bytes, uint32_t v) { std::memcpy(p, &v, size_t(bytes)); }

// What both blits share: refusals, the settings of the call and the per-pixel write.
struct RefBlitSetup {
    RefCall call;
    bool ok = false;
};

// Refuses destination and source of different colour types, a palette or alpha destination, colour
// types above 1, and a blend image smaller than the source. In those cases ok stays false.
RefBlitSetup RefSetup(const MEMIMG* dest, const MEMIMG* source, int transparent, const MEMIMG* blend, bool stretch) {
    RefBlitSetup r;
    const MEMIMG_PIXELS* ds = dest->store;
    const MEMIMG_PIXELS* ss = source->store;
    if (ds->colorType != ss->colorType || ds->paletteFlag || ds->alphaFlag) return r;
    if (ss->colorType > 1) return r;
    if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return r;
    RefCall& c = r.call;
    c.mode = MemImgState.blendMode;
    c.p = MemImgState.blendParam;
    c.bright = MemImgState.drawBright;
    c.white = (c.bright & 0xFFFFFF) == 0xFFFFFF;
    c.blend = blend != nullptr;
    // Transparency needs both the argument and the source's own flag.
    c.trans = transparent != 0 && ss->transparentFlag != 0;
    c.kind = ss->paletteFlag ? kRefPalette : (ss->alphaFlag ? kRefAlpha : kRefDirect);
    c.stretch = stretch;
    c.transColor = ss->transparentColor;
    c.palette = ss->palette;
    c.wide = ss->colorType == 1;
    // ok is true only when the mode draws under its p and source kind.
    r.ok = RefModeDraws(c.mode, c.p, c.kind);
    return r;
}

// The pixel must lie inside both the draw area and the destination image.
bool RefInside(const MEMIMG* dest, int64_t x, int64_t y) {
    const MX_RECT& a = MemImgState.drawArea;
    return x >= a.left && x < a.right && y >= a.top && y < a.bottom && x >= 0 && y >= 0 && x < dest->width &&
           y < dest->height;
}

void RefPut(MEMIMG* dest, const MEMIMG* source, const MEMIMG* blend, const RefCall& c, int64_t x, int64_t y,
            int64_t u, int64_t v) {
    const MEMIMG_PIXELS* ds = dest->store;
    const MEMIMG_PIXELS* ss = source->store;
    int dbpp = MemImgBytesPerPixel(ds), sbpp = MemImgBytesPerPixel(ss);
    uint8_t* dp = dest->pixels + y * ds->pitch + x * dbpp;
    uint32_t raw = RefLoad(source->pixels + v * ss->pitch + u * sbpp, sbpp);
    // The blend image holds one byte per pixel and is indexed by source coordinates, not
    // destination ones.
    int blendByte = blend ? blend->pixels[v * blend->store->pitch + u] : 0;
    uint32_t d = RefLoad(dp, dbpp);
    RefStore(dp, dbpp, ds->colorType == 1 ? RefPixel32(c, d, raw, blendByte) : RefPixel16(c, d, raw, blendByte));
}

}  // namespace

// Each source texel lands at (x + u, y + v) and is clipped one pixel at a time.
void MemImgReferenceBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int transparent, const MEMIMG* blend) {
    RefBlitSetup s = RefSetup(dest, source, transparent, blend, false);
    if (!s.ok) return;
    for (int64_t v = 0; v < source->height; ++v)
        for (int64_t u = 0; u < source->width; ++u)
            if (RefInside(dest, x + u, y + v)) RefPut(dest, source, blend, s.call, x + u, y + v, u, v);
}

void MemImgReferenceStretchBlit(MEMIMG* dest, const MEMIMG* source, const int* rect, int transparent,
                                const MEMIMG* blend) {
    // The rectangle is put in order here; a flip is read later from the original order of its
    // corners.
    int64_t left = std::min(rect[0], rect[2]), right = std::max(rect[0], rect[2]);
    int64_t top = std::min(rect[1], rect[3]), bottom = std::max(rect[1], rect[3]);
    if (right == left || bottom == top) return;
    // A same-size, unflipped stretch goes through the plain blit, so the non-stretch alpha-zero
    // rule applies.
    if (right - left == source->width && bottom - top == source->height && rect[0] < rect[2] && rect[1] < rect[3]) {
        MemImgReferenceBlit(dest, source, int(left), int(top), transparent, blend);
        return;
    }
    if (source->width > 65536 || source->height > 65536 || source->width <= 0 || source->height <= 0) return;
    // The 16.16 step counts destination pixels per source texel. A width 4 source over 10 pixels
    // gives xstep 163840, so x - left = 5 maps to u = 2.
    int64_t xstep = (right - left) * 65536 / source->width, ystep = (bottom - top) * 65536 / source->height;
    if (xstep == 0 || ystep == 0) return;
    RefBlitSetup s = RefSetup(dest, source, transparent, blend, true);
    if (!s.ok) return;
    const MX_RECT& area = MemImgState.drawArea;
    int64_t x0 = std::max<int64_t>({left, area.left, 0}), x1 = std::min<int64_t>({right, area.right, dest->width});
    int64_t y0 = std::max<int64_t>({top, area.top, 0}), y1 = std::min<int64_t>({bottom, area.bottom, dest->height});
    for (int64_t y = y0; y < y1; ++y) {
        int64_t v = (y - top) * 65536 / ystep;
        // A flipped rectangle mirrors v, and u below, about the source's last row or column.
        if (rect[1] > rect[3]) v = source->height - 1 - v;
        for (int64_t x = x0; x < x1; ++x) {
            int64_t u = (x - left) * 65536 / xstep;
            if (rect[0] > rect[2]) u = source->width - 1 - u;
            RefPut(dest, source, blend, s.call, x, y, u, v);
        }
    }
}

// Primitives tint with (c * bright) >> 8 instead of / 255, and a 16-bit colour keeps only its low
// 16 bits.
bool MemImgReferencePrimitivePixel(int colorType, uint32_t* pixel, uint32_t colour) {
    int mode = MemImgState.blendMode;
    int64_t p = MemImgState.blendParam;
    uint32_t bright = MemImgState.drawBright;
    if (colorType != 0 && colorType != 1) return false;
    if (!RefModeDraws(mode, p, kRefDirect)) return false;
    if (mode == 1 && p == 255) mode = 0;
    static const int kWidth32[3] = {8, 8, 8};
    static const int kWidth16[3] = {5, 6, 5};
    static const int kShift32[3] = {0, 8, 16};
    static const int kShift16[3] = {0, 5, 11};
    const int* width = colorType == 1 ? kWidth32 : kWidth16;
    const int* shift = colorType == 1 ? kShift32 : kShift16;
    if (colorType == 0) colour &= 0xFFFF;
    int64_t c[3], d[3], out[3], mx[3];
    for (int ch = 0; ch < 3; ++ch) {
        mx[ch] = (int64_t(1) << width[ch]) - 1;
        c[ch] = (colour >> shift[ch]) & mx[ch];
        // For example, c 255 with bright 128 gives 127.
        if ((bright & 0xFFFFFF) != 0xFFFFFF) c[ch] = (c[ch] * RefTintByte(bright, ch)) >> 8;
        d[ch] = (*pixel >> shift[ch]) & mx[ch];
    }
    uint32_t fourth = *pixel & 0xFF000000u;
    if (mode == 0) {
        // A 32-bit plain draw writes the colour's own top byte.
        if (colorType == 1) {
            *pixel = (colour & 0xFF000000u) | uint32_t(c[2] << 16 | c[1] << 8 | c[0]);
        } else {
            *pixel = uint32_t(c[2] << 11 | c[1] << 5 | c[0]);
        }
        return true;
    }
    bool wide = colorType == 1;
    if (mode == 2 || mode == 3) {
        int64_t v[3];
        // The amount is p * c / 255, the same for both widths.
        for (int ch = 0; ch < 3; ++ch) v[ch] = p * c[ch] / 255;
        int64_t lowMask[3];
        for (int ch = 0; ch < 3; ++ch) lowMask[ch] = mx[ch] & ~int64_t(1);
        if (mode == 2) {
            // The carry scheme of the blits applies here. A 16-bit green overflow gives 62 plus
            // its low bit, not 63.
            int64_t sg = (d[1] & lowMask[1]) + (v[1] & lowMask[1]);
            int64_t sr = (d[2] & lowMask[2]) + (v[2] & lowMask[2]);
            bool blueCarry = d[0] + v[0] > mx[0];
            out[0] = std::min(mx[0], d[0] + v[0]);
            int64_t lowG = ((d[1] | v[1]) & 1) | (blueCarry ? 1 : 0);
            if (sg > mx[1]) out[1] = wide ? 255 : (62 | lowG);
            else out[1] = sg | lowG;
            out[2] = sr > mx[2] ? mx[2] : (sr | ((d[2] | v[2]) & 1) | (sg > mx[1] ? 1 : 0));
            fourth = sr > mx[2] ? 0x01000000u : 0;
        } else {
            // A blue borrow takes one from green, and a green floor takes one from red. 16-bit
            // green then drops its low bit.
            out[0] = d[0] >= v[0] ? d[0] - v[0] : 0;
            int64_t kb = d[0] < v[0] ? 1 : 0;
            bool greenZero = (d[1] | 1) < (v[1] & lowMask[1]);
            out[1] = greenZero ? 0 : (d[1] | 1) - (v[1] & lowMask[1]) - kb;
            if (!wide) out[1] &= ~int64_t(1);
            out[2] = (d[2] | 1) < (v[2] & lowMask[2]) ? 0 : (d[2] | 1) - (v[2] & lowMask[2]) - (greenZero ? 1 : 0);
            fourth = 0;
        }
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            int64_t prod = (d[ch] * c[ch]) >> width[ch];
            switch (mode) {
            // 32-bit uses (d * (256 - p) + c * p) / 256, so d 0, c 255 and p 128 give 127. 16-bit
            // truncates p / 255 of the gap instead.
            case 1: out[ch] = wide ? (d[ch] * (256 - p) + c[ch] * p) / 256 : d[ch] + p * (c[ch] - d[ch]) / 255; break;
            case 4: out[ch] = prod; break;
            case 10:
                out[ch] = wide ? (d[ch] * (256 - p) + (255 - c[ch]) * p) / 256 : d[ch] + p * ((mx[ch] - c[ch]) - d[ch]) / 255;
                break;
            default: out[ch] = wide ? (d[ch] * (256 - p) + prod * p) / 256 : d[ch] + p * (prod - d[ch]) / 255; break;
            }
        }
    }
    // Modes 2 and 3 write their carry byte; other modes keep the destination's top byte.
    if (wide) *pixel = (mode == 2 || mode == 3 ? fourth : (*pixel & 0xFF000000u)) | uint32_t(out[2] << 16 | out[1] << 8 | out[0]);
    else *pixel = uint32_t(out[2] << 11 | out[1] << 5 | out[0]);
    return true;
}

void MemImgReferenceCircle(MEMIMG* dest, int cx, int cy, int radius, uint32_t colour, int fill, int xShift,
                           int yShift) {
    const MEMIMG_PIXELS* s = dest->store;
    // Refuses palette images, alpha images other than 32-bit, and colour types other than 0 and 1.
    if (s->paletteFlag || (s->alphaFlag && s->colorType != 1) || (s->colorType != 0 && s->colorType != 1)) return;
    const MX_RECT& a = MemImgState.drawArea;
    int64_t left = std::max(a.left, 0), top = std::max(a.top, 0);
    int64_t right = std::min(a.right, dest->width), bottom = std::min(a.bottom, dest->height);
    int64_t bpp = s->colorType == 1 ? 4 : 2;
    auto plot = [&](int64_t x, int64_t y) {
        if (x < left || x >= right || y < top || y >= bottom) return;
        uint8_t* at = dest->pixels + y * s->pitch + x * bpp;
        uint32_t v = 0;
        std::memcpy(&v, at, size_t(bpp));
        MemImgReferencePrimitivePixel(s->colorType, &v, colour);
        std::memcpy(at, &v, size_t(bpp));
    };
    // A nonzero shift pulls each point on the positive side of the centre in by one, so the figure
    // is one pixel narrower on that side.
    int64_t sx = xShift != 0 ? 1 : 0, sy = yShift != 0 ? 1 : 0, r = radius;
    // Every point of the walk in octant form: (x, y) with x <= y, before the shifts.
    std::vector<std::pair<int64_t, int64_t>> octant;
    // x == 0 keeps the first point even when y starts below x. For r 3 the walk records (0,3),
    // (1,3) and (2,2), with d going -3, 3, 5, 15.
    for (int64_t x = 0, y = r, d = 3 - 2 * r; x <= y || x == 0; ++x) {
        octant.push_back({x, y});
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
    }
    if (fill == 0) {
        for (auto [x, y] : octant) {
            if (x == 0) {
                // The four axis points; a shift drops the pair on its own centre line.
                if (sy == 0) plot(cx - y, cy), plot(cx + y - sx, cy);
                if (sx == 0) plot(cx, cy + y - sy), plot(cx, cy - y);
                continue;
            }
            // The eight reflections of one walk point around the centre.
            const int64_t pts[8][2] = {{-y, x}, {y, x}, {-y, -x}, {y, -x}, {-x, y}, {x, y}, {-x, -y}, {x, -y}};
            for (auto& p : pts) plot(cx + p[0] - (p[0] > 0 ? sx : 0), cy + p[1] - (p[1] > 0 ? sy : 0));
        }
        return;
    }
    // Filled: each row once, by the widest span that the walk gives it.
    std::vector<std::pair<int64_t, int64_t>> rows;  // (row, half width)
    // Without a vertical shift, the centre row spans the full radius.
    if (sy == 0) rows.push_back({cy, r});
    for (auto [x, y] : octant) {
        if (x == 0) {
            // For radius 0 or 1 the top and bottom rows get a single pixel. For larger radii those
            // rows come from later walk points such as (1, r).
            if (y == r && r <= 1) rows.push_back({cy + r - sy, 0}), rows.push_back({cy - r, 0});
            continue;
        }
        rows.push_back({cy + x - sy, y});
        rows.push_back({cy - x, y});
        rows.push_back({cy + y - sy, x});
        rows.push_back({cy - y, x});
    }
    // Each row takes the widest half width listed for it; rows that are never listed are skipped.
    for (int64_t row = top; row < bottom; ++row) {
        int64_t half = -1;
        for (auto [y, w] : rows)
            if (y == row) half = std::max(half, w);
        if (half < 0) continue;
        // The span runs from cx - half to cx + half, less one on the right when shifted.
        for (int64_t x = cx - half; x <= cx + half - sx; ++x) plot(x, row);
    }
}

}  // namespace MxLib
