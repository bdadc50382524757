/*
 * ContextMake turns the global draw settings (MemImgState) and the source store into a Context and
 * a loop index. A blit then passes a Walk of start pointers, pitches and sizes to
 * kLoops<destination is 32-bit, stretched>[index]. A loop either moves memory directly for a plain
 * copy, runs a whole-row kernel that RowFor supplies, or calls Op32 or Op16 Apply per pixel, where
 * ApplySource does the colour-key and alpha tests and calls Body. The 168-entry tables are built
 * at compile time from index sequences, so LoopIndex and MakeLoop must encode and decode the same
 * order.
 */
#pragma once
// The per-pixel operations of the blits, specialised at compile time for every combination
// of blend mode, source kind, blend image, tint and transparency, and the loops that run them.
// Each blit picks one loop per call from a table; no setting is tested per pixel. Textured
// triangles and the rotated blit apply the unscaled blit's operations (Stretch false) through
// memimg_texel.h: their pixel rules give the same values.
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_rows.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace MxLib::memimg_kernel {

// Direct sources carry the pixel itself, alpha sources a 32-bit word with the alpha beside the
// colour, and palette sources a one-byte index into the store's palette.
enum SourceKind { kDirect = 0, kAlpha = 1, kPalette = 2 };

// The drawable blend modes in table order; ModeIndex maps a mode back to its position here.
inline constexpr int kModes[7] = {0, 1, 2, 3, 4, 10, 11};

// Index of a blend mode in kModes, or -1 for a mode that draws nothing.
inline int ModeIndex(int mode) {
    switch (mode) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 10: return 5;
    case 11: return 6;
    default: return -1;
    }
}

struct Context {
    // The blend parameter, 0 to 255.
    uint32_t p;
    // Row p of MemImgMulTable, indexed by a channel value.
    const int32_t* mulP;
    const int32_t* diffP;  // row p, addressed from its centre
    // Rows picked by the blue, green and red bytes of the draw brightness, indexed by a source
    // channel; white brightness skips them.
    const int32_t* mulB;
    const int32_t* mulG;
    const int32_t* mulR;
    // Maps a blend-image byte to the weight g.
    const uint8_t* blendTable;
    // Compared with the raw pixel for direct sources and with the index for palette sources.
    uint32_t transColor;
    const void* palette;
};

struct Walk {
    // Each pointer is at the first pixel drawn; the pitches are byte steps between rows.
    uint8_t* dest;
    intptr_t destPitch;
    const uint8_t* source;
    intptr_t sourcePitch;
    const uint8_t* blend;
    intptr_t blendPitch;
    // Counted in destination pixels.
    int width;
    int height;
    // Stretched walk only: 16.16 steps, accumulator starts and signed cursor steps.
    int64_t xStep, yStep, xAccStart, yAccStart;
    intptr_t sourceColumnStep, blendColumnStep;
};

using LoopFn = void (*)(const Context&, const Walk&);

// memcpy lets a pixel sit at any address without breaking aliasing rules.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}

