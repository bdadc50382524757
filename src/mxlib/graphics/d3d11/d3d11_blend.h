#pragma once
// The blend modes of the Direct3D 11 back end: their blend descriptions and the choice of the
// standard pixel shader, alpha test and factor colour for a 2D draw.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

inline constexpr int kD3D11BlendModeCount = 38;
inline constexpr int kD3D11BlendModeUser = 32;  // the user's equation of seven values

struct D3D11BlendModeRow {
    int kind;  // the standard pixel-shader family, 0-6
    BOOL enable;
    D3D11_BLEND src, dest;
    D3D11_BLEND_OP op;
    D3D11_BLEND srcAlpha, destAlpha;
    D3D11_BLEND_OP opAlpha;
    int alphaTest;  // while blending, textured draws pass only alpha above 0
};
extern const D3D11BlendModeRow D3D11BlendModeTable[kD3D11BlendModeCount];
extern const D3D11_BLEND D3D11BlendFactorCodes[11];
extern const D3D11_BLEND_OP D3D11BlendOpCodes[5];

// The description of mode 0-37 on all eight targets: the user's seven values for mode 32 (the
// keep flag not applied), else the table row, whose alpha keeps the destination's when `keepAlpha`.
void D3D11Gfx_BlendDescBuild(int mode, const int user[7], int keepAlpha, D3D11_BLEND_DESC* out);

// What the standard 2D draw set-up chooses from the draw settings.
struct D3D11StandardChoiceInput {
    int blendMode;
    int targetHasAlpha;  // the draw target is an alpha-channel texture
    int textured;
    int blendTexture;      // -1 none, else the blend-graph type 0-2
    int textureAlpha;      // the texture has an alpha channel
    int textureAlphaTest;  // the texture's alpha is only a cut-out
    int depthTest;
    int colourIgnore;
    int alphaTestMode;  // -1 none, else a comparison code
    int alphaTestRef;
    int blendParam0;  // type 0: the ratio; type 1: the border parameter
    int blendParam1;  // type 1: the border range
};
struct D3D11StandardChoice {
    int mode;         // the blend mode whose row blends
    int kind;         // the row's shader family
    int table;        // 0 untextured, 1 textured, 2-4 textured with blend-graph type 0-2
    int index;        // into that table
    int textureKind;  // of the vertex batch: 0 untextured, 1 textured, 2 with the blend texture
    int alphaFunc;    // D3D11_COMPARISON_FUNC; with reference -1 every pixel passes
    int alphaRef;
    int hasFactor;
    float factor[4];
    int suppress;  // a border draw at 255: nothing is drawn
};
D3D11StandardChoice D3D11Gfx_StandardShaderChoose(const D3D11StandardChoiceInput& in);

}  // namespace MxLib
