// The loops for common format pairs that the conversion blit tries before its general path.
// Unlike the general path they widen by shifting (5 bits 31 -> 248) and fill unused bits by
// the rule of each pair. Each pair is described by a small rule; the row loops run it with
// everything decided before the first pixel (and through a 256-entry table for palettes).
#include <cstring>

#include "mxlib/image/convert_blit.h"

namespace MxLib {

namespace {

// A packed pixel layout for matching a COLOR_FORMAT: total bits and the red, green, blue and alpha
// masks, with an alpha mask of 0 meaning the layout has no alpha.
struct LpLayout {
    uint8_t bits;
    uint32_t r, g, b, a;
};

constexpr LpLayout kLpArgb8{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
constexpr LpLayout kLpXrgb8{32, 0xFF0000, 0xFF00, 0xFF, 0};
constexpr LpLayout kLpAbgr8{32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
constexpr LpLayout kLpXbgr8{32, 0xFF, 0xFF00, 0xFF0000, 0};
constexpr LpLayout kLpRgb24{24, 0xFF0000, 0xFF00, 0xFF, 0};
constexpr LpLayout kLpBgr24{24, 0xFF, 0xFF00, 0xFF0000, 0};
constexpr LpLayout kLpR5g6b5{16, 0xF800, 0x7E0, 0x1F, 0};
constexpr LpLayout kLpX1r5g5b5{16, 0x7C00, 0x3E0, 0x1F, 0};
constexpr LpLayout kLpA1r5g5b5{16, 0x7C00, 0x3E0, 0x1F, 0x8000};
constexpr LpLayout kLpR5g5b5x1{16, 0xF800, 0x7C0, 0x3E, 0};
constexpr LpLayout kLpR5g5b5a1{16, 0xF800, 0x7C0, 0x3E, 1};
constexpr LpLayout kLpA4r4g4b4{16, 0xF00, 0xF0, 0xF, 0xF000};

// Matches only mask formats (channelCount 0) on bit count and colour masks; alpha is not compared,
// so an ARGB8 format also passes LpColour(f, kLpXrgb8).
bool LpColour(const COLOR_FORMAT& f, const LpLayout& l) {
    return f.channelCount == 0 && f.colorBits == l.bits && f.redMask == l.r && f.greenMask == l.g &&
           f.blueMask == l.b;
}
// Exact match: colour as in LpColour and the alpha mask equal too, so an X layout here requires a
// format with no alpha mask.
bool LpIs(const COLOR_FORMAT& f, const LpLayout& l) {
    return LpColour(f, l) && f.alphaMask == l.a;
}

// Spare says what goes into destination bits that no channel mask covers. Compare says where the
// transparent key is tested: the source pixel's colour bits, the converted destination colour
// bits, or the whole packed palette entry.
enum class LpSpare { Zero, Ones };
enum class LpCompare { None, Source, Dest, Entry };

// Defaults give a plain conversion: spare bits zero, destination alpha opaque, no repeated green
// bit, no key test.
struct LpRule {
    LpSpare spare = LpSpare::Zero;
    bool alphaFromSource = false;
    bool greenRepeat = false;
    LpCompare compare = LpCompare::None;
};

// Index of the lowest set bit, 32 for a zero mask; 0x7E0 gives 5.
int LpLow(uint32_t m) {
    int s = 0;
    while (s < 32 && !(m & (1u << s))) ++s;
    return s;
}
// Width of the run of set bits starting at the lowest one, 0 for a zero mask; 0x7E0 gives 6. Only
// that first run counts if a mask has gaps.
int LpRun(uint32_t m) {
    const int s = LpLow(m);
    int w = 0;
    while (s + w < 32 && (m & (1u << (s + w)))) ++w;
    return w;
}

// Everything a pair's per-pixel step needs, decided once per call.
struct LpPlan {
    // Per channel (red, green, blue, alpha): source mask, source shift and width, destination
    // shift and width.
    uint32_t sm[4];
    int ss[4], sw[4], ds[4], dw[4];
    // dstSpare holds destination bits outside every mask, dstFull the destination alpha mask (the
    // opaque value), and dstRgb and srcRgb the colour bits for key tests.
    uint32_t dstSpare, dstFull, dstRgb, srcRgb;
    uint32_t key;
    LpRule rule;
};

// Scales each 8-bit component of a 0xRRGGBB colour to the mask's width and places it at the mask's
// position. For R5G6B5 and 0xFF00FF: red 0xFF >> 3 = 31, shifted by 11 gives 0xF800; green 0; blue
// 31; the key is 0xF81F.
uint32_t LpPackKey(uint32_t transColor, uint32_t rm, uint32_t gm, uint32_t bm) {
    const uint32_t comps[3] = {transColor >> 16 & 0xFF, transColor >> 8 & 0xFF, transColor & 0xFF};
    const uint32_t masks[3] = {rm, gm, bm};
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c) {
        const int w = LpRun(masks[c]);
        const uint32_t x = w <= 8 ? comps[c] >> (8 - w) : comps[c] << (w - 8);
        v |= x << LpLow(masks[c]);
    }
    return v;
}

LpPlan LpPlanMake(const COLOR_FORMAT& s, const uint32_t srcAlphaMask, const COLOR_FORMAT& d, const LpRule& rule,
                  uint32_t transColor) {
    LpPlan p{};
    const uint32_t sm[4] = {s.redMask, s.greenMask, s.blueMask, srcAlphaMask};
    const uint32_t dm[4] = {d.redMask, d.greenMask, d.blueMask, d.alphaMask};
    for (int c = 0; c < 4; ++c) {
        p.sm[c] = sm[c];
        // The & 31 turns the 32 that LpLow returns for an absent channel into a shift of 0, and
        // that channel's width is 0.
        p.ss[c] = LpLow(sm[c]) & 31;
        p.sw[c] = LpRun(sm[c]);
        p.ds[c] = LpLow(dm[c]) & 31;
        p.dw[c] = LpRun(dm[c]);
    }
    // The guard avoids the undefined 1u << 32. For 16 bits this is 0xFFFF, so X1R5G5B5 gets
    // dstSpare 0x8000.
    const uint32_t all = d.colorBits >= 32 ? 0xFFFFFFFFu : (1u << d.colorBits) - 1u;
    p.dstSpare = all & ~(dm[0] | dm[1] | dm[2] | dm[3]);
    p.dstFull = dm[3];
    p.dstRgb = dm[0] | dm[1] | dm[2];
    p.srcRgb = sm[0] | sm[1] | sm[2];
    p.rule = rule;
    // With no compare the key stays 0 from the zeroed plan and is never read.
    if (rule.compare == LpCompare::Source) p.key = LpPackKey(transColor, sm[0], sm[1], sm[2]);
    if (rule.compare == LpCompare::Dest) p.key = LpPackKey(transColor, dm[0], dm[1], dm[2]);
    if (rule.compare == LpCompare::Entry) p.key = transColor;
    return p;
}

// Each colour channel is extracted, then widened by a left shift or narrowed by a right shift:
// 5-bit 31 becomes 8-bit 248, and 8-bit 255 becomes 5-bit 31. With greenRepeat the new low bit
// copies the old one, so X1R5G5B5 green 31 becomes 63 rather than 62; the one pair that sets it
// widens by exactly one bit.
inline uint32_t LpPixel(const LpPlan& p, uint32_t v) {
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        uint32_t x = (v & p.sm[c]) >> p.ss[c];
        if (p.dw[c] >= p.sw[c]) {
            const int k = p.dw[c] - p.sw[c];
            x = (c == 1 && p.rule.greenRepeat) ? (x << k) | (x & 1) : x << k;
        } else {
            x >>= p.sw[c] - p.dw[c];
        }
        out |= x << p.ds[c];
    }
    // Alpha is written only when the destination has an alpha mask. It starts opaque, and a key
    // match turns it to 0.
    if (p.dstFull) {
        uint32_t alpha = p.dstFull;
        if (p.rule.compare == LpCompare::Source) {
            if ((v & p.srcRgb) == p.key) alpha = 0;
        } else if (p.rule.compare == LpCompare::Dest) {
            if ((out & p.dstRgb) == p.key) alpha = 0;
        } else if (p.rule.compare == LpCompare::Entry) {
            // For palettes v is the packed entry with its alpha byte, so the match needs that byte
            // to agree with transColor's top byte.
            if (v == p.key) alpha = 0;
        } else if (p.rule.alphaFromSource && p.sm[3]) {
            uint32_t a = (v & p.sm[3]) >> p.ss[3];
            // A 1-bit source alpha becomes all ones or zero at the destination width, so A1R5G5B5
            // to ABGR8 gives 0xFF000000 for a set bit.
            if (p.sw[3] == 1)
                a = a ? (1u << p.dw[3]) - 1u : 0;
            else
                a = p.dw[3] >= p.sw[3] ? a << (p.dw[3] - p.sw[3]) : a >> (p.sw[3] - p.dw[3]);
            alpha = a << p.ds[3];
        }
        out |= alpha;
    }
    // Ones fills the unused bits, such as the X byte of XRGB8, which then reads 0xFF.
    if (p.rule.spare == LpSpare::Ones) out |= p.dstSpare;
    return out;
}

// Two and three bytes are assembled low byte first and one byte is returned as is. Four bytes go
// through memcpy, so the pointer needs no alignment.
template <int Bytes>
inline uint32_t LpLoad(const uint8_t* s) {
    if constexpr (Bytes == 4) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        return v;
    } else if constexpr (Bytes == 2) {
        return uint32_t(s[0]) | uint32_t(s[1]) << 8;
    } else if constexpr (Bytes == 3) {
        return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
    } else {
        return s[0];
    }
}

template <int Bytes>
inline void LpStore(uint8_t* d, uint32_t v) {
    if constexpr (Bytes == 4) {
        std::memcpy(d, &v, 4);
    } else {
        d[0] = uint8_t(v);
        if constexpr (Bytes >= 2) d[1] = uint8_t(v >> 8);
        if constexpr (Bytes >= 3) d[2] = uint8_t(v >> 16);
    }
}

// Both pointers sit at the rectangle's top-left pixel in their image; width and height are in
// pixels.
struct LpArea {
    uint8_t* dst;
    int destPitch;
    const uint8_t* src;
    int srcPitch;
    int width;
    int height;
};

template <int SB, int DB, class F>
void LpRunRows(const LpArea& a, F f) {
    // Row offsets are computed in intptr_t so that y * pitch cannot overflow int for tall images.
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* s = a.src + intptr_t(y) * a.srcPitch;
        uint8_t* d = a.dst + intptr_t(y) * a.destPitch;
        for (int x = 0; x < a.width; ++x) LpStore<DB>(d + x * DB, f(LpLoad<SB>(s + x * SB)));
    }
}

