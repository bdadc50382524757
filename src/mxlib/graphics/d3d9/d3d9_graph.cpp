// Textures of hardware graphs under Direct3D 9 and the image transfer into them.
#include "mxlib/graphics/d3d9/d3d9_graph.h"

#include <algorithm>
#include <iterator>

#include "mxlib/core/log.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/convert_blit.h"
#include "mxlib/movie/movie.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/d3d9/d3d9_texture.h"

namespace MxLib {

namespace {

// A stored level count of 0 means one level, so texture creation and the system-memory pool ask
// for at least 1.
int MipLevels(const GRAPH_ORIG* orig) {
    return std::max(1, int(orig->desc[kDescMipLevels]));
}

// The texture formats of DXT kinds 1-5.
constexpr D3DFORMAT kDxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

// An index outside the format table gives D3DFMT_UNKNOWN, which texture creation refuses with a
// log line.
D3DFORMAT OrigFormat(const GRAPH_ORIG* orig) {
    return orig->formatIndex >= 0 && orig->formatIndex < kD3D9TextureFormatCount
               ? D3D9GfxStateGet().textureFormats[orig->formatIndex]
               : D3DFMT_UNKNOWN;
}

// Whether the graph's textures lie in the managed pool: locked and written where they lie, never
// the target of an UpdateTexture or UpdateSurface.
bool InManagedPool(const GRAPH_ORIG* orig) {
    // A drawable graph is never managed, whatever its managed flag says.
    return orig->desc[kDescManaged] && !orig->desc[kDescDrawable];
}

}  // namespace

// For each piece of a hardware graph, makes only the objects it still lacks, so a call after a
// partial failure fills in the rest. Returns 0 at once for a graph without the hardware flag.
// Returns -1 without a device, on an unknown format, or on the first failed creation, with that
// pointer set back to null and earlier pieces kept.
int D3D9Gfx_GraphOrigTextureCreate(GRAPH_ORIG* orig, int async) {
    if (!D3D9Api_DeviceExists()) return -1;
    if (!orig->desc[kDescHardware]) return 0;
    const D3DFORMAT format = OrigFormat(orig);
    if (format == D3DFMT_UNKNOWN) {
        LogPutUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const D3D9GfxState& d = D3D9GfxStateGet();
    const bool cube = orig->desc[kDescCube] != 0, drawable = orig->desc[kDescDrawable] != 0;
    const DWORD usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
    for (int i = 0; i < orig->pieceCount; ++i) {
        const GRAPH_ORIG_PIECE& p = orig->pieces[i];
        // 9Ex has no managed pool. Elsewhere the system keeps a picture's copy and pages it in, so
        // a game's pictures need not all fit in video memory.
        if (D3D9Api_ExObjectExists()) orig->desc[kDescManaged] = 0;
        // Under 9Ex the managed flag was just cleared on the graph itself, so the pool is default
        // here and later uploads to this graph take the default-pool paths too.
        const D3DPOOL pool = InManagedPool(orig) ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
        D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(&p);
        const UINT width = UINT(p.textureWidth), height = UINT(p.textureHeight);
        if (drawable && !cube) {
            // The device narrows a nonzero count to what it supports for this format, and the
            // result is written back, so the stored desc shows the sampling actually used.
            int count = orig->desc[kDescMultiSample], quality = orig->desc[kDescMultiSampleQuality];
            if (count) {
                D3D9Api_MultisampleFitAsync(format, &count, &quality, 0, async);
                orig->desc[kDescMultiSample] = uint8_t(count), orig->desc[kDescMultiSampleQuality] = uint8_t(quality);
            }
            // A count of 0 is D3DMULTISAMPLE_NONE.
            const auto type = D3DMULTISAMPLE_TYPE(count);
            if (count && !t->multisample &&
                FAILED(D3D9Api_CreateRenderTargetAsync(width, height, format, type, DWORD(quality), FALSE,
                                                       &t->multisample, async))) {
                t->multisample = nullptr;
                LogPutUtf16(u"書き込み専用サーフェスの作成に失敗しました\n");
                return -1;
            }
            // A depth buffer serves only targets of its own multisampling.
            D3D9Api_Drop(t->depth);
            // The old depth surface is always dropped. A new one is made only when the graph's
            // sampling differs from the device's (for example an unsampled device and a graph
            // count of 4) or the graph asks for its own depth buffer; its format is chosen by
            // depthBufferCode clamped to 0-2.
            if ((d.multisampleCount != 0) != (count != 0) || orig->depthBufferFlag) {
                const D3DFORMAT depth = d.depthFormats[std::clamp(int(orig->depthBufferCode), 0, 2)];
                if (FAILED(D3D9Api_CreateDepthStencilSurfaceAsync(width, height, depth, type, DWORD(quality), FALSE,
                                                                  &t->depth, async))) {
                    t->depth = nullptr;
                    LogPutUtf16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
                    return -1;
                }
            }
        }
        if (cube) {
            // The cube's edge is the piece's texture width; the height is not used.
            if (!t->cube && FAILED(D3D9Api_CreateCubeTextureAsync(width, UINT(MipLevels(orig)), usage, format, pool,
                                                                  &t->cube, async))) {
                t->cube = nullptr;
                LogPutUtf16(u"キューブマップテクスチャの作成に失敗しました\n");
                return -1;
            }
            // All six face surfaces are kept at level 0, so surfaces[0] to [5] hold the faces in
            // D3DCUBEMAP_FACES order.
            for (int face = 0; face < 6; ++face)
                if (!t->surfaces[face] && FAILED(D3D9Api_CubeTextureGetCubeMapSurfaceAsync(
                                              t->cube, D3DCUBEMAP_FACES(face), 0, &t->surfaces[face], async))) {
                    t->surfaces[face] = nullptr;
                    LogPutUtf16(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
                    return -1;
                }
        } else {
            if (!t->texture && FAILED(D3D9Api_CreateTextureAsync(width, height, UINT(MipLevels(orig)), usage, format,
                                                                 pool, &t->texture, async))) {
                t->texture = nullptr;
                LogPutUtf16(u"テクスチャの作成に失敗しました\n");
                return -1;
            }
            // A plain texture uses only surfaces[0].
            if (!t->surfaces[0] && FAILED(D3D9Api_TextureGetSurfaceLevelAsync(t->texture, 0, &t->surfaces[0], async))) {
                t->surfaces[0] = nullptr;
                LogPutUtf16(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
                return -1;
            }
        }
        // Pieces that are not render targets end here, unfilled.
        if (!drawable) continue;
        // A render target starts black and transparent, its multisampled target too.
        for (IDirect3DSurface9* surface : t->surfaces)
            if (surface) D3D9Api_ColorFillAsync(surface, nullptr, 0, async);
        if (t->multisample) D3D9Api_ColorFillAsync(t->multisample, nullptr, 0, async);
    }
    return 0;
}

// Acquires a pooled system-memory texture matching the piece's texture size, level count and
// format. The result is the pool entry index, and TextureImageBlt treats a negative one as
// failure.
int D3D9Gfx_GraphSysMemTextureAcquire(const GRAPH_ORIG* orig, const GRAPH_ORIG_PIECE& piece, int async) {
    return D3D9Gfx_SysMemTextureAcquireWait(piece.textureWidth, piece.textureHeight, MipLevels(orig), OrigFormat(orig),
                                            async);
}

// Skips graphs without the hardware flag. For each piece, the surfaces, the multisampled target
// and the depth surface go first. Then the drawn texture is unhooked from the draw setting, the
// blend setting and the stages before the cube and plain texture are dropped.
int D3D9Gfx_GraphOrigTextureRelease(GRAPH_ORIG* orig) {
    if (!orig->desc[kDescHardware]) return 0;
    D3D9DeviceState& state = D3D9DeviceStateGet();
    for (int i = 0; i < orig->pieceCount; ++i) {
        D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(&orig->pieces[i]);
        for (IDirect3DSurface9*& surface : t->surfaces) D3D9Api_Drop(surface);
        D3D9Api_Drop(t->multisample);
        D3D9Api_Drop(t->depth);
        // No stage or draw setting may keep a texture that goes (cube maps are drawn with too).
        IDirect3DBaseTexture9* drawn = D3D9Gfx_PieceDrawTextureGet(&orig->pieces[i]);
        // A piece with no drawn texture moves on without the two final drops.
        if (!drawn) continue;
        if (state.drawTexture == drawn) D3D9Gfx_DrawSettingTextureSet(nullptr);
        if (state.blendTexture == drawn) D3D9Gfx_DrawSettingBlendTextureSet(nullptr, 0, 0);
        D3D9Gfx_StageTextureForget(drawn);
        D3D9Api_Drop(t->cube);
        D3D9Api_Drop(t->texture);
    }
    return 0;
}

// Copies the current movie frame's surface into level 0 of the graph's first piece only. Returns
// -1 without a device, frame, hardware graph, piece or texture, and on a failed copy.
int D3D9Gfx_MovieFrameToGraphCopy(const MOVIE_REC* movie, GRAPH_RECORD* graph) {
    if (!D3D9Api_DeviceExists()) return -1;
    auto* frame = movie && movie->theora ? static_cast<IDirect3DSurface9*>(movie->theora->surface) : nullptr;
    const GRAPH_ORIG* orig = graph ? graph->orig : nullptr;
    if (!frame || !orig || !orig->desc[kDescHardware] || orig->pieceCount < 1) return -1;
    IDirect3DTexture9* texture = D3D9Gfx_PieceTextureGet(&orig->pieces[0])->texture;
    if (!texture) return -1;
    // Queued vertex and model draws are issued and the scene is closed before StretchRect, so they
    // come ahead of the copy.
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    D3D9Gfx_SceneEnd();
    IDirect3DSurface9* level = nullptr;
    if (FAILED(D3D9Api_TextureGetSurfaceLevel(texture, 0, &level))) return -1;
    // Never past either surface: a frame smaller than the graph copies what it has.
    D3DSURFACE_DESC from{}, to{};
    frame->GetDesc(&from);
    level->GetDesc(&to);
    // For example, a 640x360 graph, a 640x368 frame and a 1024x512 texture copy the rectangle
    // 0,0,640,360.
    const RECT rect{0, 0, std::min({LONG(orig->width), LONG(from.Width), LONG(to.Width)}),
                    std::min({LONG(orig->height), LONG(from.Height), LONG(to.Height)})};
    const HRESULT copied =
        rect.right > 0 && rect.bottom > 0 ? D3D9Api_StretchRect(frame, &rect, level, &rect, D3DTEXF_NONE) : E_FAIL;
    // Drops the reference that GetSurfaceLevel added.
    level->Release();
    return FAILED(copied) ? -1 : 0;
}

// Returns 2, not -1, for a graph that is not a hardware render target; it returns -1 only without
// a device.
int D3D9Gfx_GraphFill(GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int async) {
    if (!D3D9Api_DeviceExists()) return -1;
    const GRAPH_ORIG* orig = graph->orig;
    if (!orig || !orig->desc[kDescHardware] || !orig->desc[kDescDrawable]) return 2;
    D3D9Gfx_VertexBatchFlush(async);
    D3D9Gfx_PendingModelDrawFlush();
    D3D9Gfx_SceneEnd();
    // Each component keeps only its low 8 bits, so red 300 becomes 44.
    const D3DCOLOR colour = D3DCOLOR_ARGB(alpha & 0xFF, red & 0xFF, green & 0xFF, blue & 0xFF);
    const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(graph);
    for (int i = 0; i < graph->drawPieceCount; ++i) {
        const GRAPH_DRAW_PIECE& p = pieces[i];
        // Only the part of the piece that the draw piece uses is filled, and only in surfaces[0];
        // the other faces of a cube map are not filled.
        const RECT rect{p.sourceX, p.sourceY, p.sourceX + p.width, p.sourceY + p.height};
        const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(p.origPiece);
        // The multisampled target too: its next resolve would bring the old picture back.
        for (IDirect3DSurface9* surface : {t->surfaces[0], t->multisample})
            if (surface) D3D9Api_ColorFillAsync(surface, &rect, colour, async);
    }
    return 0;
}

// Sets *decode and *alphaDecode, each only when non-null, to 1 where the image's block kind must
// be decoded before upload. A software graph decodes kinds 1-7. A hardware one always decodes 6
// and 7, and decodes 1-5 only when its texture format differs: kind 1 into a DXT5 texture decodes,
// kind 5 into DXT5 does not. Always returns 0.
int D3D9Gfx_DxtDecodeNeedCheck(const GRAPH_ORIG* orig, int kind, int* decode, int alphaKind, int* alphaDecode) {
    const bool hardware = orig->desc[kDescHardware] != 0;
    const D3DFORMAT format = hardware ? OrigFormat(orig) : D3DFMT_UNKNOWN;
    const auto need = [&](int k) {
        if (!hardware) return k >= 1 && k <= 7 ? 1 : 0;
        // No texture here takes BC7 blocks (kinds 6 and 7): sent as they are they would be read
        // as pixels.
        if (k == 6 || k == 7) return 1;
        return k >= 1 && k <= 5 && kDxt[k - 1] != format ? 1 : 0;
    };
    if (decode) *decode = need(kind);
    if (alphaDecode) *alphaDecode = need(alphaKind);
    return 0;
}

// Resolves the whole multisampled target into surface `slot` (0-5) with StretchRect. It does
// nothing when there is no multisampled target, the slot is out of range or the surface is
// missing; the result is always 0.
int D3D9Gfx_MultiSampleResolve(const GRAPH_ORIG_PIECE* piece, int slot) {
    const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(piece);
    if (t->multisample && slot >= 0 && slot < 6 && t->surfaces[slot])
        D3D9Api_StretchRect(t->multisample, nullptr, t->surfaces[slot], nullptr, D3DTEXF_NONE);
    return 0;
}

namespace {

// Uploads image pixels `pixels` into texels `texels` of a piece that TargetUpload does not serve.
// Returns -1 on failure, and also returns 0 when a DXT texture refuses the image.
int TextureImageBlt(const GRAPH_ORIG* orig, const GRAPH_ORIG_PIECE& piece, const MX_RECT& texels, const MX_RECT& pixels,
                    const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transparent, int async) {
    const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(&piece);
    IDirect3DTexture9* texture = t->texture;
    if (!texture && !t->cube) return -1;
    const int levels = MipLevels(orig);
    // Null when the texture's format has no colour-data description; DXT formats take that path
    // below.
    const COLOR_FORMAT* colorData = D3D9Gfx_FormatToColorData(OrigFormat(orig));
    // An image that fills the texture and carries its levels goes in level by level as it is: DXT
    // blocks of the texture's own kind, or plain levels made beforehand (each face of a cube map
    // with all its levels).
    const int kind = image->colorFormat.formatType;
    // A managed texture is written where it lies; any other through system memory.
    const bool managed = InManagedPool(orig);
    const int throughSysMem = managed ? 0 : 1;
    // Blocks keep the image's own sizes; the rectangles cover them in whole blocks.
    const auto covered = [kind](int side) { return kind >= 1 && kind <= 7 ? (side + 3) / 4 * 4 : side; };
    const bool whole = texels.left == 0 && texels.top == 0 && texels.right == piece.textureWidth &&
                       texels.bottom == piece.textureHeight && pixels.left == 0 && pixels.top == 0 &&
                       pixels.right == covered(image->width) && pixels.bottom == covered(image->height);
    // Blocks of the texture's own DXT kind go in undecoded, for example kind 5 into a D3DFMT_DXT5
    // texture.
    const bool blocks = kind >= 1 && kind <= 5 && kDxt[kind - 1] == OrigFormat(orig);
    if (whole && (blocks || (kind == 0 && levels >= 2 && colorData)) &&
        D3D9Gfx_ImageLevelsUsable(image, piece.textureWidth, piece.textureHeight, levels)) {
        // A cube map copies cubeFaces clamped to 1-6 faces, so cubeFaces 0 copies one; a plain
        // texture copies one.
        const int faces = t->cube ? std::clamp(int(image->cubeFaces), 1, 6) : 1;
        for (int face = 0; face < faces; ++face)
            if (D3D9Gfx_ImageLevelsCopy({texture, t->cube, face}, levels, image, colorData, throughSysMem, async) < 0)
                return -1;
        return 0;
    }
    if (!colorData) {
        // Any other image into a DXT texture is refused, and the texture keeps what it holds.
        if (std::find(std::begin(kDxt), std::end(kDxt), OrigFormat(orig)) == std::end(kDxt)) return -1;
        // Refused face by face without levels, once for the whole texture with them.
        const int refusals = t->cube && levels < 2 ? 6 : 1;
        for (int i = 0; i < refusals; ++i)
            LogPutUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    // A colour key is used only when transparency is asked, the texture format has alpha bits, and
    // no separate alpha image gives the alpha.
    const int colourKey = transparent && colorData->alphaWidth != 0 && !alphaImage ? 1 : 0;
    auto bltFace = [&](const MX_RECT& to, const MX_RECT& from, int face) {
        const IMAGE_RECT source{from.left, from.top, from.right, from.bottom};
        const IMAGE_RECT dest{to.left, to.top, to.right, to.bottom};
        // Each face of the image (and of its alpha image) lies a face's rows after the one before.
        BASEIMAGE faceImage = *image, faceAlpha = alphaImage ? *alphaImage : BASEIMAGE{};
        // With pitch 1024 and height 256, face 2 starts 524288 bytes in. faceImage is a copy, so
        // the caller's image is left as it was.
        faceImage.pixels = static_cast<uint8_t*>(image->pixels) + intptr_t(face) * image->pitch * image->height;
        if (alphaImage)
            faceAlpha.pixels =
                static_cast<uint8_t*>(alphaImage->pixels) + intptr_t(face) * alphaImage->pitch * alphaImage->height;
        // Without further levels the image goes straight into the locked rectangle.
        if (levels < 2)
            return D3D9Gfx_ImageBltNoMipmap(source, dest, throughSysMem, {texture, t->cube, face}, &faceImage,
                                            alphaImage ? &faceAlpha : nullptr, colorData, colourKey, orig->transColor,
                                            async);
        // With further levels, the mipmap blitter writes the rectangle and its smaller levels.
        return D3D9Gfx_ImageBltMipmap(source, dest, throughSysMem, {texture, t->cube, face}, levels, &faceImage,
                                      alphaImage ? &faceAlpha : nullptr, colorData, colourKey, orig->transColor, async);
    };
    if (t->cube) {
        // A cube map's piece is whole: its faces take the image's faces, without extra rows.
        for (int face = 0; face < std::clamp(int(image->cubeFaces), 1, 6); ++face)
            if (bltFace(texels, pixels, face) < 0) return -1;
        return 0;
    }
    // A piece filled whole (nothing to repeat beyond it) is made in a pooled system-memory texture
    // and goes over in one UpdateTexture.
    if (!managed && texels.left == 0 && texels.top == 0 && texels.right == piece.textureWidth &&
        texels.bottom == piece.textureHeight) {
        // The pool texture lies in system memory, so it is written directly (throughSysMem 0), and
        // UpdateTexture then moves its levels into the default-pool texture.
        const int entry = D3D9Gfx_GraphSysMemTextureAcquire(orig, piece, async);
        if (entry < 0) return -1;
        auto* memory = static_cast<IDirect3DTexture9*>(D3D9SysMemPoolGet().textures[entry].object);
        const IMAGE_RECT source{pixels.left, pixels.top, pixels.right, pixels.bottom};
        const IMAGE_RECT dest{texels.left, texels.top, texels.right, texels.bottom};
        int result = levels < 2 ? D3D9Gfx_ImageBltNoMipmap(source, dest, 0, {memory, nullptr, 0}, image, alphaImage,
                                                           colorData, colourKey, orig->transColor, async)
                                : D3D9Gfx_ImageBltMipmap(source, dest, 0, {memory, nullptr, 0}, levels, image,
                                                         alphaImage, colorData, colourKey, orig->transColor, async);
        if (result == 0 && FAILED(D3D9Api_UpdateTextureAsync(memory, texture, async))) result = -1;
        // The pool entry is released whether or not the writes succeeded.
        D3D9Gfx_SysMemTextureRelease(entry, async);
        return result;
    }
    auto blt = [&](const MX_RECT& to, const MX_RECT& from) { return bltFace(to, from, 0); };
    if (blt(texels, pixels) < 0) return -1;
    // With mip levels, the partial upload ends here without the edge repeat.
    if (levels > 1) return 0;
    // When the rectangle reaches the piece's used edge inside a larger texture, the last pixel
    // column is written once more, one texel past it. For example, usedWidth 300 in a 512 texture
    // with texels.right 300 fills texel column 300 from pixel column pixels.right - 1.
    const bool column = piece.usedWidth < piece.textureWidth && texels.right == piece.usedWidth;
    const bool row = piece.usedHeight < piece.textureHeight && texels.bottom == piece.usedHeight;
    if (column) {
        const MX_RECT to{texels.right, texels.top, texels.right + 1, texels.bottom};
        const MX_RECT from{pixels.right - 1, pixels.top, pixels.right, pixels.bottom};
        if (blt(to, from) < 0) return -1;
    }
    // Likewise the last pixel row goes into the texel row below the used height, and with both,
    // the corner texel takes the last pixel.
    if (row) {
        const MX_RECT to{texels.left, texels.bottom, texels.right + (column ? 1 : 0), texels.bottom + 1};
        const MX_RECT from{pixels.left, pixels.bottom - 1, pixels.right, pixels.bottom};
        if (blt(to, from) < 0) return -1;
        if (column) {
            const MX_RECT corner{texels.right, texels.bottom, texels.right + 1, texels.bottom + 1};
            const MX_RECT last{pixels.right - 1, pixels.bottom - 1, pixels.right, pixels.bottom};
            if (blt(corner, last) < 0) return -1;
        }
    }
    return 0;
}

// A render target takes an image rectangle through one system-memory surface of the rectangle's
// size, sent into each piece's surface: only the rectangle changes, and nothing is repeated past it.
class TargetUpload {
public:
    // Holds pointers only, so the graph, image and alpha image must outlive the upload.
    TargetUpload(const GRAPH_ORIG* orig, const MX_RECT& pixels, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                 int transparent, int async)
        : orig_(orig), pixels_(pixels), image_(image), alpha_(alphaImage), transparent_(transparent), async_(async) {}
    // Not copyable: the destructor releases memory_ and texture_, which a copy would release
    // twice.
    TargetUpload(const TargetUpload&) = delete;
    TargetUpload& operator=(const TargetUpload&) = delete;
    // Releases whichever staging object Begin made, also after a failed lock or update.
    ~TargetUpload() {
        if (memory_) D3D9Api_ReleaseAsync(memory_, async_);
        if (texture_) D3D9Api_ReleaseAsync(texture_, async_);
    }
    // Whether this path serves: a plain image into a render target that is no cube map.
    static bool Serves(const GRAPH_ORIG* orig, const BASEIMAGE* image) {
        return orig->desc[kDescDrawable] && !orig->desc[kDescCube] && image->colorFormat.formatType == 0 &&
               D3D9Gfx_FormatToColorData(OrigFormat(orig));
    }
    // The rectangle converted into the surface (or, when none can be had for an image of one
    // level in a graph of one piece, into a texture of the piece's size); -1 (logged) without either.
    int Begin() {
        const COLOR_FORMAT* colorData = D3D9Gfx_FormatToColorData(OrigFormat(orig_));
        const int width = pixels_.right - pixels_.left, height = pixels_.bottom - pixels_.top;
        const D3DFORMAT format = OrigFormat(orig_);
        const int colourKey = transparent_ && colorData->alphaWidth != 0 && !alpha_ ? 1 : 0;
        const IMAGE_RECT source{pixels_.left, pixels_.top, pixels_.right, pixels_.bottom};
        D3DLOCKED_RECT locked{};
        // The surface has the rectangle's size, so the conversion writes at 0,0 and Piece later
        // picks sub-rectangles out of it.
        if (SUCCEEDED(D3D9Api_CreateOffscreenPlainSurfaceAsync(UINT(width), UINT(height), format, D3DPOOL_SYSTEMMEM,
                                                               &memory_, async_))) {
            // The surface stays held after a failed lock; the destructor releases it.
            if (FAILED(D3D9Api_SurfaceLockRectAsync(memory_, &locked, nullptr, D3DLOCK_DISCARD, async_))) return -1;
            Convert(locked, colorData, 0, 0, source, colourKey);
            D3D9Api_SurfaceUnlockRectAsync(memory_, async_);
            return 0;
        }
        memory_ = nullptr;
        // The fallback needs an image of one mip level and a graph of one piece, because the
        // texture has the first piece's texture size and goes over whole by UpdateTexture.
        if (std::max(1, int(image_->mipMapCount)) == 1 && orig_->pieceCount <= 1 &&
            SUCCEEDED(D3D9Api_CreateTextureAsync(UINT(orig_->pieces[0].textureWidth),
                                                 UINT(orig_->pieces[0].textureHeight), 1, 0, format, D3DPOOL_SYSTEMMEM,
                                                 &texture_, async_)))
            return 0;
        texture_ = nullptr;
        LogPutUtf16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
        return -1;
    }
    // The share of the rectangle over one piece: image pixels `pixels` into its texels `texels`.
    int Piece(const GRAPH_ORIG_PIECE& piece, const MX_RECT& texels, const MX_RECT& pixels) {
        const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(&piece);
        if (!t->surfaces[0]) return -1;
        // On the texture path, each call locks level 0 again, converts only this piece's part at
        // its texel position, and sends the whole texture.
        if (texture_) {
            D3DLOCKED_RECT locked{};
            if (FAILED(D3D9Api_TextureLockRectAsync(texture_, 0, &locked, nullptr, 0, async_))) return -1;
            const COLOR_FORMAT* colorData = D3D9Gfx_FormatToColorData(OrigFormat(orig_));
            const IMAGE_RECT source{pixels.left, pixels.top, pixels.right, pixels.bottom};
            Convert(locked, colorData, texels.left, texels.top, source,
                    transparent_ && colorData->alphaWidth != 0 && !alpha_ ? 1 : 0);
            D3D9Api_TextureUnlockRectAsync(texture_, 0, async_);
            if (FAILED(D3D9Api_UpdateTextureAsync(texture_, t->texture, async_))) return -1;
        } else {
            // The piece's image rectangle is taken relative to the surface's origin: pixels_
            // starting at x 100 with piece pixels 150 to 200 gives 50 to 100.
            const RECT from{pixels.left - pixels_.left, pixels.top - pixels_.top, pixels.right - pixels_.left,
                            pixels.bottom - pixels_.top};
            const POINT at{texels.left, texels.top};
            if (FAILED(D3D9Api_UpdateSurfaceAsync(memory_, &from, t->surfaces[0], &at, async_))) return -1;
        }
        // A multisampled target is what is drawn into and resolved from: it takes the rectangle too.
        if (t->multisample) {
            const RECT r{texels.left, texels.top, texels.right, texels.bottom};
            if (FAILED(D3D9Api_StretchRect(t->surfaces[0], &r, t->multisample, &r, D3DTEXF_NONE))) return -1;
        }
        return 0;
    }

private:
    // Writes image rectangle `source` through ConvertBlitImage into the locked bits at x, y in
    // colorData's layout, with the alpha image's pixels when one is given.
    void Convert(const D3DLOCKED_RECT& locked, const COLOR_FORMAT* colorData, int x, int y, const IMAGE_RECT& source,
                 int colourKey) const {
        ConvertBlitImage(locked.pBits, int(locked.Pitch), colorData, image_->pixels, image_->pitch,
                         &image_->colorFormat, alpha_ ? alpha_->pixels : nullptr, alpha_ ? alpha_->pitch : 0,
                         alpha_ ? &alpha_->colorFormat : nullptr, x, y, &source, colourKey, orig_->transColor, 0, 0, 0);
    }

    const GRAPH_ORIG* orig_;
    // The whole rectangle this upload converted; Piece offsets its rectangles against its left and
    // top.
    MX_RECT pixels_;
    const BASEIMAGE* image_;
    const BASEIMAGE* alpha_;
    int transparent_, async_;
    // After a successful Begin, exactly one of memory_ and texture_ is set.
    IDirect3DSurface9* memory_ = nullptr;
    IDirect3DTexture9* texture_ = nullptr;
};

}  // namespace

// A render-target piece gets its own TargetUpload sized to just this piece's rectangle; other
// graphs go through TextureImageBlt.
int D3D9Gfx_PieceImageBlt(const GRAPH_ORIG* orig, const GRAPH_ORIG_PIECE& piece, const MX_RECT& texels,
                          const MX_RECT& pixels, const BASEIMAGE* image, const BASEIMAGE* alphaImage, int transparent,
                          int async) {
    if (TargetUpload::Serves(orig, image)) {
        TargetUpload upload(orig, pixels, image, alphaImage, transparent, async);
        return upload.Begin() < 0 || upload.Piece(piece, texels, pixels) < 0 ? -1 : 0;
    }
    if (TextureImageBlt(orig, piece, texels, pixels, image, alphaImage, transparent, async) < 0) return -1;
    // A multisampled target is what is drawn into and resolved from: it takes the image too (with
    // the repeated column and row).
    const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(&piece);
    if (t->multisample && t->surfaces[0]) {
        // The copy is grown by one texel right and down, clamped to the texture, to take the
        // repeated column and row; texels.right 300 in a 512 texture copies up to 301.
        const RECT r{texels.left, texels.top, std::min(texels.right + 1, piece.textureWidth),
                     std::min(texels.bottom + 1, piece.textureHeight)};
        if (FAILED(D3D9Api_StretchRect(t->surfaces[0], &r, t->multisample, &r, D3DTEXF_NONE))) return -1;
    }
    return 0;
}

// Uploads a rectangle of an image to destX, destY of the graph, piece by piece. An empty rectangle
// returns 0 before the graph is looked up. Any failing piece ends the call with -1, and pieces
// done before it keep their new pixels.
int D3D9Gfx_ImageToGraphBlt(const MX_RECT* source, int destX, int destY, HANDLE_ID graph, const BASEIMAGE* image,
                            const BASEIMAGE* alphaImage, int transparent, int wholeOrig, int async) {
    if (!D3D9Api_DeviceExists()) return -1;
    D3D9Gfx_VertexBatchFlush(async);
    D3D9Gfx_PendingModelDrawFlush();
    const int width = source->right - source->left, height = source->bottom - source->top;
    if (width <= 0 || height <= 0) return 0;
    GRAPH_RECORD* record = GraphRecordGet(graph, async);
    if (!record || !record->orig) return -1;
    const GRAPH_ORIG* orig = record->orig;
    const int code = image->colorFormat.formatType;
    // Set for block kinds 1-7 and handed to PieceRectIntersect; the render-target path passes 0,
    // since it serves only kind 0.
    const int align4 = code >= 1 && code <= 7 ? 1 : 0;
    MX_RECT texels, pixels;
    // One staging upload covers the whole source rectangle, converted once and shared by every
    // piece it overlaps.
    if (TargetUpload::Serves(orig, image)) {
        const MX_RECT all{source->left, source->top, source->right, source->bottom};
        TargetUpload upload(orig, all, image, alphaImage, transparent, async);
        if (upload.Begin() < 0) return -1;
        // With wholeOrig, the graph's own pieces are placed by their x, y and used size with
        // source offset 0,0; otherwise the draw pieces are used with their destination and source
        // offsets.
        if (wholeOrig) {
            for (int i = 0; i < orig->pieceCount; ++i) {
                const GRAPH_ORIG_PIECE& p = orig->pieces[i];
                if (PieceRectIntersect(p.x, p.y, p.usedWidth, p.usedHeight, 0, 0, source->left, source->top, width,
                                       height, destX, destY, &texels, &pixels, 0) < 0)
                    continue;
                if (upload.Piece(p, texels, pixels) < 0) return -1;
            }
            return 0;
        }
        const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(record);
        for (int i = 0; i < record->drawPieceCount; ++i) {
            const GRAPH_DRAW_PIECE& d = pieces[i];
            if (PieceRectIntersect(d.destX, d.destY, d.width, d.height, d.sourceX, d.sourceY, source->left, source->top,
                                   width, height, destX, destY, &texels, &pixels, 0) < 0)
                continue;
            // Only the draw-piece path logs a failed piece.
            if (upload.Piece(*d.origPiece, texels, pixels) < 0) {
                LogPutUtf16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
                return -1;
            }
        }
        return 0;
    }
    if (wholeOrig) {
        for (int i = 0; i < orig->pieceCount; ++i) {
            const GRAPH_ORIG_PIECE& p = orig->pieces[i];
            if (PieceRectIntersect(p.x, p.y, p.usedWidth, p.usedHeight, 0, 0, source->left, source->top, width, height,
                                   destX, destY, &texels, &pixels, align4) < 0)
                continue;
            if (D3D9Gfx_PieceImageBlt(orig, p, texels, pixels, image, alphaImage, transparent, async) < 0) return -1;
        }
        return 0;
    }
    const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(record);
    for (int i = 0; i < record->drawPieceCount; ++i) {
        const GRAPH_DRAW_PIECE& d = pieces[i];
        if (PieceRectIntersect(d.destX, d.destY, d.width, d.height, d.sourceX, d.sourceY, source->left, source->top,
                               width, height, destX, destY, &texels, &pixels, align4) < 0)
            continue;
        if (D3D9Gfx_PieceImageBlt(orig, *d.origPiece, texels, pixels, image, alphaImage, transparent, async) < 0)
            return -1;
    }
    return 0;
}

}  // namespace MxLib
