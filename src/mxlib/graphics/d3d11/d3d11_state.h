#pragma once
// The render-state cache of the Direct3D 11 back end: a copy of every piece of device state,
// compared before anything is sent; state objects built lazily before a draw from caches keyed
// by their description.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct MAT4F;

inline constexpr int kD3D11SamplerSlots = 16;
inline constexpr int kD3D11ShaderResourceSlots = 128;
inline constexpr int kD3D11ConstantBufferSlots = 14;
inline constexpr int kD3D11RenderTargetSlots = 8;
inline constexpr int kD3D11BlendCacheSize = 76;
inline constexpr int kD3D11DepthCacheSize = 36;
inline constexpr int kD3D11RasterCacheSize = 64;
inline constexpr int kD3D11SamplerCacheSize = 11664;

struct D3D11DeviceState {
    int force;      // every setter re-sends its value
    int prepStale;  // the next draw prepares again

    int drawMode;       // 0 point, 1 bilinear, 2 anisotropic, -1 after a per-slot filter change
    int maxAnisotropy;  // all slots; -1 after a per-slot change

    int samplersDirty;
    int samplerDirty[kD3D11SamplerSlots];
    D3D11_SAMPLER_DESC samplers[kD3D11SamplerSlots];
    ID3D11SamplerState* samplerObjects[kD3D11SamplerSlots];
    int samplerOwned[kD3D11SamplerSlots];
    ID3D11SamplerState* samplerCache[kD3D11SamplerCacheSize];

    D3D11_VIEWPORT viewport;
    int rasterDirty;
    D3D11_RASTERIZER_DESC raster;
    ID3D11RasterizerState* rasterObject;
    int rasterOwned;
    ID3D11RasterizerState* rasterCache[kD3D11RasterCacheSize];

    int depthDirty;
    D3D11_DEPTH_STENCIL_DESC depth;
    ID3D11DepthStencilState* depthObject;
    int depthOwned;
    ID3D11DepthStencilState* depthCache[kD3D11DepthCacheSize];

    int blendMode;  // 0-37 (32 the user's equation), -1 the custom description
    int blendUser[7];
    int keepAlpha;
    int blendDirty;
    D3D11_BLEND_DESC customBlend;
    ID3D11BlendState* blendObject;
    int blendOwned;
    ID3D11BlendState* blendCache[kD3D11BlendCacheSize];

    ID3D11ShaderResourceView* views[kD3D11ShaderResourceSlots];
    D3D11_PRIMITIVE_TOPOLOGY topology;
    ID3D11Buffer* vsConstants[kD3D11ConstantBufferSlots];
    ID3D11Buffer* psConstants[kD3D11ConstantBufferSlots];
    int vertexShaderStandard;
    ID3D11VertexShader* vertexShader;
    int pixelShaderStandard;
    ID3D11PixelShader* pixelShader;
    ID3D11GeometryShader* geometryShader;
    ID3D11Buffer* indexBuffer;
    DXGI_FORMAT indexFormat;
    ID3D11InputLayout* inputLayout;
    ID3D11Buffer* vertexBuffer;
    UINT vertexStride;
    ID3D11Texture2D* targets[kD3D11RenderTargetSlots];
    D3D11_TEXTURE2D_DESC targetDescs[kD3D11RenderTargetSlots];
    ID3D11RenderTargetView* targetViews[kD3D11RenderTargetSlots];
    ID3D11Texture2D* depthTarget;
    D3D11_TEXTURE2D_DESC depthTargetDesc;
    ID3D11DepthStencilView* depthView;
    int textureTransformUse;
    float textureTransform[4][4];  // a MAT4F's elements
};
D3D11DeviceState& D3D11DeviceStateGet();

// What the vertex batch and a pending model draw hold is drawn under the state they were queued
// with; every setter calls this before it changes a state.
void D3D11Gfx_PendingDrawsFlush();