// Picks the destination width at compile time; any byte count other than 2 or 3 runs as 4.
template <int SB>
void LpPackedTo(const LpArea& a, int destBytes, const LpPlan& plan) {
    auto f = [&plan](uint32_t v) { return LpPixel(plan, v); };
    switch (destBytes) {
    case 2: LpRunRows<SB, 2>(a, f); break;
    case 3: LpRunRows<SB, 3>(a, f); break;
    default: LpRunRows<SB, 4>(a, f); break;
    }
}

// Same dispatch for the source width; one-byte sources never come here, since they go through
// LpIndexed.
void LpPacked(const LpArea& a, int srcBytes, int destBytes, const LpPlan& plan) {
    switch (srcBytes) {
    case 2: LpPackedTo<2>(a, destBytes, plan); break;
    case 3: LpPackedTo<3>(a, destBytes, plan); break;
    default: LpPackedTo<4>(a, destBytes, plan); break;
    }
}

// Converts each of the 256 palette entries once, so every source byte then costs one table lookup;
// the palette must hold 256 entries.
void LpIndexed(const LpArea& a, const COLOR_FORMAT& s, int destBytes, const LpPlan& plan) {
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        const COLOR_PALETTE_ENTRY& e = s.palette[i];
        // The entry is packed as 0xAARRGGBB, and the plan's source masks are applied to this
        // packed value.
        const uint32_t v = uint32_t(e.blue) | uint32_t(e.green) << 8 | uint32_t(e.red) << 16 | uint32_t(e.alpha) << 24;
        table[i] = LpPixel(plan, v);
    }
    auto f = [&table](uint32_t v) { return table[v]; };
    switch (destBytes) {
    case 2: LpRunRows<1, 2>(a, f); break;
    case 3: LpRunRows<1, 3>(a, f); break;
    default: LpRunRows<1, 4>(a, f); break;
    }
}

