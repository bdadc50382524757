// The simple transfer with its fixed states, and the common vertex buffer it draws from.
#include "mxlib/graphics/d3d11/d3d11_transfer.h"

#include <cfloat>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

// Builds a sampler description that applies one filter and one address mode on all three axes. The
// level-of-detail range runs from -FLT_MAX to FLT_MAX, so no mip level is ever excluded. The
// anisotropy of 16 and the ALWAYS comparison only fill the remaining fields; the point and linear
// filters used here read neither of them.
D3D11_SAMPLER_DESC TransferSampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address) {
    D3D11_SAMPLER_DESC d{};
    d.Filter = filter;
    d.AddressU = d.AddressV = d.AddressW = address;
    d.MaxAnisotropy = 16;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = -FLT_MAX;
    d.MaxLOD = FLT_MAX;
    return d;
}

// Every render-target slot gets blending on with ONE, ZERO and ADD, which gives src*1 + dst*0: the
// source replaces the destination, so the opaque state is still a plain copy. With `alpha` only
// slot 0 changes, to SRC_ALPHA and INV_SRC_ALPHA. For a source alpha of 0.25 the result is
// 0.25*src + 0.75*dst, on colour and alpha alike. The transfer binds only one target.
D3D11_BLEND_DESC TransferBlend(bool alpha) {
    D3D11_BLEND_DESC d{};
    for (D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget) {
        t.BlendEnable = TRUE;
        t.SrcBlend = t.SrcBlendAlpha = D3D11_BLEND_ONE;
        t.DestBlend = t.DestBlendAlpha = D3D11_BLEND_ZERO;
        t.BlendOp = t.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    if (alpha) {
        D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[0];
        t.SrcBlend = t.SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
        t.DestBlend = t.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    }
    return d;
}

// Creates `object` with `create` when it does not exist yet; logs `failure` when that fails.
template <typename T, typename Desc>
bool Ensure(T*& object, HRESULT (*create)(const Desc*, T**), const Desc& desc, const char16_t* failure) {
    // An object that already exists is kept as it is, so running setup again after a partial
    // failure creates only what is still missing.
    if (object) return true;
    if (create(&desc, &object) == S_OK) return true;
    // The slot goes back to null whatever the create call wrote into it, so a later Ensure tries
    // again rather than taking the slot for made.
    object = nullptr;
    LogPutUtf16(failure);
    return false;
}

// A null rectangle becomes the whole level 0 of the texture; for a texture of 256 x 128 that is
// {0, 0, 256, 128}.
RECT WholeOr(const RECT* rect, const D3D11_TEXTURE2D_DESC& desc) {
    return rect ? *rect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
}

}  // namespace

