#pragma once
// The shader-constant manager: a copy of every constant register per constant set (the back
// end's own state, graph filters, model drawing, user shaders), and on the device, register by
// register, the value of the highest enabled set that uses it.
#include <cstdint>

namespace MxLib {

enum D3D9ConstantKind : int {
    kD3D9ConstVertexFloat,
    kD3D9ConstVertexInt,
    kD3D9ConstVertexBool,
    kD3D9ConstPixelFloat,
    kD3D9ConstPixelInt,
    kD3D9ConstPixelBool,
    kD3D9ConstKindCount
};
inline constexpr int kD3D9ConstSetCount = 4;
inline constexpr int kD3D9ConstRegisterMax = 256;
inline constexpr uint8_t kD3D9ConstNoOwner = 255;

struct D3D9ShaderConstantArea {
    uint16_t ranges[kD3D9ConstRegisterMax][2];  // used ranges: start, end (exclusive); sorted, disjoint
    int rangeCount;
    int registerCount;
    int bytesPerRegister;
    uint8_t values[kD3D9ConstRegisterMax * 16];
};

struct D3D9ShaderConstantManager {
    int setEnabled[kD3D9ConstSetCount];
    int enableMask;
    D3D9ShaderConstantArea areas[kD3D9ConstKindCount][kD3D9ConstSetCount];
    uint8_t used[kD3D9ConstKindCount][kD3D9ConstSetCount][kD3D9ConstRegisterMax];
    D3D9ShaderConstantArea device[kD3D9ConstKindCount];  // what the device was last given
    uint8_t owner[kD3D9ConstKindCount][kD3D9ConstRegisterMax];
};
D3D9ShaderConstantManager& D3D9ShaderConstantManagerGet();

int D3D9Gfx_ShaderConstantManagerInit(D3D9ShaderConstantManager* manager);
// A range outside the kind's registers is refused with -1 and changes nothing.
int D3D9Gfx_ShaderConstantWrite(D3D9ShaderConstantManager* manager, int kind, int set, int first, const void* values,
                                int count, int keepRange);
int D3D9Gfx_ShaderConstantErase(D3D9ShaderConstantManager* manager, int kind, int set, int first, int count);
int D3D9Gfx_ShaderConstantUseMaskApply(D3D9ShaderConstantManager* manager, int mask);
int D3D9Gfx_ShaderConstantUpload(D3D9ShaderConstantManager* manager, int kind, int first, const void* values,
                                 int count);
// Marks (or with a mark flag of 0 clears) [first, first + count) in the used ranges; -1 when a
// 257th separate range would be needed (the list is left as it was).
int D3D9Gfx_ShaderConstantUseAreaMark(D3D9ShaderConstantArea* area, int mark, int first, int count);

}  // namespace MxLib