bool LpChannel8(const COLOR_FORMAT& f, int count) {
    return f.channelCount == count && f.channelBits == 8 && f.floatFlag == 0;
}

// The one- and two-channel byte formats: bytes copied or repeated.
bool LpChannelLoops(const LpArea& a, const COLOR_FORMAT& s, const COLOR_FORMAT& d) {
    const bool dst32 = LpColour(d, kLpXrgb8) || LpColour(d, kLpXbgr8);
    if (LpChannel8(s, 1)) {
        if (LpChannel8(d, 1)) {
            LpRunRows<1, 1>(a, [](uint32_t v) { return v; });
        } else if (LpChannel8(d, 2)) {
            LpRunRows<1, 2>(a, [](uint32_t v) { return v * 0x101u; });
        } else if (dst32) {
            LpRunRows<1, 4>(a, [](uint32_t v) { return v * 0x01010101u; });
        } else {
            return false;
        }
        return true;
    }
    if (LpChannel8(s, 2)) {
        if (LpChannel8(d, 2)) {
            LpRunRows<2, 2>(a, [](uint32_t v) { return v; });
        } else if (dst32) {
            LpRunRows<2, 4>(a, [](uint32_t v) { return v | v << 16; });
        } else {
            return false;
        }
        return true;
    }
    return false;
}