// The && chain stops at the first object that cannot be made, and that object's own message is the
// one logged. The call then returns -1 without the success line.
int D3D11Gfx_SimpleTransferSetup() {
    // `s` refers to the shared graphics state, so the objects made here outlive the call and are
    // used by every D3D11Gfx_SimpleTransfer.
    D3D11SimpleTransferStates& s = D3D11GfxStateGet().transfer;
    LogPutUtf16(u"画像の単純転送処理の初期化... ");
    // The quad is a strip of top-left, top-right, bottom-left, bottom-right with y flipped into
    // clip space. Its triangles wind clockwise on screen, which counts as front-facing with
    // FrontCounterClockwise left FALSE. The back-face culling set here therefore keeps the quad.
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    raster.CullMode = D3D11_CULL_BACK;
    raster.DepthClipEnable = TRUE;
    D3D11_DEPTH_STENCIL_DESC depth{};
    // The depth test always passes and nothing is written, and every stencil operation is KEEP. A
    // transfer neither depends on nor changes depth or stencil contents.
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    depth.StencilReadMask = depth.StencilWriteMask = 0xFF;
    depth.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    depth.BackFace = depth.FrontFace;
    const bool made = Ensure(s.opaqueBlend, &D3D11Api_CreateBlendState, TransferBlend(false),
                             u"単純転送用の ID3D11BlendState の作成に失敗しました\n") &&
                      Ensure(s.alphaBlend, &D3D11Api_CreateBlendState, TransferBlend(true),
                             u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n") &&
                      Ensure(s.pointSampler, &D3D11Api_CreateSamplerState,
                             TransferSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP),
                             u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n") &&
                      Ensure(s.bilinearSampler, &D3D11Api_CreateSamplerState,
                             TransferSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP),
                             u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n") &&
                      Ensure(s.pointWrapSampler, &D3D11Api_CreateSamplerState,
                             TransferSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP),
                             u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n") &&
                      Ensure(s.rasterizer, &D3D11Api_CreateRasterizerState, raster,
                             u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n") &&
                      Ensure(s.depthStencil, &D3D11Api_CreateDepthStencilState, depth,
                             u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
    // After a failure, the objects made before it stay in the state; a later setup keeps them, and
    // D3D11Gfx_SimpleTransferRelease drops them.
    if (!made) return -1;
    LogPutUtf16(u"成功\n");
    return 0;
}

// Hands each of the seven objects made by setup to D3D11Api_Drop, together with the release
// function of its type.
int D3D11Gfx_SimpleTransferRelease() {
    D3D11SimpleTransferStates& s = D3D11GfxStateGet().transfer;
    D3D11Api_Drop(s.pointSampler, &D3D11Api_SamplerStateRelease);
    D3D11Api_Drop(s.bilinearSampler, &D3D11Api_SamplerStateRelease);
    D3D11Api_Drop(s.pointWrapSampler, &D3D11Api_SamplerStateRelease);
    D3D11Api_Drop(s.rasterizer, &D3D11Api_RasterizerStateRelease);
    D3D11Api_Drop(s.depthStencil, &D3D11Api_DepthStencilStateRelease);
    D3D11Api_Drop(s.opaqueBlend, &D3D11Api_BlendStateRelease);
    D3D11Api_Drop(s.alphaBlend, &D3D11Api_BlendStateRelease);
    return 0;
}

// Builds four vertices, writes them into the common vertex buffer, and binds its own states
// straight on the device. It then draws a four-vertex strip and binds back what the device state
// cache records. When the buffer cannot be set up or mapped, nothing is drawn and the device
// states are untouched, and the result is still 0.
int D3D11Gfx_SimpleTransfer(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                            ID3D11Texture2D* dest, ID3D11RenderTargetView* destTarget, const RECT* destRect,
                            int bilinear, int alphaBlend, ID3D11VertexShader* vertexShader,
                            ID3D11PixelShader* pixelShader, ID3D11Texture2D* second,
                            ID3D11ShaderResourceView* secondView, const RECT* secondRect, const float* customVertices,
                            ID3D11Texture2D* third, ID3D11ShaderResourceView* thirdView, unsigned char thirdWrap) {
    // Vertices gathered before go to the target they were gathered for, under their own states.
    D3D11Gfx_VertexBatchFlush(-1, 0);
    const D3D11SimpleTransferStates& s = D3D11GfxStateGet().transfer;
    const D3D11BaseShaders& shaders = D3D11BaseShadersGet();
    const D3D11BaseInputLayouts& layouts = D3D11BaseInputLayoutsGet();
    D3D11_TEXTURE2D_DESC sourceDesc{}, destDesc{}, secondDesc{};
    D3D11Api_Texture2DGetDesc(source, &sourceDesc);
    D3D11Api_Texture2DGetDesc(dest, &destDesc);
    if (second) D3D11Api_Texture2DGetDesc(second, &secondDesc);
    // Source and destination rectangles fall back to the whole texture; the second rectangle is
    // only read when a second texture is given.
    const RECT from = WholeOr(sourceRect, sourceDesc), to = WholeOr(destRect, destDesc);
    const RECT also = second ? WholeOr(secondRect, secondDesc) : RECT{0, 0, 0, 0};
    // clipX and clipY turn destination pixels into clip space, with y pointing up. On a 640 x 480
    // target, x 0, 320 and 640 become -1, 0 and 1. y 0 becomes +1 and y 480 becomes -1.
    const float dw = float(destDesc.Width), dh = float(destDesc.Height);
    auto clipX = [&](float x) { return x / dw * 2.0f - 1.0f; };
    auto clipY = [&](float y) { return -(y / dh * 2.0f - 1.0f); };

    const bool custom = customVertices != nullptr;
    // A standard vertex is 6 floats (24 bytes): position, source coordinate, second coordinate. A
    // custom vertex is 18 floats (72 bytes): position plus eight coordinate pairs. The array is
    // sized for four of the larger.
    const int stride = custom ? 72 : 24;
    float vertices[4 * 18];
    for (int i = 0; i < 4; ++i) {
        const bool right = i & 1, bottom = i & 2;  // top-left, top-right, bottom-left, bottom-right
        // The output advances by stride / 4 floats, 6 or 18, so the four vertices lie packed one
        // after another in either format.
        float* out = vertices + i * (stride / 4);
        if (custom) {
            // Custom input records lie 21 floats apart. Only the first two are converted to clip
            // space; floats 5 to 20 are copied as they are, so their texture coordinates must
            // already be normalised.
            const float* in = customVertices + i * 21;
            out[0] = clipX(in[0]);
            out[1] = clipY(in[1]);
            std::memcpy(out + 2, in + 5, 16 * sizeof(float));
            continue;
        }
        out[0] = clipX(float(right ? to.right : to.left));
        out[1] = clipY(float(bottom ? to.bottom : to.top));
        // Source pixels are divided by the texture size: left 64 of a 256-wide texture gives u
        // 0.25.
        out[2] = float(right ? from.right : from.left) / float(sourceDesc.Width);
        out[3] = float(bottom ? from.bottom : from.top) / float(sourceDesc.Height);
        // Without a second texture, its coordinates are zero and the shader gets nothing
        // meaningful from them.
        out[4] = second ? float(right ? also.right : also.left) / float(secondDesc.Width) : 0.0f;
        out[5] = second ? float(bottom ? also.bottom : also.top) / float(secondDesc.Height) : 0.0f;
    }
    // The buffer must hold four vertices: 96 bytes standard, 288 bytes custom.
    if (D3D11Gfx_CommonVertexBufferSetup(stride * 4) != 0) return 0;
    ID3D11Buffer* buffer = D3D11CommonVertexBufferGet().buffer;
    D3D11_MAPPED_SUBRESOURCE mapped;
    // WRITE_DISCARD gives up the buffer's earlier contents, so the map need not wait for draws
    // that still read them.
    if (D3D11Api_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return 0;
    std::memcpy(mapped.pData, vertices, size_t(stride) * 4);
    D3D11Api_Unmap(buffer, 0);

    // No depth view is bound, which matches the depth state that neither tests nor writes.
    D3D11Api_OMSetRenderTargets(1, &destTarget, nullptr);
    ID3D11ShaderResourceView* views[3] = {sourceView, secondView, thirdView};
    // Only one, two or three slots are touched. The same count limits the samplers set here and
    // the views and samplers restored after the draw.
    const UINT viewCount = third ? 3 : second ? 2 : 1;
    D3D11Api_PSSetShaderResources(0, viewCount, views);
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, dw, dh, 0.0f, 1.0f};
    D3D11Api_RSSetViewports(1, &viewport);
    ID3D11SamplerState* first = bilinear ? s.bilinearSampler : s.pointSampler;
    // Slots 0 and 1 share the chosen filter. Slot 2 takes the wrapping point sampler only with
    // thirdWrap; otherwise it uses the same sampler as the others.
    ID3D11SamplerState* samplers[3] = {first, first, thirdWrap ? s.pointWrapSampler : first};
    D3D11Api_PSSetSamplers(0, viewCount, samplers);
    D3D11Api_RSSetState(s.rasterizer);
    D3D11Api_OMSetDepthStencilState(s.depthStencil, 0);
    // Neither blend state reads the blend factor; the mask 0xFFFFFFFF enables every sample.
    const FLOAT factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    D3D11Api_OMSetBlendState(alphaBlend ? s.alphaBlend : s.opaqueBlend, factor, 0xFFFFFFFF);
    D3D11Api_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    D3D11Api_IASetInputLayout(custom ? layouts.transfer8 : layouts.transfer);
    // A shader passed in takes precedence; otherwise the base shader that matches the vertex
    // format is used, like the input layout above.
    D3D11Api_VSSetShader(vertexShader ? vertexShader : custom ? shaders.transferVertex8 : shaders.transferVertex);
    D3D11Api_PSSetShader(pixelShader ? pixelShader : shaders.transferPixel);
    // The quad goes straight to the rasteriser, whatever geometry shader a model draw left.
    if (D3D11DeviceStateGet().geometryShader) D3D11Api_GSSetShader(nullptr);
    const UINT strideBytes = UINT(stride), offset = 0;
    D3D11Api_IASetVertexBuffers(0, 1, &buffer, &strideBytes, &offset);
    D3D11Api_Draw(4, 0);
    ++GraphicsStateGet().drawCallCount;
    // What the state cache holds goes back, so that it still tells the truth about the device.
    const D3D11DeviceState& c = D3D11DeviceStateGet();
    ID3D11Buffer* cachedBuffer = c.vertexBuffer;
    D3D11Api_IASetVertexBuffers(0, 1, &cachedBuffer, &c.vertexStride, &offset);
    D3D11Api_VSSetShader(c.vertexShader);
    D3D11Api_PSSetShader(c.pixelShader);
    if (c.geometryShader) D3D11Api_GSSetShader(c.geometryShader);
    D3D11Api_IASetInputLayout(c.inputLayout);
    D3D11Api_IASetPrimitiveTopology(c.topology);
    D3D11Api_OMSetBlendState(c.blendObject, factor, 0xFFFFFFFF);
    D3D11Api_OMSetDepthStencilState(c.depthObject, 0);
    D3D11Api_RSSetState(c.rasterObject);
    // Only the sampler and view slots overwritten above are restored, using the count from the
    // binding.
    D3D11Api_PSSetSamplers(0, viewCount, c.samplerObjects);
    // The render targets come back through D3D11Gfx_RenderTargetsApply rather than from a cached
    // view, and the cached viewport follows.
    D3D11Gfx_RenderTargetsApply();
    D3D11Api_RSSetViewports(1, &c.viewport);
    D3D11Api_PSSetShaderResources(0, viewCount, c.views);
    return 0;
}

}  // namespace MxLib
