#pragma once
// The draw preparation of the Direct3D 9 back end: brings the device in line with the front
// end's draw settings before a 2D draw, driven by a word of draw flags.
#include <cstdint>

namespace MxLib {

struct GRAPH_RECORD;

enum D3D9DrawFlag : uint32_t {
    kD3D9DrawTransparent = 0x1,
    kD3D9DrawWholePixelAlphaTest = 0x2,
    kD3D9DrawGouraud = 0x8,
    kD3D9DrawDiffuseColour = 0x20,
    kD3D9DrawDiffuseAlpha = 0x40,
    kD3D9DrawFog = 0x80,
    kD3D9DrawKeepBlend = 0x100,
    kD3D9DrawLighting = 0x200,
    kD3D9DrawSpecular = 0x400,
    kD3D9Draw3DDepth = 0x800,
    kD3D9DrawAddressFromSettings = 0x1000,
    kD3D9DrawKeepShaders = 0x2000,
    kD3D9DrawCullFromSettings = 0x4000,
    kD3D9DrawTextured = 0x8000,
    kD3D9DrawGraphAlpha = 0x10000,
    kD3D9DrawGraphAlphaTest = 0x20000,
};

// Whether a draw with `flags` must prepare first: the front end's settings changed, the state
// cache changed, or the flags differ from the last prepared ones.
bool D3D9Gfx_DrawPrepareNeeded(uint32_t flags);
void D3D9Gfx_DrawPrepare(uint32_t flags);
// Prepares a draw with the user's shaders: the draw settings with `flags` (plus 0x7500), the
// constant sets (0 and 1 with `constantSet`, else 0 and 3), alpha test and blending from the
// settings, the user's shader textures in stages 0-15, and the vertex input: with a negative
// `declaration` the fixed-function format of 2D (`twoD`) or 3D vertices, else user declaration
// 0 or 1 with the user's vertex shader. What setting the user's pixel shader returns.
int D3D9Gfx_ShaderDrawPrepare(uint32_t flags, int declaration, int twoD, int constantSet);
// The blend texture from the first piece of a hardware `graph` with the blend-graph type and its
// values (as D3D9Gfx_DrawSettingBlendParamSet takes them); without one, no blend texture and the
// front end's blend graph cleared. -1 without a device.
int D3D9Gfx_BlendGraphSet(GRAPH_RECORD* graph, int type, const int values[2]);
// The batch's diffuse colour from the draw brightness and, while blending, the blend parameter.
int D3D9Gfx_DiffuseColorRefresh();
// Every cached state sent to the device again, the blend mode set again under the force flag,
// and the draw prepared; -1 without a device.
int D3D9Gfx_DeviceStateRefresh();

}  // namespace MxLib