// Adds three 8-bit channels, clamping at 255. The low bits of green and red are cleared so that
// each channel's carry lands in a bit of its own, carry - (carry >> 8) spreads each carry into
// 0xFF over the channel below it, and the cleared bits come back as the OR of the inputs. Example:
// blues 0xF0 and 0x20 sum to 0x110, and the carry at bit 8 turns blue into 0xFF.
inline uint32_t PackedAdd32(uint32_t v, uint32_t d) {
    uint32_t sum = (v & 0x00FEFEFFu) + (d & 0x00FEFEFFu);
    uint32_t carry = sum & 0x01010100u;
    return (carry - (carry >> 8)) | sum | ((v | d) & 0x00010100u);
}
// Gives d minus v per channel, clamped at 0. A guard bit set above each channel of d survives only
// where that channel did not borrow, and the surviving guards become 0xFF masks. Example: blue
// 0x10 minus 0x20 leaves 0xF0 with bit 8 cleared, so blue becomes 0.
inline uint32_t PackedSub32(uint32_t v, uint32_t d) {
    uint32_t diff = (d | 0x01010100u) - (v & 0xFEFEFEFFu);
    uint32_t carry = diff & 0x01010100u;
    return (carry - (carry >> 8)) & diff;
}
// The 5-6-5 form of PackedAdd32: the low bits of green (bit 5) and red (bit 11) are cleared,
// carries land in bits 5, 11 and 16, and carry - (carry >> 5) turns them into the masks 0x1F,
// 0x7C0 and 0xF800.
inline uint32_t PackedAdd16(uint32_t v, uint32_t d) {
    uint32_t sum = (v & 0xF7DFu) + (d & 0xF7DFu);
    uint32_t carry = sum & 0x10820u;
    return (sum | (carry - (carry >> 5)) | ((v | d) & 0x0820u)) & 0xFFFFu;
}
// The 5-6-5 form of PackedSub32, with guards at bits 5, 11 and 16.
inline uint32_t PackedSub16(uint32_t v, uint32_t d) {
    uint32_t diff = (d | 0x10820u) - (v & 0xF7DFu);
    uint32_t keep = diff & 0x10820u;
    return ((keep - (keep >> 5)) & diff) & 0xFFFFu;
}

// floor((d * 2^n + (x - d) * w) / 2^n); the true value lies in 0..2^32, so unsigned wrap is exact.
template <int N>
inline uint32_t Step(uint32_t d, uint32_t x, uint32_t w) {
    if constexpr (N == 0) {
        return x;
    } else {
        // Example: N = 8, d = 200, x = 100, w = 128: 51200 plus the wrapped -12800 is 38400, and
        // 38400 >> 8 = 150, halfway between the two.
        return ((d << N) + (x - d) * w) >> N;
    }
}

// Channels B, G, R of a 32-bit word towards x (a word of three channels) with one 8-bit weight,
// two lanes at a time: each lane's d * (256 - w) + x * w stays below 2^16.
inline uint32_t Step8Packed(uint32_t d, uint32_t x, uint32_t w) {
    // The final masks drop the bits each lane's weighted sum shifted into its neighbour's place.
    // Example: w = 0 gives d back unchanged.
    uint32_t rb = ((d & 0xFF00FFu) * (256 - w) + (x & 0xFF00FFu) * w) >> 8;
    uint32_t g = ((d & 0xFF00u) * (256 - w) + (x & 0xFF00u) * w) >> 8;
    return (rb & 0xFF00FFu) | (g & 0xFF00u);
}

// The colour key and alpha tests of one source pixel, then the operation (Op::Body) with or
// without the alpha weight. Alpha 0 under transparency leaves the pixel where the mode says so.
template <typename Op, int Kind, bool Trans, bool AlphaZeroSkips>
inline void ApplySource(const Context& c, uint8_t* dp, const uint8_t* sp, uint32_t blendByte) {
    if constexpr (Kind == kPalette) {
        // For palette sources the key is the index, tested before the entry is read.
        uint32_t index = *sp;
        if constexpr (Trans) {
            if (index == c.transColor) return;
        }
        Op::template Body<false>(c, dp, Op::PaletteEntry(c, index), 255, blendByte);
    } else if constexpr (Kind == kDirect) {
        // For direct sources the key is the whole pixel value.
        uint32_t s = Op::LoadDirect(sp);
        if constexpr (Trans) {
            if (s == c.transColor) return;
        }
        Op::template Body<false>(c, dp, s, 255, blendByte);
    } else {
        uint32_t s, a;
        Op::LoadAlpha(sp, &s, &a);
        if constexpr (Trans) {
            // Under the key setting, a fully opaque pixel is drawn without the alpha weight.
            if (a == 255) {
                Op::template Body<false>(c, dp, s, 255, blendByte);
                return;
            }
            // Only the instantiations that pass AlphaZeroSkips skip alpha 0; the others run the
            // operation with a weight of 0.
            if constexpr (AlphaZeroSkips) {
                if (a == 0) return;
            }
        }
        // Without the key setting, every alpha pixel is weighted by its alpha, 255 included.
        Op::template Body<true>(c, dp, s, a, blendByte);
    }
}

