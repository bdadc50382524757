#pragma once
// The one-colour pixel rule of every mode and format, shared by the primitives and flat triangles.
#include <cstdint>

#include "mxlib/graphics/soft/memimg_blit_kernel.h"

namespace MxLib {
namespace memimg_primitive {

// The values one draw prepares before its first pixel.
struct PrimitiveRule {
    uint32_t colour;      // after the draw-bright tint
    uint32_t scaled;      // modes 2 and 3: each channel scaled by p / 255
    uint32_t complement;  // mode 10
    uint32_t p;
    const int32_t* diffP;
};

template <bool Is32, int Mode>
inline uint32_t PrimitiveApply(const PrimitiveRule& r, uint32_t d) {
    if constexpr (Mode == 0) {
        return r.colour;
    } else if constexpr (Is32) {
        uint32_t c = r.colour;
        if constexpr (Mode == 1) {
            return (d & 0xFF000000u) | memimg_kernel::Step8Packed(d, c, r.p);
        } else if constexpr (Mode == 2) {
            return memimg_kernel::PackedAdd32(r.scaled, d);
        } else if constexpr (Mode == 3) {
            return memimg_kernel::PackedSub32(r.scaled, d);
        } else {
            uint32_t m = ((d >> 16 & 0xFF) * (c >> 16 & 0xFF) >> 8) << 16 | ((d >> 8 & 0xFF) * (c >> 8 & 0xFF) >> 8) << 8 |
                         ((d & 0xFF) * (c & 0xFF) >> 8);
            if constexpr (Mode == 4) return (d & 0xFF000000u) | m;
            else if constexpr (Mode == 10) return (d & 0xFF000000u) | memimg_kernel::Step8Packed(d, r.complement, r.p);
            else return (d & 0xFF000000u) | memimg_kernel::Step8Packed(d, m, r.p);
        }
    } else {
        if constexpr (Mode == 2) {
            return memimg_kernel::PackedAdd16(r.scaled, d);
        } else if constexpr (Mode == 3) {
            return memimg_kernel::PackedSub16(r.scaled, d);
        } else {
            int32_t dr = int32_t(d >> 11 & 31), dg = int32_t(d >> 5 & 63), db = int32_t(d & 31);
            uint32_t c = Mode == 10 ? r.complement : r.colour;
            int32_t cr = int32_t(c >> 11 & 31), cg = int32_t(c >> 5 & 63), cb = int32_t(c & 31);
            if constexpr (Mode == 4 || Mode == 11) {
                cr = dr * cr >> 5;
                cg = dg * cg >> 6;
                cb = db * cb >> 5;
            }
            if constexpr (Mode == 4) {
                return uint32_t(cr << 11 | cg << 5 | cb);
            } else {
                const int32_t* diff = r.diffP;
                return uint32_t((dr + diff[cr - dr]) << 11 | (dg + diff[cg - dg]) << 5 | (db + diff[cb - db]));
            }
        }
    }
}

// How a draw tints its colour: the primitives by (c * b) >> 8, flat triangles through
// MemImgMulTable, floor(b * c / 255), which leaves a bright byte of 255 neutral.
enum class PrimitiveTint { Shift, Table };

// The rule of one draw: its index in memimg_kernel::kModes, or -1 when nothing is drawn.
int PrimitiveRuleMake(int colorType, uint32_t colour, PrimitiveTint tint, PrimitiveRule* r);

}  // namespace memimg_primitive
}  // namespace MxLib