// The rule of a pair without the transparent-colour test; false when the pair has no loop.
bool LpRuleFind(const COLOR_FORMAT& s, const COLOR_FORMAT& d, bool alphaFromSrc, LpRule* rule) {
    LpRule r;
    // An 8-bit mask format is read through its palette; to ARGB8 or ABGR8 the entry's alpha is
    // carried over.
    if (s.channelCount == 0 && s.colorBits == 8) {
        if (LpIs(d, kLpR5g6b5) || LpIs(d, kLpX1r5g5b5)) {
        } else if (LpIs(d, kLpAbgr8) || LpIs(d, kLpArgb8)) {
            r.alphaFromSource = true;
        } else if (LpIs(d, kLpXrgb8)) {
            r.spare = LpSpare::Ones;
        } else {
            return false;
        }
    } else if (LpIs(s, kLpBgr24)) {
        if (LpIs(d, kLpX1r5g5b5) || LpIs(d, kLpA1r5g5b5) || LpColour(d, kLpXrgb8) || LpColour(d, kLpXbgr8))
            r.spare = LpSpare::Ones;
        else if (!LpIs(d, kLpR5g6b5))
            return false;
    } else if (LpIs(s, kLpRgb24)) {
        if (LpColour(d, kLpXrgb8) || LpColour(d, kLpXbgr8))
            r.spare = LpSpare::Ones;
        else if (!LpIs(d, kLpR5g6b5) && !LpIs(d, kLpX1r5g5b5))
            return false;
    } else if (LpIs(s, kLpArgb8)) {
        if (!LpIs(d, kLpAbgr8)) return false;  // ARGB8 -> XRGB8 is a plain word copy, see below
        r.alphaFromSource = true;
    } else if (LpIs(s, kLpA1r5g5b5)) {
        if (!LpIs(d, kLpAbgr8)) return false;
        r.alphaFromSource = true;
    } else if (s.channelCount == 0 && s.colorBits == 16 && s.alphaMask == 0 && !alphaFromSrc) {
        if (LpIs(s, kLpX1r5g5b5)) {
            // An empty branch accepts the pair with the default rule, so the destination alpha
            // comes out opaque.
            if (LpIs(d, kLpA1r5g5b5) || LpIs(d, kLpA4r4g4b4) || LpIs(d, kLpArgb8) || LpIs(d, kLpAbgr8)) {
            } else if (LpIs(d, kLpR5g6b5)) {
                r.greenRepeat = true;
            } else {
                return false;
            }
        } else if (LpIs(s, kLpR5g6b5)) {
            if (!LpIs(d, kLpRgb24) && !LpIs(d, kLpAbgr8) && !LpIs(d, kLpXrgb8) && !LpIs(d, kLpA1r5g5b5) &&
                !LpIs(d, kLpX1r5g5b5))
                return false;
        } else if (LpIs(s, kLpR5g5b5x1)) {
            if (LpIs(d, kLpX1r5g5b5) || LpIs(d, kLpA1r5g5b5))
                r.spare = LpSpare::Ones;
            else if (!LpIs(d, kLpR5g6b5) && !LpIs(d, kLpA4r4g4b4) && !LpIs(d, kLpAbgr8) && !LpIs(d, kLpArgb8))
                return false;
        } else {
            return false;
        }
    } else if (s.channelCount == 0 && s.colorBits == 32 && s.alphaMask == 0 && !alphaFromSrc) {
        if (LpIs(s, kLpXbgr8)) {
            if (LpColour(d, kLpXrgb8) && (d.alphaMask == 0 || d.alphaMask == 0xFF000000u))
                r.spare = LpSpare::Ones;
            else if (!LpIs(d, kLpR5g6b5) && !LpIs(d, kLpX1r5g5b5))
                return false;
        } else if (LpIs(s, kLpXrgb8)) {
            if (!LpIs(d, kLpR5g6b5) && !LpIs(d, kLpX1r5g5b5) && !LpIs(d, kLpAbgr8)) return false;
        } else {
            return false;
        }
    } else {
        return false;
    }
    *rule = r;
    return true;
}