template <int Mode, int Kind, bool Blend, bool White, bool Trans, bool Stretch>
struct Op32 {
    // Modes 1, 10 and 11 are weighted by p as well.
    static constexpr bool kPWeight = Mode == 1 || Mode == 10 || Mode == 11;

    template <bool UseAlpha>
    static inline void Body(const Context& c, uint8_t* dp, uint32_t s, uint32_t a, uint32_t blendByte) {
        // g is the product of the blend-table weight and the alpha, each up to 255, and kG counts
        // its bits; kN adds 8 for p. Example: mode 1 with a blend image and alpha gives kN = 24
        // and w = p * g below 2^24.
        constexpr int kG = (Blend ? 8 : 0) + (UseAlpha ? 8 : 0);
        constexpr int kN = (kPWeight ? 8 : 0) + kG;
        uint32_t g = 1;
        if constexpr (Blend) g *= c.blendTable[blendByte];
        if constexpr (UseAlpha) g *= a;
        uint32_t w = kPWeight ? c.p * g : g;
        // An unweighted white copy stores the source word unchanged, top byte included.
        if constexpr (Mode == 0 && kN == 0 && White) {
            Store32(dp, s);
            return;
        }
        uint32_t d = Load32(dp);
        uint32_t sb = s & 0xFF, sg = (s >> 8) & 0xFF, sr = (s >> 16) & 0xFF;
        // Mode 10 draws the inverted source.
        if constexpr (Mode == 10) {
            sb = 255 - sb;
            sg = 255 - sg;
            sr = 255 - sr;
        }
        if constexpr (!White) {
            sb = uint32_t(c.mulB[sb]);
            sg = uint32_t(c.mulG[sg]);
            sr = uint32_t(c.mulR[sr]);
        }
        uint32_t db = d & 0xFF, dg = (d >> 8) & 0xFF, dr = (d >> 16) & 0xFF;
        uint32_t out;
        // Add and subtract scale the source by p and g, then add to or take from the destination
        // with clamping. Example with alpha only: p = 128, a = 255 and sb = 200 give (200 * 32640)
        // >> 16 = 99.
        if constexpr (Mode == 2 || Mode == 3) {
            uint32_t vb, vg, vr;
            if constexpr (kG == 0) {
                vb = uint32_t(c.mulP[sb]);
                vg = uint32_t(c.mulP[sg]);
                vr = uint32_t(c.mulP[sr]);
            } else {
                uint32_t pg = c.p * g;
                vb = (sb * pg) >> (8 + kG);
                vg = (sg * pg) >> (8 + kG);
                vr = (sr * pg) >> (8 + kG);
            }
            uint32_t v = vr << 16 | vg << 8 | vb;
            // Mode 3 leaves the destination minus the source.
            Store32(dp, Mode == 2 ? PackedAdd32(v, d) : PackedSub32(v, d));
            return;
        } else if constexpr (Mode == 4) {
            // Mode 4 writes source times destination over 256, scaled by g but not by p. Example:
            // (255 * 255) >> 8 = 254.
            out = ((sr * dr * g) >> (8 + kG)) << 16 | ((sg * dg * g) >> (8 + kG)) << 8 | ((sb * db * g) >> (8 + kG));
        } else if constexpr (Mode == 11) {
            // Mode 11 moves the destination toward the product d * s / 256 by the weight w.
            out = Step<kN>(dr, (sr * dr) >> 8, w) << 16 | Step<kN>(dg, (sg * dg) >> 8, w) << 8 |
                  Step<kN>(db, (sb * db) >> 8, w);
        } else if constexpr (kN == 8) {
            // With a single 8-bit weight, the packed step handles the three channels together.
            out = Step8Packed(d, sr << 16 | sg << 8 | sb, w);
        } else {
            out = Step<kN>(dr, sr, w) << 16 | Step<kN>(dg, sg, w) << 8 | Step<kN>(db, sb, w);
        }
        // The destination's top byte is kept.
        Store32(dp, (d & 0xFF000000u) | out);
    }

