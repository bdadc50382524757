#pragma once
// The Direct3D 9 textures of hardware graphs, one per piece in the piece's platform area, and
// the transfer of image rectangles into them.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/graph_record.h"

namespace MxLib {

struct BASEIMAGE;
struct MOVIE_REC;

struct D3D9GraphTexture {
    IDirect3DTexture9* texture;      // null for a cube map
    IDirect3DSurface9* surfaces[6];  // level 0 in slot 0, or the level-0 surfaces of the six cube faces
    IDirect3DSurface9* multisample;  // the multisampled render target drawn into instead, or null
    IDirect3DSurface9* depth;        // a depth surface of the render target's own, or null
    IDirect3DCubeTexture9* cube;     // the texture of a cube map
};

static_assert(sizeof(D3D9GraphTexture) <= size_t(kGraphPlatformAreaBytes), "a piece's texture record fits its area");
// The texture record of a hardware graph's piece, kept in the piece's platform area.
inline D3D9GraphTexture* D3D9Gfx_PieceTextureGet(const GRAPH_ORIG_PIECE* piece) {
    return static_cast<D3D9GraphTexture*>(piece->platform);
}
// What a piece is drawn with: its texture, or a cube map's; null for a piece that has none (one a
// rebuild could not make).
inline IDirect3DBaseTexture9* D3D9Gfx_PieceDrawTextureGet(const GRAPH_ORIG_PIECE* piece) {
    const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(piece);
    if (t->texture) return t->texture;
    return t->cube;
}

// The texture and level-0 surface of every piece of a hardware `orig` that has none yet (render
// targets for a drawable graph, cleared to black and transparent; a managed graph's in the
// managed pool, written where they lie, unless the device is 9Ex, which clears the graph's
// managed flag; else in the default pool, filled through system-memory surfaces); 0 or -1
// (logged).
int D3D9Gfx_GraphOrigTextureCreate(GRAPH_ORIG* orig, int async);
int D3D9Gfx_GraphOrigTextureRelease(GRAPH_ORIG* orig);
// A pooled system-memory texture of a piece's size, of the graph's mip levels and table format
// (waiting on the main thread while every match is busy); its pool index, or -1.
int D3D9Gfx_GraphSysMemTextureAcquire(const GRAPH_ORIG* orig, const GRAPH_ORIG_PIECE& piece, int async);

// The rectangle (texels in the piece's texture, pixels in the image) into one piece. Without mip
// maps, where it reaches the piece's right or bottom edge inside a larger texture, the last column
// and row are repeated once beyond it, as the sampler may read there.
int D3D9Gfx_PieceImageBlt(const GRAPH_ORIG* orig, const GRAPH_ORIG_PIECE& piece, const MX_RECT& texels,
                          const MX_RECT& pixels, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transparent,
                          int async);

// Every draw piece of a render-target graph filled with 0xAARRGGBB; 2 for another graph, -1
// without a device.
int D3D9Gfx_GraphFill(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int async);
// Whether images of DXT kind `kind` (1-5 for DXT1-5), and of `alphaKind` (negative: none), must be
// decoded before they go into `orig`: a hardware graph takes the kind of its own format as it is.
int D3D9Gfx_DxtDecodeNeedCheck(const GRAPH_ORIG* orig, int kind, int* decode, int alphaKind, int* alphaDecode);
// The multisampled render target of `piece` into its surface `slot`.
int D3D9Gfx_MultiSampleResolve(const GRAPH_ORIG_PIECE* piece, int slot);

// The movie's current frame (the surface its decoder holds) into the graph's first texture over
// the graph's image size; -1 without a device, a frame surface or a texture to take it.
int D3D9Gfx_MovieFrameToGraphCopy(const MOVIE_REC* movie, GRAPH_RECORD* graph);

// A rectangle of `image` into the graph's textures at (destX, destY) of the graph, or of its whole
// image with wholeOrig: every piece it overlaps.
int D3D9Gfx_ImageToGraphBlt(const MX_RECT* source, int destX, int destY, HANDLE_ID graph, const BASEIMAGE* image,
                            const BASEIMAGE* alphaImage, int transparent, int wholeOrig, int async);

}  // namespace MxLib
