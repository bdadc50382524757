// The shader-constant manager.
#include "mxlib/graphics/d3d9/d3d9_constants.h"

#include <cstring>

#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

// The single manager. Its owner table reads as "no owner" only after
// D3D9Gfx_ShaderConstantManagerInit has run.
D3D9ShaderConstantManager g_manager{};

// Register count and bytes per register for each constant kind, indexed alike.
constexpr int kRegisterCounts[kD3D9ConstKindCount] = {256, 16, 16, 224, 16, 16};
constexpr int kRegisterBytes[kD3D9ConstKindCount] = {16, 16, 4, 16, 16, 4};

// Example: first 250 with count 8 for a kind of 256 registers gives 258 > 256, which fails. Upload
// passes set 0, which always passes the set check.
bool RangeValid(int kind, int set, int first, int count) {
    return kind >= 0 && kind < kD3D9ConstKindCount && set >= 0 && set < kD3D9ConstSetCount && first >= 0 &&
           count >= 0 && first + count <= kRegisterCounts[kind];
}

void DeviceSend(int kind, int first, const void* data, int count) {
    const UINT f = UINT(first), n = UINT(count);
    switch (kind) {
        case kD3D9ConstVertexFloat: D3D9Api_SetVertexShaderConstantF(f, static_cast<const float*>(data), n); break;
        case kD3D9ConstVertexInt: D3D9Api_SetVertexShaderConstantI(f, static_cast<const int*>(data), n); break;
        case kD3D9ConstVertexBool: D3D9Api_SetVertexShaderConstantB(f, static_cast<const BOOL*>(data), n); break;
        case kD3D9ConstPixelFloat: D3D9Api_SetPixelShaderConstantF(f, static_cast<const float*>(data), n); break;
        case kD3D9ConstPixelInt: D3D9Api_SetPixelShaderConstantI(f, static_cast<const int*>(data), n); break;
        default: D3D9Api_SetPixelShaderConstantB(f, static_cast<const BOOL*>(data), n); break;
    }
}

// The value each register of the range has from its owner; a register without one keeps what
// the device last got, so that sending a mixed range never clears it.
void Merge(const D3D9ShaderConstantManager& m, int kind, int first, int count, uint8_t* out) {
    const int bytes = kRegisterBytes[kind];
    for (int r = first; r < first + count; ++r) {
        const uint8_t owner = m.owner[kind][r];
        // Example: register 5 owned by set 2 copies from set 2's values; an unowned register
        // copies the device copy.
        const uint8_t* from = owner != kD3D9ConstNoOwner ? m.areas[kind][owner].values : m.device[kind].values;
        std::memcpy(out + (r - first) * bytes, from + r * bytes, size_t(bytes));
    }
}

}  // namespace

D3D9ShaderConstantManager& D3D9ShaderConstantManagerGet() {
    return g_manager;
}

int D3D9Gfx_ShaderConstantManagerInit(D3D9ShaderConstantManager* m) {
    std::memset(m, 0, sizeof(*m));
    // Zeroing alone would mark set 0 as the owner of every register.
    std::memset(m->owner, kD3D9ConstNoOwner, sizeof(m->owner));
    for (int k = 0; k < kD3D9ConstKindCount; ++k) {
        for (int s = 0; s < kD3D9ConstSetCount; ++s) {
            m->areas[k][s].registerCount = kRegisterCounts[k];
            m->areas[k][s].bytesPerRegister = kRegisterBytes[k];
        }
        m->device[k].registerCount = kRegisterCounts[k];
        m->device[k].bytesPerRegister = kRegisterBytes[k];
    }
    return 0;
}

// Ranges are sorted and half-open [s, e). Marking merges the new range with any range it overlaps
// or touches; unmarking cuts the range out. Example: marking [4,6) in {[0,4),[10,12)} gives
// {[0,6),[10,12)}, and unmarking [3,5) from {[0,10)} gives {[0,3),[5,10)}.
int D3D9Gfx_ShaderConstantUseAreaMark(D3D9ShaderConstantArea* area, int mark, int first, int count) {
    if (count <= 0) return 0;
    int start = first, end = first + count;
    uint16_t out[kD3D9ConstRegisterMax + 1][2];
    int n = 0;
    bool placed = false;
    for (int i = 0; i < area->rangeCount; ++i) {
        const int s = area->ranges[i][0], e = area->ranges[i][1];
        if (mark) {
            if (e < start) {
                out[n][0] = uint16_t(s), out[n][1] = uint16_t(e), ++n;
            } else if (s > end) {
                if (!placed) out[n][0] = uint16_t(start), out[n][1] = uint16_t(end), ++n, placed = true;
                out[n][0] = uint16_t(s), out[n][1] = uint16_t(e), ++n;
            } else {  // overlaps or touches: merged into the new range
                start = s < start ? s : start;
                end = e > end ? e : end;
            }
        } else {
            if (s < start) out[n][0] = uint16_t(s), out[n][1] = uint16_t(e < start ? e : start), ++n;
            if (e > end) out[n][0] = uint16_t(s > end ? s : end), out[n][1] = uint16_t(e), ++n;
        }
        // On overflow the area is left unchanged, because the result is copied back only at the
        // end.
        if (n > kD3D9ConstRegisterMax) return -1;
    }
    if (mark && !placed) out[n][0] = uint16_t(start), out[n][1] = uint16_t(end), ++n;
    if (n > kD3D9ConstRegisterMax) return -1;
    std::memcpy(area->ranges, out, sizeof(out[0]) * size_t(n));
    area->rangeCount = n;
    return 0;
}