    // Palette entries are read as 32-bit words.
    static uint32_t PaletteEntry(const Context& c, uint32_t index) { return static_cast<const uint32_t*>(c.palette)[index]; }
    static uint32_t LoadDirect(const uint8_t* sp) { return Load32(sp); }
    // The word keeps its alpha in the top byte, and s keeps it too.
    static void LoadAlpha(const uint8_t* sp, uint32_t* s, uint32_t* a) {
        *s = Load32(sp);
        *a = *s >> 24;
    }
    static inline void Apply(const Context& c, uint8_t* dp, const uint8_t* sp, uint32_t blendByte) {
        // The 32-bit forms skip alpha 0 when stretched or for modes 0 to 3.
        ApplySource<Op32, Kind, Trans, Stretch || Mode <= 3>(c, dp, sp, blendByte);
    }
};

template <int Mode, int Kind, bool Blend, bool White, bool Trans, bool Stretch>
struct Op16 {
    static constexpr bool kPWeight = Mode == 1 || Mode == 10 || Mode == 11;

    template <bool UseAlpha>
    static inline void Body(const Context& c, uint8_t* dp, uint32_t s, uint32_t a, uint32_t blendByte) {
        constexpr int kG = (Blend ? 8 : 0) + (UseAlpha ? 8 : 0);
        constexpr int kN = (kPWeight ? 8 : 0) + kG;
        // Weighting by p alone uses the diffP table instead of a multiply.
        constexpr bool kTableStep = kPWeight && kG == 0;
        uint32_t g = 1;
        if constexpr (Blend) g *= c.blendTable[blendByte];
        if constexpr (UseAlpha) g *= a;
        uint32_t w = kPWeight ? c.p * g : g;
        if constexpr (Mode == 0 && kN == 0 && White) {
            Store16(dp, s);
            return;
        }
        // The raw 5-6-5 channels are kept for the add and subtract alpha path below.
        uint32_t rawR = s >> 11 & 31, rawG = s >> 5 & 63, rawB = s & 31;
        uint32_t sr = rawR, sg = rawG, sb = rawB;
        if constexpr (Mode == 10) {
            sr = 31 - sr;
            sg = 63 - sg;
            sb = 31 - sb;
        }
        if constexpr (!White) {
            sr = uint32_t(c.mulR[sr]);
            sg = uint32_t(c.mulG[sg]);
            sb = uint32_t(c.mulB[sb]);
        }
        // An unweighted tinted copy repacks the tinted channels without reading the destination.
        if constexpr (Mode == 0 && kN == 0) {
            Store16(dp, sr << 11 | sg << 5 | sb);
            return;
        }
        uint32_t d = Load16(dp);
        uint32_t dr = d >> 11, dg = d >> 5 & 63, db = d & 31;
        auto step = [&](uint32_t dv, uint32_t x) -> uint32_t {
            if constexpr (kTableStep) {
                // diffP points at the centre of its row, so a negative difference x - d indexes
                // below it.
                return uint32_t(int32_t(dv) + c.diffP[int32_t(x) - int32_t(dv)]);
            } else {
                return Step<kN>(dv, x, w);
            }
        };
        uint32_t outR, outG, outB;
        if constexpr (Mode == 2 || Mode == 3) {
            uint32_t ur, ug, ub;
            // With alpha alone on tinted drawing, alpha scales the raw channel before the tint
            // lookup; otherwise g scales the tinted channel. In both cases mulP then applies p.
            if constexpr (UseAlpha && !Blend && !White) {
                ur = uint32_t(c.mulR[(rawR * a) >> 8]);
                ug = uint32_t(c.mulG[(rawG * a) >> 8]);
                ub = uint32_t(c.mulB[(rawB * a) >> 8]);
            } else {
                ur = (sr * g) >> kG;
                ug = (sg * g) >> kG;
                ub = (sb * g) >> kG;
            }
            uint32_t v = uint32_t(c.mulP[ur]) << 11 | uint32_t(c.mulP[ug]) << 5 | uint32_t(c.mulP[ub]);
            Store16(dp, Mode == 2 ? PackedAdd16(v, d) : PackedSub16(v, d));
            return;
        } else if constexpr (Mode == 4) {
            // Shifting by 5, 6 and 5 divides by each channel's range. Example: red (31 * 31) >> 5
            // = 30.
            outR = (sr * dr * g) >> (5 + kG);
            outG = (sg * dg * g) >> (6 + kG);
            outB = (sb * db * g) >> (5 + kG);
        } else if constexpr (Mode == 11) {
            outR = step(dr, (sr * dr) >> 5);
            outB = step(db, (sb * db) >> 5);
            // For white drawing with alpha and no blend image, green keeps the product's fraction
            // until the last shift, truncating only its lowest bit, instead of taking (sg * dg) >>
            // 6 first; here w = p * a stays below 2^16.
            if constexpr (!Blend && White && UseAlpha) {
                outG = ((sg * dg >> 1) * w + 32 * dg * (65536 - w)) >> 21;
            } else {
                outG = step(dg, (sg * dg) >> 6);
            }
        } else {
            outR = step(dr, sr);
            outG = step(dg, sg);
            outB = step(db, sb);
        }
        Store16(dp, outR << 11 | outG << 5 | outB);
    }

