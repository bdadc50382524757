#pragma once
// The render-state cache of the Direct3D 9 back end: every state the back end gives the device
// passes through it and is sent only when it changed (or while the force flag is up); several
// values are mirrored into shader constants. Also the draw settings that feed the blend record,
// its application to the texture stages, and the 2D vertex batch.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/d3d9/d3d9_blend.h"

namespace MxLib {

inline constexpr int kD3D9BatchUntexturedCapacity = 3225;
inline constexpr int kD3D9BatchTexturedCapacity = 2340;
inline constexpr int kD3D9BatchBlendCapacity = 1638;

struct D3D9VertexBatch {
    uint8_t* write;
    int count;
    int textureMode;  // 0 untextured (20-byte vertices), 1 textured (28), 2 blend-textured (40)
    D3DPRIMITIVETYPE primitive;
    uint32_t diffuse;
    int skip;  // a border draw at 255: what is gathered is dropped
    alignas(16) uint8_t untextured[64512];
    alignas(16) uint8_t textured[65536];
    alignas(16) uint8_t blendTextured[65536];
};

struct D3D9SamplerCache {
    int maxAnisotropy, magFilter, minFilter, mipFilter;
    int addressU, addressV, addressW;
};

struct D3D9DeviceState {
    int lastPrepareFlags;
    int changed;
    int preparedWhite;  // whether the draw brightness was white at the last preparation
    int textureAlpha, alphaTestGraph;
    int alphaTestMode, alphaTestRef;
    int blendMode, customEnable, custom[6];
    int blendChanged, textureChanged;
    int keepDestAlpha, textureColorIgnore, useDiffuseColor, useDiffuseAlpha;
    int blendGraphType, blendValue, borderParam, borderRange;
    int blendTextureWidth, blendTextureHeight;
    float blendTextureInvWidth, blendTextureInvHeight;
    IDirect3DBaseTexture9* drawTexture;  // a 2D texture or a cube map
    IDirect3DBaseTexture9* blendTexture;
    int force;
    D3D9VertexBatch batch;
    D3D9BlendInfo blend;  // the applied record; its stages are the stage cache
    int cullMode, depthBias, drawMode;
    float textureFactor[4];  // blue, green, red, alpha: pixel constant 5
    int fillMode, fogEnable, fogMode;
    uint32_t fogColor;
    float fogStart, fogEnd, fogDensity;
    float ambient[4];
    int lighting;
    int highestLight;
    uint8_t lightEnabled[256];
    D3DLIGHT9 lights[256];
    D3DMATRIX view;  // what the light blocks are transformed by
    D3DMATERIAL9 material;
    float materialExtension[4];  // the front end's, sent to the shaders beside the power
    int diffuseSource, specularSource, maxAnisotropy;
    D3D9SamplerCache samplers[16];
    RECT scissor;
    DWORD fvf;
    IDirect3DIndexBuffer9* indexBuffer;
    int vertexShaderStandard, pixelShaderStandard;
    IDirect3DPixelShader9* pixelShader;
    IDirect3DVertexDeclaration9* vertexDeclaration;
    IDirect3DVertexShader9* vertexShader;
    IDirect3DVertexBuffer9* streamBuffer;
    int streamStride;
    int shadeMode;
    IDirect3DSurface9* renderTargets[8];
    // Set only by making target 0 none: a target not yet known (before the device's back buffer
    // is) is not an empty one.
    int drawTargetMissing;
    int specularEnable;
    int textureTransformUse[16];
    D3DMATRIX textureTransforms[8];
    D3DVIEWPORT9 viewport;
    int zEnable, zFunc, zWrite;
};
D3D9DeviceState& D3D9DeviceStateGet();

// The setters: without a device each returns its table value; equal to the cache (force flag
// clear) returns 0 at once; else the batch is flushed, the device called, the cache updated.
int D3D9Gfx_StateCullModeSet(int mode);
int D3D9Gfx_StateDrawModeSet(int mode);
int D3D9Gfx_StateSamplerFilterSet(int sampler, int kind, int filter);
int D3D9Gfx_StateTextureAddressSet(int mode, int sampler);
// U, V and W of one sampler (or of all 16 with -1).
int D3D9Gfx_StateTextureAddressUVWSet(int u, int v, int w, int sampler);
int D3D9Gfx_StateTextureAddressUSet(int mode, int sampler);
int D3D9Gfx_StateTextureAddressVSet(int mode, int sampler);
int D3D9Gfx_StateTextureAddressWSet(int mode, int sampler);
// The texture-coordinate transform of one stage, or of stages 0-3 with -1.
int D3D9Gfx_StateTextureTransformSet(int use, const D3DMATRIX& matrix, int stage);
// Texture-coordinate set n for stage n on every stage the device has.
int D3D9Gfx_StateTexCoordIndexReset();
int D3D9Gfx_StateScissorRectSet(const RECT& rect);
int D3D9Gfx_StateZEnableSet(int mode);
int D3D9Gfx_StateZFuncSet(int func);
int D3D9Gfx_StateZWriteEnableSet(int flag);
int D3D9Gfx_StateFillModeSet(int mode);
int D3D9Gfx_StateShadeModeSet(int mode);
int D3D9Gfx_StateSpecularEnableSet(int flag);
int D3D9Gfx_StateFogEnableSet(int flag);
int D3D9Gfx_StateFogColorSet(uint32_t colour);
int D3D9Gfx_StateFogStartEndSet(float start, float end);
int D3D9Gfx_StateFogDensitySet(float density);
// The vertex fog mode; with shaders the four vertex fog flags follow it.
int D3D9Gfx_StateFogVertexModeSet(int mode);
int D3D9Gfx_StateMaterialSet(const D3DMATERIAL9& material);
int D3D9Gfx_StateAmbientSet(uint32_t argb);
int D3D9Gfx_StateLightingSet(int flag);
int D3D9Gfx_StateLightEnableSet(int index, int flag);
int D3D9Gfx_StateLightSet(int index, const D3DLIGHT9& light);
// The light colours times the material's ambient, and the scene's ambient term, into the shader
// constants.
int D3D9Gfx_LightColorConstantsApply();
int D3D9Gfx_StateDiffuseSourceSet(int flag);
int D3D9Gfx_StateSpecularSourceSet(int flag);
int D3D9Gfx_StateDepthBiasSet(int bits);
// For all samplers with -1 (1 when not positive, at most the device's maximum).
int D3D9Gfx_StateMaxAnisotropySet(int anisotropy, int sampler);
int D3D9Gfx_StateWorldMatrixSet(const D3DMATRIX& matrix);
int D3D9Gfx_StateViewMatrixSet(const D3DMATRIX& matrix);
int D3D9Gfx_StateProjectionMatrixSet(const D3DMATRIX& matrix);
int D3D9Gfx_StateFvfSet(DWORD fvf);
int D3D9Gfx_StatePixelShaderSet(IDirect3DPixelShader9* shader, int standard);
int D3D9Gfx_StatePixelShaderReset(int keepStandard);
int D3D9Gfx_StateVertexShaderSet(IDirect3DVertexShader9* shader, int standard);
int D3D9Gfx_StateVertexShaderReset(int keepStandard);
// The shader of a Shader handle (waiting for its load); -1 for another kind or no such handle.
int D3D9Gfx_StateUserPixelShaderSet(int handle);
int D3D9Gfx_StateUserVertexShaderSet(int handle);
int D3D9Gfx_StateVertexDeclarationSet(IDirect3DVertexDeclaration9* declaration);
// One of the prebuilt model declarations [tangents][skinning][extra texture-coordinate sets].
int D3D9Gfx_StateLibVertexDeclarationSet(int tangents, int skinning, int extraSets);
int D3D9Gfx_StateIndexBufferSet(IDirect3DIndexBuffer9* buffer);
int D3D9Gfx_StateVertexBufferSet(IDirect3DVertexBuffer9* buffer, int stride);
// Target 0 without a surface (a drawable graph whose texture a restore could not make) is an
// empty target: the device keeps its last one, and the draw and clear calls drop what is meant
// for it.
int D3D9Gfx_StateRenderTargetSet(IDirect3DSurface9* surface, int index);
bool D3D9Gfx_StateDrawTargetMissing();
int D3D9Gfx_StateViewportSet(const D3DVIEWPORT9& viewport);
// The viewport as the front end's draw area, sent whatever the cache holds (nothing for an empty area).
int D3D9Gfx_StateViewportToDrawArea();
int D3D9Gfx_StateBaseSet();
// Applies a caller's blend record (textures as device pointers), or with null the record built
// from the draw settings; -1 without a device or when nothing needed applying.
int D3D9Gfx_DrawStateApply(const D3D9BlendInfo* info, int keepStages, int resolveHandles, int shadersAllowed);
int D3D9Gfx_StateBlendInfoSet(const D3D9BlendInfo& info, int keepStages, int resolveHandles, int shadersAllowed);
int D3D9Gfx_StateReapplyAll();
// After a reset: every cached state sent again, the matrices through the front end.
int D3D9Gfx_DrawStateRestore();
// The blend record and stages the cache mirrors of the device, as a new device starts: the next
// blend record applied goes to it whole.
void D3D9Gfx_StateBlendMirrorReset();
// Every stage bound to `texture` (a texture about to go) is unbound, so the device lets go of it.
int D3D9Gfx_StageTextureForget(const void* texture);

// Draw settings feeding the blend record.
int D3D9Gfx_DrawSettingTextureSet(IDirect3DBaseTexture9* texture);
int D3D9Gfx_DrawSettingBlendModeSet(int mode, int customEnable, const int custom[6], int alphaTestGraph,
                                    int textureAlpha);
int D3D9Gfx_DrawSettingAlphaTestSet(int mode, int reference);
int D3D9Gfx_DrawSettingDiffuseColorUseSet(int flag);
int D3D9Gfx_DrawSettingDiffuseAlphaUseSet(int flag);
// The blend graph's texture and its size; null draws without one.
int D3D9Gfx_DrawSettingBlendTextureSet(IDirect3DBaseTexture9* texture, int width, int height);
// Type 0: values[0] is the blend value; type 1: values[0] the border parameter, values[1] its range.
int D3D9Gfx_DrawSettingBlendParamSet(int type, const int values[2]);
// The texture colour replaced by the texture factor (its alpha kept).
int D3D9Gfx_DrawSettingTextureColorIgnoreSet(int flag);
// The destination alpha kept under every blend.
int D3D9Gfx_DrawSettingAlphaKeepSet(int flag);
// The fixed-function vertex format of batch vertex type 0-9.
int D3D9Gfx_VertexInputSelect(int type);

// The model part's deferred draw (MV1_PendingDrawFlush unless a test installs another), drawn
// before the batch takes more vertices or a state changes; nothing while the hook is null.
using D3D9PendingDrawFlushHook = int (*)();
void D3D9Gfx_PendingModelDrawFlushHookSet(D3D9PendingDrawFlushHook hook);
void D3D9Gfx_PendingModelDrawFlush();

// The batch.
int D3D9Gfx_VertexBatchFlush(int async);
// Room for `count` vertices of primitive `type` in the current texture mode (the batch is drawn
// first when the primitive changes or it would fill); null without a device.
void* D3D9Gfx_VertexBatchAppend(int count, D3DPRIMITIVETYPE type);
// Presets the vertex arrays and sends the device's initial states; the batch starts empty.
int D3D9Gfx_DeviceStateInit();
// The device states outside the cache, as the initial state sends them (a rebuilt device needs
// them again while the cache keeps everything else).
int D3D9Gfx_DeviceDefaultsSend();
// The cache's shaders, declaration, FVF, stream and index buffer forgotten and the render targets
// those of a new device (its back buffer in 0): what a new device holds.
int D3D9Gfx_StateDeviceObjectsForget();

}  // namespace MxLib