// Setters: -1 without a device; an unchanged value does nothing unless forced; a change first
// draws what the batch holds.
int D3D11Gfx_StateBlendModeSet(int mode, const int user[7], int keepAlpha);
int D3D11Gfx_StateCullModeSet(int cull);  // 1 back, 2 front, else none
int D3D11Gfx_StateFillModeSet(int fill);
int D3D11Gfx_StateDepthBiasSet(int bias);
int D3D11Gfx_StateZEnableSet(int enable);
int D3D11Gfx_StateZWriteEnableSet(int enable);
int D3D11Gfx_StateZFuncSet(int func);
int D3D11Gfx_StateDrawModeSet(int mode);
int D3D11Gfx_StateSamplerFilterSet(int filter, int slot);
int D3D11Gfx_StateMaxAnisotropySet(int value, int slot);
int D3D11Gfx_StateTextureAddressSet(int mode, int slot);
int D3D11Gfx_StateTextureAddressUSet(int mode, int slot);
int D3D11Gfx_StateTextureAddressVSet(int mode, int slot);
int D3D11Gfx_StateTextureAddressWSet(int mode, int slot);
int D3D11Gfx_StateTextureAddressUVWSet(int u, int v, int w, int slot);
int D3D11Gfx_StateViewportSet(const D3D11_VIEWPORT* viewport);
// The viewport (left, top, right - left, bottom - top) with depth 0 to 1.
int D3D11Gfx_StateViewportRectSet(float left, float top, float right, float bottom);
int D3D11Gfx_StateRenderTargetSet(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot);
int D3D11Gfx_StateDepthTargetSet(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);
int D3D11Gfx_RenderTargetsApply();
int D3D11Gfx_StateShaderResourcesSet(int first, int count, ID3D11ShaderResourceView* const* views);
int D3D11Gfx_StateVertexShaderSet(ID3D11VertexShader* shader, int standard);
int D3D11Gfx_StatePixelShaderSet(ID3D11PixelShader* shader, int standard);
// Binds a geometry shader (null unbinds); the next draw prepares again.
int D3D11Gfx_StateGeometryShaderSet(ID3D11GeometryShader* shader);
// Unbinds the geometry shader when one is bound.
int D3D11Gfx_StateGeometryShaderReset();
// Unbinds the vertex shader and the input layout; with `keep` a standard vertex shader stays.
int D3D11Gfx_StateVertexShaderReset(int keep);
int D3D11Gfx_StateInputLayoutSet(ID3D11InputLayout* layout);
int D3D11Gfx_StateVertexBufferSet(ID3D11Buffer* buffer, UINT stride);
// Binds `buffer` (when not null) at offset 0; unchanged bindings are not sent again.
int D3D11Gfx_StateIndexBufferSet(ID3D11Buffer* buffer, DXGI_FORMAT format);
int D3D11Gfx_StatePrimitiveTopologySet(D3D11_PRIMITIVE_TOPOLOGY topology);
int D3D11Gfx_StateVSConstantBuffersSet(int first, int count, ID3D11Buffer* const* buffers);
int D3D11Gfx_StatePSConstantBuffersSet(int first, int count, ID3D11Buffer* const* buffers);
// Pixel constants of the standard shaders: the alpha-test function and reference (-1: every
// pixel passes), and the factor colour.
int D3D11Gfx_StateAlphaTestFuncSet(int func);
int D3D11Gfx_StateAlphaTestRefSet(int ref);
int D3D11Gfx_StateFactorColorSet(const float colour[4]);
int D3D11Gfx_StateAddColorSet(const float colour[4]);
// Whether the pixel shaders multiply the colour by its alpha; always written.
int D3D11Gfx_StateColorByAlphaSet(int flag);
// The texture-coordinate transform of the 3D and model shaders: `matrix` when `use`, else identity.
int D3D11Gfx_StateTextureTransformSet(int use, const MAT4F* matrix);
// Whether the 3D shaders take white for the texel's colour, respectively its alpha.
int D3D11Gfx_StateTextureIgnoreSet(int colour, int alpha);
// Forgets every cached binding of `buffer` (its constant buffer is being deleted).
void D3D11Gfx_StateConstantBufferForget(ID3D11Buffer* buffer);

// The state objects of the dirty groups, then the dirty standard constant buffers; right before a draw.
int D3D11Gfx_PendingStatesApply();
// The same for the model renderer's own draws; always 0.
int D3D11Gfx_PendingStatesApplyEntry();
int D3D11Gfx_BlendStateApply();
int D3D11Gfx_DepthStencilStateApply();
int D3D11Gfx_RasterizerStateApply();
int D3D11Gfx_SamplerStatesApply();
int D3D11Gfx_BlendStatesRelease();
int D3D11Gfx_DepthStencilStatesRelease();
int D3D11Gfx_RasterizerStatesRelease();
int D3D11Gfx_SamplerStatesRelease();

// Unbinds the hull, domain and compute stages and applies the sampler, rasterizer, depth-stencil
// and blend groups.
int D3D11Gfx_StateBaseSet();
// Every cached state sent to the device again (after something drew behind the cache's back).
int D3D11Gfx_StateReapplyAll();
// After a new device: the draw settings, samplers, fog, matrices and lights sent again from the
// cache and the front end, then everything else.
int D3D11Gfx_StateReset();

// The starting state of every group (screen size for the viewport), sent to the device.
int D3D11Gfx_StateInit(int screenWidth, int screenHeight);

}  // namespace MxLib