    // Palette entries are 16-bit.
    static uint32_t PaletteEntry(const Context& c, uint32_t index) { return static_cast<const uint16_t*>(c.palette)[index]; }
    static uint32_t LoadDirect(const uint8_t* sp) { return Load16(sp); }
    static void LoadAlpha(const uint8_t* sp, uint32_t* s, uint32_t* a) {
        // The 32-bit word holds the 5-6-5 pixel in bits 0..15 and the alpha in bits 16..23, which
        // is why alpha sources take 4 bytes.
        uint32_t raw = Load32(sp);
        *s = raw & 0xFFFF;
        *a = raw >> 16 & 0xFF;
    }
    static inline void Apply(const Context& c, uint8_t* dp, const uint8_t* sp, uint32_t blendByte) {
        // The 16-bit forms also skip alpha 0 for mode 10.
        ApplySource<Op16, Kind, Trans, Stretch || Mode <= 3 || Mode == 10>(c, dp, sp, blendByte);
    }
};

template <bool Is32, int Mode, int Kind, bool Blend, bool White, bool Trans, bool Stretch>
using OpFor = std::conditional_t<Is32, Op32<Mode, Kind, Blend, White, Trans, Stretch>,
                                 Op16<Mode, Kind, Blend, White, Trans, Stretch>>;

// Example: a 16-bit direct source steps 2 bytes per pixel, a 16-bit alpha source 4, and any
// palette source 1.
template <bool Is32, int Kind>
inline constexpr int kSourceBytes = Kind == kPalette ? 1 : ((Is32 || Kind == kAlpha) ? 4 : 2);

// The whole-row form of a loop's operation in the form in use, or null for the per-pixel operations.
template <bool Is32, int Mode, int Kind, bool Blend, bool White, bool Trans>
inline memimg_rows::RowFn RowFor(const Context& c) {
    // Row forms exist only for 32-bit destinations without a blend image and with white
    // brightness.
    if constexpr (Is32 && !Blend && White) {
        const memimg_rows::RowKernels& k = memimg_rows::Rows();
        if constexpr (Mode == 0 && Kind == kAlpha) return Trans ? k.alphaCopyOpaque : k.alpha;
        if constexpr (Mode == 1 && Kind == kAlpha) return Trans ? k.opacityAlphaTrans : k.opacityAlpha;
        if constexpr (Mode == 1 && Kind == kDirect) return Trans ? k.opacityKeyed : k.opacity;
        // Add has a row form only at full p without the key; a lower p falls back to the per-pixel
        // operations.
        if constexpr (Mode == 2 && Kind == kDirect && !Trans) return c.p == 255 ? k.add : nullptr;
    }
    return nullptr;
}