// A null values pointer sends the merged owner values. The device copy is updated even when
// shaders are unusable, so a later Merge can read it.
int D3D9Gfx_ShaderConstantUpload(D3D9ShaderConstantManager* m, int kind, int first, const void* values, int count) {
    if (!D3D9Api_DeviceExists()) return -1;
    if (!RangeValid(kind, 0, first, count)) return -1;
    const int bytes = kRegisterBytes[kind];
    uint8_t merged[kD3D9ConstRegisterMax * 16];
    if (!values) {
        Merge(*m, kind, first, count, merged);
        values = merged;
    }
    if (GraphicsStateGet().shadersUsable) DeviceSend(kind, first, values, count);
    std::memcpy(m->device[kind].values + first * bytes, values, size_t(count * bytes));
    return 0;
}

// The values are always stored in the set's area and marked used; a disabled set stops there.
// Among enabled sets, a higher set number wins. Example: set 2 owns register 5 and set 1 writes
// 4-6; set 1 takes 4 and 6, register 5 stays with set 2, and the whole range is sent merged.
int D3D9Gfx_ShaderConstantWrite(D3D9ShaderConstantManager* m, int kind, int set, int first, const void* values,
                                int count, int keepRange) {
    if (!RangeValid(kind, set, first, count)) return -1;
    D3D9ShaderConstantArea& area = m->areas[kind][set];
    if (keepRange && D3D9Gfx_ShaderConstantUseAreaMark(&area, 1, first, count) != 0) return -1;
    const int bytes = kRegisterBytes[kind];
    std::memcpy(area.values + first * bytes, values, size_t(count * bytes));
    std::memset(&m->used[kind][set][first], 1, size_t(count));
    if (!m->setEnabled[set]) return 0;
    bool higherOwns = false;
    for (int r = first; r < first + count; ++r) {
        uint8_t& owner = m->owner[kind][r];
        if (owner == kD3D9ConstNoOwner || owner <= set) {
            owner = uint8_t(set);
        } else {
            higherOwns = true;
        }
    }
    return D3D9Gfx_ShaderConstantUpload(m, kind, first, higherOwns ? nullptr : values, count);
}

// Each register the set owned passes to the highest lower set that still uses it, or to no owner.
// The range is resent only when some register was handed on, so a register left with no owner
// keeps its device value.
int D3D9Gfx_ShaderConstantErase(D3D9ShaderConstantManager* m, int kind, int set, int first, int count) {
    if (!RangeValid(kind, set, first, count)) return -1;
    D3D9Gfx_ShaderConstantUseAreaMark(&m->areas[kind][set], 0, first, count);
    std::memset(&m->used[kind][set][first], 0, size_t(count));
    bool handedOn = false;
    for (int r = first; r < first + count; ++r) {
        uint8_t& owner = m->owner[kind][r];
        if (owner != set) continue;
        owner = kD3D9ConstNoOwner;
        for (int lower = set - 1; lower >= 0; --lower)
            if (m->used[kind][lower][r]) {
                owner = uint8_t(lower);
                handedOn = true;
                break;
            }
    }
    if (handedOn) D3D9Gfx_ShaderConstantUpload(m, kind, first, nullptr, count);
    return 0;
}

// Owners are rebuilt from the marked ranges of the enabled sets, with higher sets overwriting
// lower ones; for example, mask 5 enables sets 0 and 2. Only consecutive runs of registers whose
// new owner differs and is not "no owner" are merged and sent.
int D3D9Gfx_ShaderConstantUseMaskApply(D3D9ShaderConstantManager* m, int mask) {
    if (!D3D9Api_DeviceExists()) return -1;
    if (mask == m->enableMask) return 0;
    m->enableMask = mask;
    for (int s = 0; s < kD3D9ConstSetCount; ++s) m->setEnabled[s] = (mask >> s) & 1;
    for (int k = 0; k < kD3D9ConstKindCount; ++k) {
        uint8_t owners[kD3D9ConstRegisterMax];
        std::memset(owners, kD3D9ConstNoOwner, sizeof(owners));
        for (int s = 0; s < kD3D9ConstSetCount; ++s) {
            if (!m->setEnabled[s]) continue;
            const D3D9ShaderConstantArea& area = m->areas[k][s];
            for (int i = 0; i < area.rangeCount; ++i)
                for (int r = area.ranges[i][0]; r < area.ranges[i][1]; ++r) owners[r] = uint8_t(s);
        }
        bool changed[kD3D9ConstRegisterMax];
        for (int r = 0; r < kD3D9ConstRegisterMax; ++r)
            changed[r] = owners[r] != m->owner[k][r] && owners[r] != kD3D9ConstNoOwner;
        std::memcpy(m->owner[k], owners, sizeof(owners));
        const int bytes = kRegisterBytes[k];
        for (int r = 0; r < kRegisterCounts[k];) {
            if (!changed[r]) {
                ++r;
                continue;
            }
            int end = r;
            while (end < kRegisterCounts[k] && changed[end]) ++end;
            uint8_t merged[kD3D9ConstRegisterMax * 16];
            Merge(*m, k, r, end - r, merged);
            DeviceSend(k, r, merged, end - r);
            std::memcpy(m->device[k].values + r * bytes, merged, size_t((end - r) * bytes));
            r = end;
        }
    }
    return 0;
}

}  // namespace MxLib