// The rule of a pair with the transparent-colour test; false when the pair has no loop.
bool LpTransRuleFind(const COLOR_FORMAT& s, const COLOR_FORMAT& d, LpRule* rule) {
    LpRule r;
    // Every destination accepted here has an alpha mask, because the key test can only act by
    // clearing alpha.
    const bool toArgbOrAbgr = LpIs(d, kLpArgb8) || LpIs(d, kLpAbgr8);
    if (s.channelCount == 0 && s.colorBits == 8) {
        if (!LpIs(d, kLpA1r5g5b5) && !toArgbOrAbgr) return false;
        r.compare = LpCompare::Entry;
    } else if (LpIs(s, kLpRgb24) || LpIs(s, kLpBgr24)) {
        if (!LpIs(d, kLpA1r5g5b5) && !toArgbOrAbgr) return false;
        r.compare = LpCompare::Source;
    } else if (LpIs(s, kLpR5g6b5)) {
        // Dest compares after conversion, so R5G6B5 pixels that differ only in green's lowest bit
        // both match one key.
        if (LpIs(d, kLpR5g5b5a1) || LpIs(d, kLpA1r5g5b5))
            r.compare = LpCompare::Dest;
        else if (toArgbOrAbgr)
            r.compare = LpCompare::Source;
        else
            return false;
    } else if (LpIs(s, kLpX1r5g5b5)) {
        if (!LpIs(d, kLpR5g5b5a1) && !LpIs(d, kLpA1r5g5b5) && !toArgbOrAbgr) return false;
        r.compare = LpCompare::Source;
    } else if (LpIs(s, kLpXrgb8)) {
        if (!LpIs(d, kLpAbgr8)) return false;
        r.compare = LpCompare::Source;
    } else {
        return false;
    }
    *rule = r;
    return true;
}

}  // namespace

int ConvertBlitPairLoop(void* destPixels, int destPitch, const COLOR_FORMAT* destFormat, const void* srcPixels,
                        int srcPitch, const COLOR_FORMAT* srcFormat, int destX, int destY, const IMAGE_RECT* srcRect,
                        int transAlphaTest, uint32_t transColor) {
    const COLOR_FORMAT& s = *srcFormat;
    const COLOR_FORMAT& d = *destFormat;
    LpArea a;
    // An empty or inverted rectangle returns 0 without writing. The rectangle and destination
    // position are not clipped, so the caller must keep both inside the images.
    a.width = srcRect->right - srcRect->left;
    a.height = srcRect->bottom - srcRect->top;
    if (a.width <= 0 || a.height <= 0) return 0;
    a.src = static_cast<const uint8_t*>(srcPixels) + intptr_t(srcRect->top) * srcPitch +
            intptr_t(srcRect->left) * s.bytesPerPixel;
    a.srcPitch = srcPitch;
    a.dst = static_cast<uint8_t*>(destPixels) + intptr_t(destY) * destPitch + intptr_t(destX) * d.bytesPerPixel;
    a.destPitch = destPitch;
    // Only gates the 16- and 32-bit branches of LpRuleFind.
    const bool alphaFromSrc = d.alphaWidth != 0 && s.alphaWidth != 0;

    LpRule rule;
    // With the key test on, the channel loops and the word copy are skipped, and only the
    // transparent-colour rules apply.
    if (transAlphaTest) {
        if (!LpTransRuleFind(s, d, &rule)) return 0;
    } else {
        if (LpChannelLoops(a, s, d)) return 1;
        // A straight word copy: the source alpha byte ends up in the X byte.
        if (LpIs(s, kLpArgb8) && LpIs(d, kLpXrgb8)) {
            LpRunRows<4, 4>(a, [](uint32_t v) { return v; });
            return 1;
        }
        if (!LpRuleFind(s, d, alphaFromSrc, &rule)) return 0;
    }
    const bool indexed = s.channelCount == 0 && s.colorBits == 8;
    // A palette's entries use the entry layout; their alpha counts only when the format has one.
    const LpPlan plan = LpPlanMake(s, s.alphaMask, d, rule, transColor);
    if (indexed)
        LpIndexed(a, s, d.bytesPerPixel, plan);
    else
        LpPacked(a, s.bytesPerPixel, d.bytesPerPixel, plan);
    // 1 tells the caller the pair was handled and the general path is not needed.
    return 1;
}

}  // namespace MxLib