template <bool Is32, int Mode, int Kind, bool Blend, bool White, bool Trans>
void UnscaledLoop(const Context& c, const Walk& walk) {
    using Op = OpFor<Is32, Mode, Kind, Blend, White, Trans, false>;
    constexpr int kDestBytes = Is32 ? 4 : 2;
    constexpr int kSrcBytes = kSourceBytes<Is32, Kind>;
    // A keyless white direct copy can move memory as it is.
    constexpr bool kPlainCopy = Mode == 0 && Kind == kDirect && !Blend && White && !Trans;
    uint8_t* dest = walk.dest;
    const uint8_t* source = walk.source;
    const uint8_t* blend = walk.blend;
    size_t rowBytes = size_t(walk.width) * kDestBytes;
    if constexpr (kPlainCopy) {
        // When both pitches equal the row length, the rows are contiguous and one memmove copies
        // them all; memmove allows the two ranges to overlap.
        if (walk.destPitch == intptr_t(rowBytes) && walk.sourcePitch == intptr_t(rowBytes)) {
            std::memmove(dest, source, rowBytes * size_t(walk.height));
            return;
        }
    }
    // The commonest 32-bit blends have whole-row forms.
    if (const memimg_rows::RowFn row = RowFor<Is32, Mode, Kind, Blend, White, Trans>(c)) {
        // Row forms take p and the key with each row.
        for (int y = 0; y < walk.height; ++y, dest += walk.destPitch, source += walk.sourcePitch)
            row(dest, source, walk.width, c.p, c.transColor);
        return;
    }
    for (int y = 0; y < walk.height; ++y) {
        // The plain copy moves whole rows.
        if constexpr (kPlainCopy) {
            std::memmove(dest, source, rowBytes);
        } else {
            for (int x = 0; x < walk.width; ++x) {
                // The blend image has one byte per pixel, read at the same column.
                Op::Apply(c, dest + x * kDestBytes, source + x * kSrcBytes, Blend ? blend[x] : 0);
            }
        }
        dest += walk.destPitch;
        source += walk.sourcePitch;
        if constexpr (Blend) blend += walk.blendPitch;
    }
}

