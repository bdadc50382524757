#pragma once
// The Direct3D 11 objects of one texture piece of a hardware graph, the uploads of image
// rectangles into them, the read-back of textures for the CPU, and the maximum-brightness volume.
#include <cstdint>

#include "mxlib/graphics/d3d11/d3d11_api.h"
#include "mxlib/graphics/graph_record.h"

namespace MxLib {

struct BASEIMAGE;
struct COLOR_FORMAT;
struct IMAGE_RECT;

struct D3D11GraphTexture {
    ID3D11Texture2D* multisampleTexture;  // multisampled graphs: drawn into, then resolved into `texture`
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* view;
    ID3D11RenderTargetView** targets;  // faces x mip levels, render-target graphs only
    ID3D11Texture2D* depthTexture;
    ID3D11DepthStencilView** depthViews;  // one per mip level
    ID3D11ShaderResourceView* depthView;
};

static_assert(sizeof(D3D11GraphTexture) <= size_t(kGraphPlatformAreaBytes), "a piece's texture record fits its area");
// The texture record of a hardware graph's piece, kept in the piece's platform area.
inline D3D11GraphTexture* D3D11Gfx_PieceTextureGet(const GRAPH_ORIG_PIECE* piece) {
    return static_cast<D3D11GraphTexture*>(piece->platform);
}

// The texture record of a hardware graph's first draw piece, null for none.
inline D3D11GraphTexture* D3D11Gfx_GraphFirstTextureGet(const GRAPH_RECORD* graph) {
    if (!graph || !graph->orig || !graph->orig->desc[kDescHardware] || graph->drawPieceCount < 1) return nullptr;
    return D3D11Gfx_PieceTextureGet(GraphDrawPiecesGet(graph)[0].origPiece);
}
// The device objects of every piece of a hardware `orig` (only those not made yet); 0 or -1.
int D3D11Gfx_GraphOrigTextureCreate(GRAPH_ORIG* orig, int async);
int D3D11Gfx_GraphOrigTextureRelease(GRAPH_ORIG* orig);

// The objects of one piece of `orig` that do not exist yet, for a texture of width x height
// (the orig's format, mip levels, cube faces and render-target kind); 0 or -1. With `async` (a
// loader thread) the device calls run on the main thread: the device is single-threaded.
int D3D11Gfx_PieceTextureCreate(const GRAPH_ORIG* orig, D3D11GraphTexture* piece, int width, int height, int async = 0);
int D3D11Gfx_PieceTextureRelease(const GRAPH_ORIG* orig, D3D11GraphTexture* piece);
// What was drawn into a multisampled piece, resolved into its texture (the same subresource);
// nothing for a piece of one sample.
int D3D11Gfx_TextureResolve(const D3D11GraphTexture* t, int subresource, DXGI_FORMAT format);

// A rectangle of `image` into the graph's textures at (destX, destY) of the graph, or of its whole
// image with wholeOrig: every piece it overlaps, each by the upload its mip levels ask for.
int D3D11Gfx_ImageToGraphBlt(const MX_RECT* source, int destX, int destY, HANDLE_ID graph, const BASEIMAGE* image,
                             const BASEIMAGE* alphaImage, int convertOption, int transparent, int wholeOrig, int async);

// Whether an image of a compressed format (1-7) must be converted before it goes into `orig`.
int D3D11Gfx_ImageConvertNeedCheck(const GRAPH_ORIG* orig, int imageFormat, int* needConvert, int alphaImageFormat,
                                   int* alphaNeedConvert);

// The shared conversion buffer, grown to `bytes` (never shrunk); 0 or -1.
int Graphics_D3D11_Texture_SetupCommonBuffer(unsigned bytes);
int D3D11Gfx_TextureCommonBufferFree();

// A rectangle of `image` into the texture rectangle of one piece of a graph without mip maps;
// where the rectangle reaches the piece's right or bottom edge inside a larger texture, the last
// column and row are repeated once beyond it.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GRAPH_ORIG* orig, const IMAGE_RECT* source,
                                                         const IMAGE_RECT* dest, ID3D11Texture2D* texture,
                                                         int textureWidth, int textureHeight, int pieceWidth,
                                                         int pieceHeight, const BASEIMAGE* image,
                                                         const BASEIMAGE* alphaImage, const COLOR_FORMAT* colorData,
                                                         int convertOption, int transparent, int async);
// The same for a graph with mip maps: every level made by halving the one above.
int D3D11Gfx_ImageToTextureMipBlt(const GRAPH_ORIG* orig, const IMAGE_RECT* source, const IMAGE_RECT* dest,
                                  ID3D11Texture2D* texture, int textureWidth, int textureHeight, const BASEIMAGE* image,
                                  const BASEIMAGE* alphaImage, const COLOR_FORMAT* colorData, int convertOption,
                                  int transparent, int async);

// Maps a staging copy of one level and slice of `texture` for reading into `out` (rect null:
// the whole level); the staging texture is handed back mapped, for D3D11Gfx_TextureReadbackUnmap.
int D3D11Gfx_TextureReadbackMap(ID3D11Texture2D* texture, int arraySlice, int mip, const RECT* rect, BASEIMAGE* out,
                                ID3D11Texture2D** staging);
int D3D11Gfx_TextureReadbackUnmap(ID3D11Texture2D* staging);

// The colour of the top-left pixel of a locked image as 0xFFRRGGBB.
uint32_t D3D11Gfx_PixelColorRead(const BASEIMAGE& image);

// The colour of the same hue and saturation at full brightness.
void RgbToMaxBrightnessRgb(int r, int g, int b, unsigned char* outR, unsigned char* outG, unsigned char* outB);
int D3D11Gfx_MaxBrightnessVolumeCreate();

}  // namespace MxLib
