#pragma once
// Draw preparation: the front end's draw settings turned into the state cache's values, and
// the choice of the standard pixel shader with its alpha test, factor colour and blend mode.
#include <cstdint>

#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct GRAPH_RECORD;

// Bits of the draw flags a draw hands to the preparation.
inline constexpr uint32_t kD3D11DrawTrans = 0x00001;
inline constexpr uint32_t kD3D11DrawExact = 0x00002;
inline constexpr uint32_t kD3D11DrawUntextured = 0x00020;
inline constexpr uint32_t kD3D11DrawFog = 0x00080;
inline constexpr uint32_t kD3D11DrawOwnShaders = 0x00100;
inline constexpr uint32_t kD3D11DrawLighting = 0x00200;
inline constexpr uint32_t kD3D11DrawSpecular = 0x00400;
inline constexpr uint32_t kD3D11DrawDepth3D = 0x00800;
inline constexpr uint32_t kD3D11DrawAddressing = 0x01000;
inline constexpr uint32_t kD3D11DrawCulling = 0x04000;
inline constexpr uint32_t kD3D11DrawTextured = 0x08000;
inline constexpr uint32_t kD3D11DrawTextureAlpha = 0x10000;
inline constexpr uint32_t kD3D11DrawTextureAlphaTest = 0x20000;

struct D3D11DrawPrepState {
    uint32_t lastFlags;
    int textureAlpha, textureAlphaTest;
    int alphaTestMode, alphaTestRef;
    int blendMode;
    int blendUser[7];
    int shaderStale, setupNeeded;
    int keepAlpha, colourIgnore, alphaIgnore, pixelInt;
    int blendType;  // 0-2
    int blendParam0, blendBorderParam, blendBorderRange;
    float blendTextureSize[2], blendTextureInverse[2];
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* textureView;
    ID3D11Texture2D* blendTexture;
    ID3D11ShaderResourceView* blendTextureView;
};
D3D11DrawPrepState& D3D11DrawPrepStateGet();

int D3D11Gfx_DrawSettingTextureSet(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);
int D3D11Gfx_DrawSettingBlendTextureSet(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                        int height);
int D3D11Gfx_DrawSettingBlendParamSet(int type, const int* params);
int D3D11Gfx_DrawSettingAlphaTestSet(int mode, int ref);
int D3D11Gfx_DrawSettingBlendModeSet(int mode, const int user[7], int alphaTest, int alpha);
int D3D11Gfx_DrawSettingAlphaKeepSet(int flag);
int D3D11Gfx_DrawSettingTextureColorIgnoreSet(int flag);
int D3D11Gfx_DrawSettingTextureAlphaIgnoreSet(int flag);
// The pixel integer word of the base pixel constants (0 or 1).
int D3D11Gfx_DrawSettingPixelIntFlagSet(int flag);
// The front end's blend graph: a hardware graph's texture with the blend type and its
// parameters; no graph (or a software one) clears the blend graph setting.
int D3D11Gfx_DrawBlendGraphSet(GRAPH_RECORD* graph, int type, const int* params);

// The front end's 2D draw settings onto the device for a draw of these flags.
void D3D11Gfx_DrawPrepare(uint32_t flags);
// Whether a draw of these flags must prepare first.
bool D3D11Gfx_DrawPrepareNeeded(uint32_t flags);
int D3D11Gfx_StandardDrawSetup();
// Every cached state onto the device again, the draw blend mode re-sent and the drawing prepared.
int D3D11Gfx_DrawSettingsReapply();

}  // namespace MxLib
