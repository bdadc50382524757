#pragma once
// The simple transfer: one textured quad from a rectangle of one texture into a rectangle of
// a render target, bypassing the state cache. The present, the mask screen and the filters
// use it.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct D3D11SimpleTransferStates {
    ID3D11SamplerState* pointSampler;
    ID3D11SamplerState* bilinearSampler;
    ID3D11SamplerState* pointWrapSampler;
    ID3D11RasterizerState* rasterizer;
    ID3D11DepthStencilState* depthStencil;
    ID3D11BlendState* opaqueBlend;
    ID3D11BlendState* alphaBlend;
};

int D3D11Gfx_SimpleTransferSetup();
int D3D11Gfx_SimpleTransferRelease();

// Rectangles are left, top, right, bottom; null stands for the whole texture. Custom vertices
// are four records of 21 floats: destination x, y in pixels, three unread floats, eight
// texture-coordinate pairs.
int D3D11Gfx_SimpleTransfer(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* sourceRect,
                            ID3D11Texture2D* dest, ID3D11RenderTargetView* destTarget, const RECT* destRect,
                            int bilinear, int alphaBlend, ID3D11VertexShader* vertexShader,
                            ID3D11PixelShader* pixelShader, ID3D11Texture2D* second,
                            ID3D11ShaderResourceView* secondView, const RECT* secondRect, const float* customVertices,
                            ID3D11Texture2D* third, ID3D11ShaderResourceView* thirdView, unsigned char thirdWrap);

}  // namespace MxLib
