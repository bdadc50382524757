#pragma once
// The standard shaders of the Direct3D 9 back end (optional: without them the fixed-function
// stages serve) and its vertex declarations.
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

// The code table: the untextured and textured pixel shaders, the standard 2D vertex shader, then
// the mask pixel shaders (the plain one, then channels a, r, g, b each with its reversed form).
inline constexpr int kD3D9BaseCodeCount = 14 + 224 + 1 + 9;
inline constexpr int kD3D9Vertex2DCodeIndex = 14 + 224;
inline constexpr int kD3D9MaskBlendCodeIndex = kD3D9Vertex2DCodeIndex + 1;
// Registers the standard shaders read besides the state's: the vertex constant that maps screen
// positions into the viewport (written with the viewport), and the pixel constant of a border
// blend graph (alpha scale, signed alpha offset; written with the blend record).
inline constexpr int kD3D9ScreenConstant = 56;
inline constexpr int kD3D9BorderConstant = 6;
// The declarations in one run: the 2D types 0-9, user 0 and 1, then the model declarations
// [tangents 2][skinning 3][extra texture-coordinate sets 0-8]; user declaration n is entry 10 + n.
inline constexpr int kD3D9DeclarationCount = 12 + 54;
inline constexpr int kD3D9ModelDeclarationFirst = 12;

// The embedded code tables of both back ends share one form.
using D3D9ShaderCode = D3D11ShaderCode;

struct D3D9StandardShaders {
    IDirect3DVertexShader9* vertex2D;
    IDirect3DPixelShader9* untextured[7][2];
    IDirect3DPixelShader9* textured[4][7][2][2][2];
    // The mask composite: the mask screen's colour with the mask byte as alpha; by channel of the
    // mask image (a, r, g, b), plain and reversed.
    IDirect3DPixelShader9* maskBlend;
    IDirect3DPixelShader9* maskChannel[4][2];
    IDirect3DVertexDeclaration9* declarations[kD3D9DeclarationCount];
    // The model-shader selection indices 1-4 (entries 0-3) and whether lights 3-5 are in use.
    int useIndex[4];
    int moreThanThreeLights;
};
D3D9StandardShaders& D3D9StandardShadersGet();

// The back end's part of a Shader handle (in the handle's platform area).
struct D3D9ShaderObject {
    IUnknown* shader;  // IDirect3DVertexShader9 or IDirect3DPixelShader9 by the handle's kind
    int constantCount;
    const void* constants;  // the constant descriptions inside the handle's code copy
};
D3D9ShaderObject* D3D9Gfx_ShaderObjectOf(void* platform);

// The entry of the code table: untextured [kind][variant], textured [blend][kind][colour][alpha][variant].
int D3D9Gfx_UntexturedCodeIndex(int kind, int variant);
int D3D9Gfx_TexturedCodeIndex(int blend, int kind, int ignoreColour, int ignoreAlpha, int variant);
int D3D9Gfx_ShaderArchiveOpen();
int D3D9Gfx_ShaderArchiveClose();
// The code table while open, else null.
const D3D9ShaderCode* D3D9Gfx_BaseShaderCodeGet();
// Makes the standard shaders the device can run; sets the front end's programmable-shader flag.
int D3D9Gfx_BaseShadersCreate();
int D3D9Gfx_ShadersRelease();
// The dense numbers of non-increasing light-type runs (types 0-3, reduced 0-2).
int D3D9Gfx_SixLightNumber(const int types[6]);
int D3D9Gfx_ThreeLightNumber(const int types[3]);
int D3D9Gfx_ReducedThreeLightNumber(const int types[3]);
// The selection indices from the cached lights, the fog and the shadow-map use.
int D3D9Gfx_ShaderUseIndexRefresh();
// A user shader of kind 0 (vertex) or 1 (pixel) for Shader handle `handle`: 0, or -1.
int D3D9Gfx_UserShaderCreate(int handle, int kind, const void* code, int size, int freeCode, int async);
int D3D9Gfx_UserShaderRelease(void* platform);
int D3D9Gfx_VertexDeclarationsCreate();
int D3D9Gfx_VertexDeclarationsRelease();
// The elements of declaration `index` of the run (ending in D3DDECL_END); the count, END included.
int D3D9Gfx_VertexDeclarationElements(int index, D3DVERTEXELEMENT9 out[24]);

}  // namespace MxLib