template <bool Is32, int Mode, int Kind, bool Blend, bool White, bool Trans>
void StretchLoop(const Context& c, const Walk& walk) {
    using Op = OpFor<Is32, Mode, Kind, Blend, White, Trans, true>;
    constexpr int kDestBytes = Is32 ? 4 : 2;
    constexpr bool kPlainCopy = Mode == 0 && Kind == kDirect && !Blend && White && !Trans;
    uint8_t* destRow = walk.dest;
    const uint8_t* sourceRow = walk.source;
    const uint8_t* blendRow = walk.blend;
    // Rows and columns step with 16.16 accumulators: each destination pixel takes 65536 off, and
    // while the count is at or below 0 the step is added back and the source moves on. Example: a
    // start and step of 131072 (2.0) show each source pixel twice; a step of 32768 (0.5) from
    // 32768 moves two source pixels per destination pixel.
    int64_t rowAcc = walk.yAccStart;
    // The copy and the whole-row forms take the walk's columns once: the copy gathers each row
    // straight into the destination (a row that shows the same source row as the one above is
    // copied from it), a row form gathers the source row and runs over it.
    const memimg_rows::RowFn row = RowFor<Is32, Mode, Kind, Blend, White, Trans>(c);
    constexpr int kMaxColumns = 2048;
    // Walks wider than 2048 columns fall back to the per-pixel loop.
    if ((kPlainCopy || row != nullptr) && walk.width <= kMaxColumns) {
        int32_t columns[kMaxColumns];
        intptr_t offset = 0;
        int64_t colAcc = walk.xAccStart;
        for (int x = 0; x < walk.width; ++x) {
            // Offsets are stored as pixel indices; source and destination pixels are the same size
            // for the copy and the row forms, and a negative sourceColumnStep walks them
            // backwards.
            columns[x] = int32_t(offset / kDestBytes);
            colAcc -= 65536;
            while (colAcc <= 0) {
                colAcc += walk.xStep;
                offset += walk.sourceColumnStep;
            }
        }
        // Only the 32-bit row forms need the gathered buffer.
        uint32_t gathered[Is32 ? kMaxColumns : 1];
        const uint8_t* shownRow = nullptr;
        for (int y = 0; y < walk.height; ++y) {
            if constexpr (kPlainCopy) {
                // A repeated source row copies the destination row just written.
                if (sourceRow == shownRow) {
                    std::memcpy(destRow, destRow - walk.destPitch, size_t(walk.width) * kDestBytes);
                } else if constexpr (Is32) {
                    const uint32_t* s = reinterpret_cast<const uint32_t*>(sourceRow);
                    uint32_t* d = reinterpret_cast<uint32_t*>(destRow);
                    for (int x = 0; x < walk.width; ++x) d[x] = s[columns[x]];
                } else {
                    const uint16_t* s = reinterpret_cast<const uint16_t*>(sourceRow);
                    uint16_t* d = reinterpret_cast<uint16_t*>(destRow);
                    for (int x = 0; x < walk.width; ++x) d[x] = s[columns[x]];
                }
            } else if constexpr (Is32) {
                // A repeated source row reuses the buffer gathered for the row above.
                if (sourceRow != shownRow) {
                    const uint32_t* s = reinterpret_cast<const uint32_t*>(sourceRow);
                    for (int x = 0; x < walk.width; ++x) gathered[x] = s[columns[x]];
                }
                row(destRow, reinterpret_cast<const uint8_t*>(gathered), walk.width, c.p, c.transColor);
            }
            shownRow = sourceRow;
            destRow += walk.destPitch;
            rowAcc -= 65536;
            while (rowAcc <= 0) {
                rowAcc += walk.yStep;
                sourceRow += walk.sourcePitch;
            }
        }
        return;
    }
    for (int y = 0; y < walk.height; ++y) {
        const uint8_t* s = sourceRow;
        const uint8_t* b = blendRow;
        uint8_t* d = destRow;
        // Each row restarts the column accumulator, and through s and b the source and blend
        // columns.
        int64_t colAcc = walk.xAccStart;
        for (int x = 0; x < walk.width; ++x) {
            Op::Apply(c, d, s, Blend ? *b : 0);
            d += kDestBytes;
            colAcc -= 65536;
            // The blend image steps with the source, by its own column and row steps.
            while (colAcc <= 0) {
                colAcc += walk.xStep;
                s += walk.sourceColumnStep;
                if constexpr (Blend) b += walk.blendColumnStep;
            }
        }
        destRow += walk.destPitch;
        rowAcc -= 65536;
        while (rowAcc <= 0) {
            rowAcc += walk.yStep;
            sourceRow += walk.sourcePitch;
            if constexpr (Blend) blendRow += walk.blendPitch;
        }
    }
}

// Loop tables: index = ((mode index * 3 + kind) * 2 + blend) * 4 + white * 2 + trans.
inline constexpr size_t kLoopCount = 7 * 3 * 2 * 2 * 2;

// Example: mode 2 (index 2), alpha kind 1, no blend image, white and no key give ((2 * 3 + 1) * 2
// + 0) * 4 + 2 + 0 = 58.
inline size_t LoopIndex(int modeIndex, int kind, bool blend, bool white, bool trans) {
    return ((size_t(modeIndex) * 3 + size_t(kind)) * 2 + (blend ? 1 : 0)) * 4 + (white ? 2 : 0) + (trans ? 1 : 0);
}

