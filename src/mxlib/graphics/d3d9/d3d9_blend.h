#pragma once
// The blend modes of the Direct3D 9 back end: the blend table, the 336 fixed-function
// texture-stage programs, and the blend record built from the draw settings.
#include <cstdint>

namespace MxLib {

inline constexpr int kD3D9BlendModeCount = 38;
inline constexpr int kD3D9StageMax = 16;

// One texture stage as the blend record gives it: -1 in a field leaves the device's value.
struct D3D9TextureStageInfo {
    void* texture;  // a device texture; in a record from a caller, a Graph or ShadowMap handle
    int texCoordIndex;
    int resultTemp;  // non-zero: the stage writes the temporary register
    int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
};

// A stage whose device values are all left as they are.
inline constexpr D3D9TextureStageInfo kD3D9StageLeftAlone{nullptr, -1, -1, -1, -1, -1, -1, -1, -1};

struct D3D9BlendInfo {
    int alphaTestEnable, alphaRef, alphaFunc;
    int alphaBlendEnable, separateAlphaEnable;
    uint32_t textureFactor;  // ARGB
    int srcBlend, destBlend, blendOp;
    int srcBlendAlpha, destBlendAlpha, blendOpAlpha;
    int stageCount;
    D3D9TextureStageInfo stages[kD3D9StageMax];
};

struct D3D9BlendModeRow {
    int src, dest, op, srcAlpha, destAlpha, opAlpha;
    int kind;  // the stage-program kind, 0-6
    int blend, separate;
    int unused;
    int alphaTest;  // while blending, alpha test at reference 0
};
extern const D3D9BlendModeRow D3D9BlendModeTable[kD3D9BlendModeCount];
extern const int D3D9CustomBlendFactorTable[11];

struct D3D9StageProgram {
    int stageCount;
    D3D9TextureStageInfo stages[kD3D9StageMax];
};
// The program of one entry of the 336: kind 0-6, blend graph g (0 none, 1-3 type 0-2), use of
// the diffuse colour c and alpha a, texture alpha t (0 none, 1 alpha channel, 2 alpha-test graph).
const D3D9StageProgram& D3D9Gfx_StageProgramGet(int kind, int g, int c, int a, int t);
// Untextured drawing in mode 3 on a device without the reverse subtraction.
extern const D3D9StageProgram D3D9UntexturedSubtractProgram;

// What the full rebuild of the blend record reads from the draw settings and the device.
struct D3D9BlendInput {
    int blendMode;
    int customEnable;
    int custom[6];       // source, destination, operation, alpha source, alpha destination, alpha operation
    int targetHasAlpha;  // drawing into a graph with an alpha channel
    void* drawTexture;   // null: untextured
    void* blendTexture;  // null: no blend graph
    void* whiteTexture;  // the white graph's texture (untextured kinds 3 and 6)
    int blendGraphType;  // 0-2
    int blendValue;      // type 0: the ratio 0-255
    int borderParam, borderRange;
    int textureAlpha, alphaTestGraph;
    int useDiffuseColor, useDiffuseAlpha, textureColorIgnore;
    int zEnabled;
    int blendOpSupported;
};
// The record of the full rebuild for fixed-function drawing, with the alpha-test fields that the
// mode itself decides; `skip` is set when the batch must drop what it gathers (a border draw at 255).
void D3D9Gfx_BlendInfoBuild(const D3D9BlendInput& in, D3D9BlendInfo* out, int* skip);
// What the border blend graph's record does to the blend texel's alpha, as the standard shaders
// read it: (scale of stage 1, signed offset of stage 0, 0, 0).
void D3D9Gfx_BorderTermsGet(const D3D9BlendInfo& record, float out[4]);
// The effective blend mode: mode 0 onto an alpha target or with a texture's alpha drawn as 1 (or
// 14), mode 3 as 16 where the device subtracts in reverse.
int D3D9Gfx_EffectiveBlendMode(const D3D9BlendInput& in);

}  // namespace MxLib