template <bool Is32, bool Stretch, size_t I>
constexpr LoopFn MakeLoop() {
    constexpr int kMode = kModes[I / 24];
    constexpr int kKind = int(I / 8 % 3);
    constexpr bool kBlend = I / 4 % 2 != 0, kWhite = I / 2 % 2 != 0, kTrans = I % 2 != 0;
    if constexpr (Stretch) {
        return &StretchLoop<Is32, kMode, kKind, kBlend, kWhite, kTrans>;
    } else {
        return &UnscaledLoop<Is32, kMode, kKind, kBlend, kWhite, kTrans>;
    }
}

template <bool Is32, bool Stretch, size_t... I>
constexpr std::array<LoopFn, kLoopCount> MakeLoopTable(std::index_sequence<I...>) {
    // Each index gets its own instantiation at compile time.
    return {MakeLoop<Is32, Stretch, I>()...};
}

template <bool Is32, bool Stretch>
inline constexpr std::array<LoopFn, kLoopCount> kLoops =
    MakeLoopTable<Is32, Stretch>(std::make_index_sequence<kLoopCount>());

// The settings of one call, or false when the call draws nothing.
inline bool ContextMake(Context* c, const MEMIMG_PIXELS* source, int transparent, bool blend, size_t* loopIndex) {
    // The mode and p come from the global draw settings, read once per call.
    int mode = MemImgState.blendMode;
    int p = MemImgState.blendParam;
    // A palette wins over an alpha flag.
    int kind = source->paletteFlag ? kPalette : (source->alphaFlag ? kAlpha : kDirect);
    // Mode 1 at full p is treated as mode 0.
    if (mode == 1 && p == 255) mode = 0;
    // At p 0, modes 1 and 2 draw nothing, and so does mode 3 unless the source has a palette.
    if ((mode == 1 || mode == 2) && p == 0) return false;
    if (mode == 3 && p == 0 && kind != kPalette) return false;
    int modeIndex = ModeIndex(mode);
    if (modeIndex < 0) return false;
    uint32_t bright = MemImgState.drawBright;
    // White means the low 24 bits of the brightness are all set; the top byte is ignored.
    bool white = (bright & 0xFFFFFFu) == 0xFFFFFFu;
    // The key applies only when the call asks for it and the source store enables it.
    bool trans = transparent != 0 && source->transparentFlag != 0;
    c->p = uint32_t(p) & 0xFF;
    c->mulP = MemImgMulTable[c->p];
    // Adding 256 points at the centre of the row, for the signed differences Op16 looks up.
    c->diffP = MemImgDiffTable[c->p] + 256;
    // Blue from byte 0, green from byte 1, red from byte 2.
    c->mulB = MemImgMulTable[bright & 0xFF];
    c->mulG = MemImgMulTable[bright >> 8 & 0xFF];
    c->mulR = MemImgMulTable[bright >> 16 & 0xFF];
    c->blendTable = MemImgState.blendGraphTable;
    c->transColor = source->transparentColor;
    c->palette = source->palette;
    *loopIndex = LoopIndex(modeIndex, kind, blend, white, trans);
    return true;
}

// The draw area, kept inside the destination so that a stale area cannot overrun it.
inline MX_RECT DrawAreaInside(const MEMIMG* dest) {
    MX_RECT area = MemImgState.drawArea;
    MX_RECT bound = {0, 0, dest->width, dest->height};
    RectClip(&area, &bound);
    return area;
}

// Source and destination pair the blits can draw, and a blend image that covers the source.
inline bool PairDrawable(const MEMIMG* dest, const MEMIMG* source, const MEMIMG* blend) {
    const MEMIMG_PIXELS* ds = dest->store;
    const MEMIMG_PIXELS* ss = source->store;
    // Source and destination must share a colour type, and the destination must have neither a
    // palette nor alpha.
    if (ds->colorType != ss->colorType || ds->paletteFlag || ds->alphaFlag) return false;
    if (blend != nullptr && (blend->width < source->width || blend->height < source->height)) return false;
    return true;
}

}  // namespace MxLib::memimg_kernel
