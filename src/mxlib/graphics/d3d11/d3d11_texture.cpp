// Texture pieces of hardware graphs: their device objects, uploads from images, read-back, the
// pixel read of a locked screen, and the maximum-brightness volume.
#include "mxlib/graphics/d3d11/d3d11_texture.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/d3d11/d3d11_api_posted.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/convert_blit.h"
#include "mxlib/model/model.h"

namespace MxLib {

namespace {

struct CommonBuffer {
    void* data = nullptr;
    unsigned size = 0;
};
CommonBuffer g_common;

// A mip-level count of 0 in the description still means one level, so a desc value of 0 gives 1
// and 5 gives 5; every array of views and every subresource index below is sized from this.
int MipLevels(const GRAPH_ORIG* orig) {
    return std::max(1, int(orig->desc[kDescMipLevels]));
}

// Any nonzero cube flag gives six array slices; the count is used as the texture's array size and
// in the subresource index face * mips + level.
int Faces(const GRAPH_ORIG* orig) {
    return orig->desc[kDescCube] ? 6 : 1;
}

// Compressed image formats whose blocks go into a texture as they are.
bool DirectFormat(int code) {
    // Codes 2 and 4 lie inside the 1-7 range that the other functions treat as block data but are
    // not in this list, so the no-mip upload path logs them and writes nothing.
    return code == 1 || code == 3 || code == 5 || code == 6 || code == 7;
}

// A conversion buffer: the shared one on the main thread, one of its own for a loader thread.
struct WorkBuffer {
    // On the main thread this points into the shared buffer, so it must never be freed through
    // this object; `own` tells the destructor which case holds.
    uint8_t* data = nullptr;
    bool own = false;
    ~WorkBuffer() {
        if (own) MX_FREE(data);
    }
    // A nonzero `async` allocates a private buffer of `bytes` and logs `failure` when that fails.
    // Otherwise the shared buffer is grown to at least `bytes`, and any failure is logged by the
    // setup function alone. The result says whether `data` can be written.
    bool Get(unsigned bytes, int async, const char16_t* failure) {
        if (async) {
            data = static_cast<uint8_t*>(MX_ALLOC(bytes));
            own = data != nullptr;
            if (!own) LogPutUtf16(failure);
        } else if (Graphics_D3D11_Texture_SetupCommonBuffer(bytes) == 0) {
            // The shared buffer's own failure line is the only one on the main thread.
            data = static_cast<uint8_t*>(g_common.data);
        }
        return data != nullptr;
    }
};

// Every face's first `mips` levels of a block-compressed image that carries them, each from
// where the image keeps it: a face holds all the image's levels one after the other in the
// image's own level sizes (also those the texture has no room for). A block-compressed texture is rounded up to
// whole blocks, so its levels can be larger than the image's and must not set the pace through
// the image's bytes; each level takes the image's own, in whole blocks, kept inside the texture's.
void ImageLevelsUpload(ID3D11Texture2D* texture, int faces, int mips, int textureWidth, int textureHeight,
                       const BASEIMAGE* image, int async) {
    const int bits = image->colorFormat.colorBits;
    const int code = image->colorFormat.formatType;
    const bool blocks = code >= 1 && code <= 7;
    // A block row holds (w + 3) / 4 blocks of 16 pixels, that is 2 * bits bytes each; with bits =
    // 4 and w = 10 that gives 3 blocks * 8 = 24 bytes. Plain rows hold w * bits / 8 bytes.
    auto rowBytesOf = [&](int w) { return blocks ? (w + 3) / 4 * 2 * bits : w * bits / 8; };
    auto rowsOf = [&](int h) { return blocks ? (h + 3) / 4 : h; };
    // The face size adds up every level the image holds (at least one), not only those uploaded,
    // so the next face starts after all of them. An 8x8 image with 4 levels at bits = 4 gives 32 +
    // 8 + 8 + 8 = 56 bytes a face.
    size_t faceBytes = 0;
    for (int level = 0, w = image->width, h = image->height; level < std::max(1, int(image->mipMapCount));
         ++level, w = std::max(1, w / 2), h = std::max(1, h / 2))
        faceBytes += size_t(rowBytesOf(w)) * size_t(rowsOf(h));
    for (int face = 0; face < faces; ++face) {
        const auto* at = static_cast<const uint8_t*>(image->pixels) + size_t(face) * faceBytes;
        for (int level = 0, w = image->width, h = image->height; level < mips;
             ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
            const int rowBytes = rowBytesOf(w), rows = rowsOf(h);
            // The box is the image level rounded up to whole blocks, cut to the texture level's
            // size. A level 2 wide in a 16-wide texture at level 3 rounds up to 4, and min(4, 16
            // >> 3) = 2.
            const int right = std::min(blocks ? (w + 3) / 4 * 4 : w, std::max(1, textureWidth >> level));
            const int bottom = std::min(blocks ? rows * 4 : h, std::max(1, textureHeight >> level));
            const D3D11_BOX box{0, 0, 0, UINT(right), UINT(bottom), 1};
            // The subresource index face * mips + level is valid only while `mips` equals the
            // texture's own level count. The single-level caller is reached only for graphs with
            // fewer than two levels.
            D3D11Api_UpdateSubresourceAsync(texture, UINT(face * mips + level), &box, at, UINT(rowBytes), 0, async);
            // The pointer advances by the image's own level size, not by the box, so the texture's
            // clipping never moves later levels out of step.
            at += size_t(rowBytes) * size_t(rows);
        }
    }
}

// Plain levels of one face of an image that carries them: rows without padding, each level half
// the one before (at least 1), as image files keep them.
int64_t PlainFaceBytes(const BASEIMAGE* image) {
    // The count is kept in 64 bits so that large images do not overflow. For a 4x2 image of 4-byte
    // pixels with 3 levels: 32 + 8 + 4 = 44 bytes.
    int64_t total = 0;
    for (int level = 0; level < std::max(1, int(image->mipMapCount)); ++level)
        total += int64_t(std::max(1, image->width >> level)) * std::max(1, image->height >> level) *
                 image->colorFormat.bytesPerPixel;
    return total;
}

// Whether the plain levels an image carries fill a whole texture of `mips` levels, and lie in it
// as far as the layer's size rule for the image promises bytes.
bool PlainLevelsUsable(const BASEIMAGE* image, const IMAGE_RECT* source, int textureWidth, int textureHeight,
                       int mips) {
    const int bytes = image->colorFormat.bytesPerPixel;
    // The image must be uncompressed and have nonzero pixel size, at least `mips` levels, exactly
    // the texture's size and unpadded rows. The source must cover the whole image, and all levels
    // (times six for a six-face image) must fit in its data size. Any failed test sends the caller
    // to the path that builds the levels itself.
    return image->colorFormat.formatType == 0 && bytes > 0 && image->mipMapCount >= mips &&
           image->width == textureWidth && image->height == textureHeight && source->left == 0 && source->top == 0 &&
           source->right == image->width && source->bottom == image->height && image->pitch == image->width * bytes &&
           PlainFaceBytes(image) * (image->cubeFaces == 6 ? 6 : 1) <= BaseImageDataSize(image);
}

// Every face's first `mips` levels of a plain image that carries them, each converted from the
// image's layout into the texture's: the bytes of another layout never go in as they are.
int PlainLevelsUpload(ID3D11Texture2D* texture, int faces, int mips, const BASEIMAGE* image,
                      const COLOR_FORMAT* colorData, int async) {
    const int bytes = colorData->bytesPerPixel, imageBytes = image->colorFormat.bytesPerPixel;
    // The buffer is sized for level 0 in the texture's layout; later levels are smaller and reuse
    // it. Anything above 32 bits is refused because the buffer request takes an unsigned size.
    const uint64_t largest = uint64_t(image->width) * uint64_t(image->height) * uint64_t(bytes);
    WorkBuffer buffer;
    if (largest > UINT32_MAX) {
        LogPutUtf16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    if (!buffer.Get(unsigned(largest), async, u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n"))
        return -1;
    // Faces are stepped in the image's layout, since the source bytes are in that layout and not
    // in the texture's.
    const size_t faceBytes = size_t(PlainFaceBytes(image));
    for (int face = 0; face < faces; ++face) {
        const auto* at = static_cast<const uint8_t*>(image->pixels) + size_t(face) * faceBytes;
        for (int level = 0; level < mips; ++level) {
            const int w = std::max(1, image->width >> level), h = std::max(1, image->height >> level);
            const IMAGE_RECT all{0, 0, w, h};
            // A conversion failure returns at once; levels and faces already sent stay in the
            // texture.
            if (ConvertBlitImage(buffer.data, w * bytes, colorData, at, w * imageBytes, &image->colorFormat, nullptr, 0,
                                 nullptr, 0, 0, &all, 0, 0, 0, 0, 0) < 0)
                return -1;
            const D3D11_BOX box{0, 0, 0, UINT(w), UINT(h), 1};
            D3D11Api_UpdateSubresourceAsync(texture, UINT(face * mips + level), &box, buffer.data, UINT(w * bytes), 0,
                                            async);
            // The source advances by one unpadded level in the image's pixel size, which matches
            // the pitch that PlainLevelsUsable demanded.
            at += size_t(w) * size_t(h) * size_t(imageBytes);
        }
    }
    return 0;
}

// Gives the smallest power of two not below `value`: 5 gives 8, 8 gives 8, and 0 or a negative
// value gives 1.
unsigned PowerOfTwoAtLeast(int value) {
    unsigned p = 1;
    while (p < unsigned(value)) p <<= 1;
    return p;
}

// Faces lie one below another in the image, so the source starts `faceOffsetRows` rows down. The
// rectangle is converted into `dest` at `pitch`. The result is true when the converter returns
// zero or more.
bool ConvertInto(uint8_t* dest, int pitch, const COLOR_FORMAT* colorData, const BASEIMAGE* image,
                 const BASEIMAGE* alphaImage, const IMAGE_RECT& rect, int faceOffsetRows, const GRAPH_ORIG* orig,
                 int transparent) {
    const auto* pixels = static_cast<const uint8_t*>(image->pixels) + intptr_t(faceOffsetRows) * image->pitch;
    // The orig's transparent colour becomes alpha only when it is asked for, the texture format
    // has alpha bits, and no separate alpha image supplies alpha.
    const bool key = transparent && colorData->alphaWidth != 0 && !alphaImage;
    return ConvertBlitImage(dest, pitch, colorData, pixels, image->pitch, &image->colorFormat,
                            alphaImage ? alphaImage->pixels : nullptr, alphaImage ? alphaImage->pitch : 0,
                            alphaImage ? &alphaImage->colorFormat : nullptr, 0, 0, &rect, key ? 1 : 0, orig->transColor,
                            0, 0, 0) >= 0;
}

// The sample count and quality of `orig`'s textures: the orig's, fitted to what the device
// offers, for a multisampled render-target graph that is no cube map; else one sample.
DXGI_SAMPLE_DESC SamplesChoose(const GRAPH_ORIG* orig, DXGI_FORMAT format, int async) {
    DXGI_SAMPLE_DESC samples{1, 0};
    // One sample is kept when the orig asks for none, for a cube map, or below feature level 10_0.
    if (orig->desc[kDescMultiSample] == 0 || orig->desc[kDescCube] ||
        D3D11GfxStateGet().featureLevel < D3D_FEATURE_LEVEL_10_0)
        return samples;
    samples = {UINT(orig->desc[kDescMultiSample]), UINT(orig->desc[kDescMultiSampleQuality])};
    // The orig's count and quality are fitted in place to what the device supports for this
    // format.
    D3D11Api_MultisampleFitAsync(format, &samples.Count, &samples.Quality, 0, async);
    return samples;
}

// A render-target graph's own depth buffer, one view per mip level: a multisampled graph cannot
// draw with the screen's single-sample one.
int PieceDepthCreate(const GRAPH_ORIG* orig, D3D11GraphTexture* piece, int width, int height,
                     const DXGI_SAMPLE_DESC& samples, int async) {
    // The depth-buffer code is clamped to 0-2 so that it always indexes the three-entry format
    // table.
    const D3D11DepthFormats& formats = D3D11GfxStateGet().depthFormats[std::clamp(orig->depthBufferCode, 0, 2)];
    const int mips = MipLevels(orig);
    const bool multisampled = samples.Count > 1;
    // An existing depth texture is kept as it is; only missing objects are made, so a call after a
    // partial failure carries on where the last one stopped.
    if (!piece->depthTexture) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = UINT(width), desc.Height = UINT(height);
        desc.MipLevels = UINT(mips);
        desc.ArraySize = 1;
        desc.Format = formats.texture;
        desc.SampleDesc = samples;
        desc.Usage = D3D11_USAGE_DEFAULT;
        // D16 gets no shader-resource binding; other formats try with it first, and a failure
        // retries with depth binding alone.
        desc.BindFlags =
            D3D11_BIND_DEPTH_STENCIL | (formats.texture == DXGI_FORMAT_D16_UNORM ? 0 : D3D11_BIND_SHADER_RESOURCE);
        if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &piece->depthTexture, async) != S_OK) {
            desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
            if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &piece->depthTexture, async) != S_OK) {
                // The pointer is cleared after the second failure so that the next call tries
                // again.
                piece->depthTexture = nullptr;
                LogPutUtf16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
                return -1;
            }
        }
    }
    if (!piece->depthViews) {
        // The array is zero-filled so that views not made yet read as null, and the loop below
        // skips those already present.
        piece->depthViews = static_cast<ID3D11DepthStencilView**>(
            MX_ALLOC_ZEROED(uint32_t(sizeof(ID3D11DepthStencilView*) * size_t(mips))));
        if (!piece->depthViews) {
            LogPutUtf16(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
            return -1;
        }
    }
    for (int mip = 0; mip < mips; ++mip) {
        ID3D11DepthStencilView*& view = piece->depthViews[mip];
        if (view) continue;
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        desc.Format = formats.depthStencil;
        // A multisampled view has no mip slice, so each entry covers the whole sample texture.
        if (multisampled) {
            desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
        } else {
            desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
            desc.Texture2D.MipSlice = UINT(mip);
        }
        if (D3D11Api_CreateDepthStencilViewAsync(piece->depthTexture, &desc, &view, async) != S_OK) {
            view = nullptr;
            LogPutUtf16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

// A graph's own depth buffer with its views, gone.
void PieceDepthRelease(const GRAPH_ORIG* orig, D3D11GraphTexture* piece) {
    // The view array is walked with the orig's current level count, which must be the count it was
    // allocated with.
    if (piece->depthViews) {
        for (int i = 0; i < MipLevels(orig); ++i)
            if (piece->depthViews[i]) D3D11Api_DepthStencilViewRelease(piece->depthViews[i]);
        MX_FREE(piece->depthViews);
        piece->depthViews = nullptr;
    }
    // The view is taken out of every shader slot before release, so no bound slot keeps it after
    // this call.
    D3D11Gfx_ShaderResourceUnbindRelease(piece->depthView);
    piece->depthView = nullptr;
    D3D11Api_Drop(piece->depthTexture, &D3D11Api_Texture2DRelease);
}

// The depth view of a graph's own depth buffer, when its format has one; a failure leaves none.
void PieceDepthViewCreate(const GRAPH_ORIG* orig, D3D11GraphTexture* piece, int async) {
    // Nothing is done without a depth texture or when a view already exists.
    if (!piece->depthTexture || piece->depthView) return;
    D3D11_TEXTURE2D_DESC texture{};
    D3D11Api_Texture2DGetDesc(piece->depthTexture, &texture);
    // D16 textures are made without shader-resource binding, so they get no view.
    if (texture.Format == DXGI_FORMAT_D16_UNORM) return;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    // The view format comes from the same clamped table entry the texture was made with.
    desc.Format = D3D11GfxStateGet().depthFormats[std::clamp(orig->depthBufferCode, 0, 2)].shaderResource;
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MipLevels = UINT(MipLevels(orig));
    if (D3D11Api_CreateShaderResourceViewAsync(piece->depthTexture, &desc, &piece->depthView, async) != S_OK)
        piece->depthView = nullptr;
}

}  // namespace

// Returns -1 without a device, and 0 with no work for a graph that is not a hardware graph. Only
// objects still missing are made, in this order: sample texture, texture, render-target views,
// depth buffer, shader view, depth view. Every render target is then cleared.
int D3D11Gfx_PieceTextureCreate(const GRAPH_ORIG* orig, D3D11GraphTexture* piece, int width, int height, int async) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!orig->desc[kDescHardware]) return 0;
    const D3D11GfxState& g = D3D11GfxStateGet();
    // An index outside the format table counts as no format and fails below.
    const DXGI_FORMAT format = orig->formatIndex >= 0 && orig->formatIndex < kD3D11TextureFormatCount
                                   ? g.textureFormats[orig->formatIndex]
                                   : DXGI_FORMAT_UNKNOWN;
    if (format == DXGI_FORMAT_UNKNOWN) {
        LogPutUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const int mips = MipLevels(orig), faces = Faces(orig);
    const bool cube = faces == 6, target = orig->desc[kDescDrawable] != 0;
    const DXGI_SAMPLE_DESC samples = SamplesChoose(orig, format, async);
    const bool multisampled = samples.Count > 1;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(width), desc.Height = UINT(height);
    desc.MipLevels = UINT(mips);
    desc.ArraySize = UINT(faces);
    desc.Format = format;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (target ? D3D11_BIND_RENDER_TARGET : 0);
    desc.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    // A multisampled graph draws into its own sample texture (see `drawn` below), while the
    // single-sample texture is the one shaders read; D3D11Gfx_TextureResolve copies one into the
    // other.
    if (multisampled && !piece->multisampleTexture) {
        desc.SampleDesc = samples;
        if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &piece->multisampleTexture, async) != S_OK) {
            piece->multisampleTexture = nullptr;
            LogPutUtf16(u"マルチサンプルテクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    if (!piece->texture) {
        // The same description is reused, so the sample count must be reset to one for the
        // readable texture.
        desc.SampleDesc = {1, 0};
        if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &piece->texture, async) != S_OK) {
            piece->texture = nullptr;
            LogPutUtf16(u"テクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    if (target) {
        if (!piece->targets) {
            // There is one view slot for each face and level, at index face * mips + mip,
            // zero-filled so that missing views read as null.
            piece->targets = static_cast<ID3D11RenderTargetView**>(
                MX_ALLOC_ZEROED(uint32_t(sizeof(ID3D11RenderTargetView*) * size_t(faces * mips))));
            if (!piece->targets) {
                LogPutUtf16(
                    u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
                return -1;
            }
        }
        for (int face = 0; face < faces; ++face)
            for (int mip = 0; mip < mips; ++mip) {
                ID3D11RenderTargetView*& view = piece->targets[face * mips + mip];
                if (view) continue;
                D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
                viewDesc.Format = format;
                if (cube) {
                    viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                    // For a cube map, each view covers one mip of one array slice: {MipSlice,
                    // FirstArraySlice, ArraySize}.
                    viewDesc.Texture2DArray = {UINT(mip), UINT(face), 1};
                } else if (multisampled) {
                    viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
                } else {
                    viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
                    viewDesc.Texture2D.MipSlice = UINT(mip);
                }
                ID3D11Texture2D* drawn = multisampled ? piece->multisampleTexture : piece->texture;
                if (D3D11Api_CreateRenderTargetViewAsync(drawn, &viewDesc, &view, async) != S_OK) {
                    view = nullptr;
                    LogPrintfUtf16(
                        u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                        int(format), width, height);
                    return -1;
                }
            }
        // A graph whose sample count differs from the screen's cannot draw with the screen's depth
        // buffer; one that asked for a depth buffer keeps its own (a filter may read it).
        const bool screenMultisampled = GraphicsStateGet().multisampleCount > 1;
        // Made again without that need, the graph draws with the screen's depth buffer.
        if (multisampled == screenMultisampled && !orig->depthBufferFlag)
            PieceDepthRelease(orig, piece);
        else if (PieceDepthCreate(orig, piece, width, height, samples, async) < 0)
            return -1;
    }
    if (!piece->view) {
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
        viewDesc.Format = format;
        viewDesc.ViewDimension = cube ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D;
        viewDesc.Texture2D.MipLevels = UINT(mips);  // the cube view's levels lie at the same place
        if (D3D11Api_CreateShaderResourceViewAsync(piece->texture, &viewDesc, &piece->view, async) != S_OK) {
            piece->view = nullptr;
            LogPrintfUtf16(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                           int(format), width, height);
            return -1;
        }
    }
    PieceDepthViewCreate(orig, piece, async);
    if (target) {
        // Each call clears every target view to transparent black, and every own depth view to 1,
        // the farthest depth. This includes views that already existed.
        const FLOAT clear[4] = {0.0f, 0.0f, 0.0f, 0.0f}, farthest = 1.0f;
        for (int i = 0; i < faces * mips; ++i) D3D11Api_ClearRenderTargetViewAsync(piece->targets[i], clear, async);
        // `depthViews` is null when the graph draws with the screen's depth buffer, which is not
        // cleared here.
        for (int mip = 0; piece->depthViews && mip < mips; ++mip)
            D3D11Api_ClearDepthStencilViewAsync(piece->depthViews[mip], D3D11_CLEAR_DEPTH, &farthest, 0, async);
    }
    return 0;
}

// Does nothing unless both textures exist; the same subresource index is used on both sides. It
// always returns 0.
int D3D11Gfx_TextureResolve(const D3D11GraphTexture* t, int subresource, DXGI_FORMAT format) {
    if (t->multisampleTexture && t->texture)
        D3D11Api_ResolveSubresource(t->texture, UINT(subresource), t->multisampleTexture, UINT(subresource), format);
    return 0;
}

// A graph that is not a hardware graph has nothing to release and returns 0.
int D3D11Gfx_PieceTextureRelease(const GRAPH_ORIG* orig, D3D11GraphTexture* piece) {
    if (!orig->desc[kDescHardware]) return 0;
    // The target array is walked with faces * levels of the orig, which must match the count it
    // was allocated with.
    const int views = Faces(orig) * MipLevels(orig);
    if (piece->targets) {
        for (int i = 0; i < views; ++i)
            if (piece->targets[i]) D3D11Api_RenderTargetViewRelease(piece->targets[i]);
        MX_FREE(piece->targets);
    }
    D3D11Gfx_ShaderResourceUnbindRelease(piece->view);
    piece->view = nullptr;
    D3D11Api_Drop(piece->multisampleTexture, &D3D11Api_Texture2DRelease);
    D3D11Api_Drop(piece->texture, &D3D11Api_Texture2DRelease);
    PieceDepthRelease(orig, piece);
    *piece = D3D11GraphTexture{};
    return 0;
}

// Each piece is made at its own texture size. The first failure returns -1, leaving the pieces
// before it created.
int D3D11Gfx_GraphOrigTextureCreate(GRAPH_ORIG* orig, int async) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!orig->desc[kDescHardware]) return 0;
    for (int i = 0; i < orig->pieceCount; ++i) {
        const GRAPH_ORIG_PIECE& p = orig->pieces[i];
        if (D3D11Gfx_PieceTextureCreate(orig, D3D11Gfx_PieceTextureGet(&p), p.textureWidth, p.textureHeight, async) < 0)
            return -1;
    }
    return 0;
}

// Each piece's texture is dropped from the draw settings (texture and blend texture) before
// release, so those settings never refer to a released texture.
int D3D11Gfx_GraphOrigTextureRelease(GRAPH_ORIG* orig) {
    if (!orig->desc[kDescHardware]) return 0;
    D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    for (int i = 0; i < orig->pieceCount; ++i) {
        D3D11GraphTexture* t = D3D11Gfx_PieceTextureGet(&orig->pieces[i]);
        // The draw settings must not keep a texture that goes.
        if (t->texture && prep.texture == t->texture) D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
        if (t->texture && prep.blendTexture == t->texture) D3D11Gfx_DrawSettingBlendTextureSet(nullptr, nullptr, 0, 0);
        D3D11Gfx_PieceTextureRelease(orig, t);
    }
    return 0;
}

int D3D11Gfx_ImageToGraphBlt(const MX_RECT* source, int destX, int destY, HANDLE_ID graph, const BASEIMAGE* image,
                             const BASEIMAGE* alphaImage, int convertOption, int transparent, int wholeOrig,
                             int async) {
    if (!D3D11Api_DeviceExists()) return -1;
    // Queued vertices, then pending model draws, are sent before any texture is written.
    Gfx_VertexBatchFlush(async);
    MV1_PendingDrawFlush();
    const int width = source->right - source->left, height = source->bottom - source->top;
    // An empty or inverted rectangle succeeds with nothing done.
    if (width <= 0 || height <= 0) return 0;
    GRAPH_RECORD* record = GraphRecordGet(graph, async);
    if (!record || !record->orig) return -1;
    const GRAPH_ORIG* orig = record->orig;
    if (orig->formatIndex < 0 || orig->formatIndex >= kD3D11TextureFormatCount) return -1;
    // Block-compressed textures have no pixel format: only the blocks of a picture of their own
    // kind go into them, as they are.
    const COLOR_FORMAT* colorData = D3D11Gfx_FormatToColorData(D3D11GfxStateGet().textureFormats[orig->formatIndex]);
    const int code = image->colorFormat.formatType;
    // A block image asks the piece intersection for rectangles on whole 4-pixel blocks.
    const int align4 = code >= 1 && code <= 7 ? 1 : 0;
    // `texels` is the target rectangle inside the piece's texture and `pixels` the matching source
    // rectangle of the image. A missing texture fails. A plain image sent to a block texture is
    // only logged and counts as success. Graphs with one level take the no-mip path.
    auto upload = [&](const GRAPH_ORIG_PIECE& p, const MX_RECT& texels, const MX_RECT& pixels) {
        const IMAGE_RECT from{pixels.left, pixels.top, pixels.right, pixels.bottom};
        const IMAGE_RECT to{texels.left, texels.top, texels.right, texels.bottom};
        ID3D11Texture2D* texture = D3D11Gfx_PieceTextureGet(&p)->texture;
        if (!texture) return -1;
        if (!colorData && !DirectFormat(code)) {
            LogPutUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
            return 0;
        }
        return MipLevels(orig) < 2
                   ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                         orig, &from, &to, texture, p.textureWidth, p.textureHeight, p.usedWidth, p.usedHeight, image,
                         alphaImage, colorData, convertOption, transparent, async)
                   : D3D11Gfx_ImageToTextureMipBlt(orig, &from, &to, texture, p.textureWidth, p.textureHeight, image,
                                                   alphaImage, colorData, convertOption, transparent, async);
    };
    MX_RECT texels, pixels;
    // With `wholeOrig`, the orig's pieces are matched in orig coordinates from (0, 0). Otherwise
    // the graph's draw pieces are used, each with its own source offset into its orig piece.
    // Pieces that miss the rectangle are skipped.
    if (wholeOrig) {
        for (int i = 0; i < orig->pieceCount; ++i) {
            const GRAPH_ORIG_PIECE& p = orig->pieces[i];
            if (PieceRectIntersect(p.x, p.y, p.usedWidth, p.usedHeight, 0, 0, source->left, source->top, width, height,
                                   destX, destY, &texels, &pixels, align4) < 0)
                continue;
            if (upload(p, texels, pixels) < 0) return -1;
        }
        return 0;
    }
    const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(record);
    for (int i = 0; i < record->drawPieceCount; ++i) {
        const GRAPH_DRAW_PIECE& d = pieces[i];
        if (PieceRectIntersect(d.destX, d.destY, d.width, d.height, d.sourceX, d.sourceY, source->left, source->top,
                               width, height, destX, destY, &texels, &pixels, align4) < 0)
            continue;
        if (upload(*d.origPiece, texels, pixels) < 0) return -1;
    }
    return 0;
}

int D3D11Gfx_ImageConvertNeedCheck(const GRAPH_ORIG* orig, int imageFormat, int* needConvert, int alphaImageFormat,
                                   int* alphaNeedConvert) {
    // Only codes 1-7 can skip conversion. A graph that is not a hardware graph always needs it. A
    // hardware graph needs none only when the table entry for the code equals its texture format,
    // so codes 0, 2 and 4 of the table, being UNKNOWN, always convert.
    auto need = [orig](int code) {
        if (code < 1 || code > 7) return 0;  // uncompressed, or no image
        if (!orig->desc[kDescHardware]) return 1;
        static const DXGI_FORMAT kMatch[8] = {DXGI_FORMAT_UNKNOWN,   DXGI_FORMAT_BC1_UNORM,     DXGI_FORMAT_UNKNOWN,
                                              DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_UNKNOWN,       DXGI_FORMAT_BC3_UNORM,
                                              DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM_SRGB};
        const int index = orig->formatIndex;
        const DXGI_FORMAT format = index >= 0 && index < kD3D11TextureFormatCount
                                       ? D3D11GfxStateGet().textureFormats[index]
                                       : DXGI_FORMAT_UNKNOWN;
        return kMatch[code] != DXGI_FORMAT_UNKNOWN && kMatch[code] == format ? 0 : 1;
    };
    if (needConvert) *needConvert = need(imageFormat);
    if (alphaNeedConvert) *alphaNeedConvert = need(alphaImageFormat);
    // Null result pointers are skipped, and the function always returns 0.
    return 0;
}

int Graphics_D3D11_Texture_SetupCommonBuffer(unsigned bytes) {
    // The buffer only grows: holding 1000 bytes, a request for 500 keeps it, while 2000 frees it
    // and allocates exactly 2000. The old contents are not kept.
    if (g_common.data && g_common.size >= bytes) return 0;
    MX_FREE(g_common.data);
    g_common.data = MX_ALLOC(bytes);
    // After a failed allocation, data is null and size 0, so the next call allocates again.
    g_common.size = g_common.data ? bytes : 0;
    if (!g_common.data) {
        LogPutUtf16(
            u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
        return -1;
    }
    return 0;
}

int D3D11Gfx_TextureCommonBufferFree() {
    MX_FREE(g_common.data);
    g_common = CommonBuffer{};
    return 0;
}

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GRAPH_ORIG* orig, const IMAGE_RECT* source,
                                                         const IMAGE_RECT* dest, ID3D11Texture2D* texture,
                                                         int textureWidth, int textureHeight, int pieceWidth,
                                                         int pieceHeight, const BASEIMAGE* image,
                                                         const BASEIMAGE* alphaImage, const COLOR_FORMAT* colorData,
                                                         int convertOption, int transparent, int async) {
    (void)convertOption;  // the converter takes its options from the formats alone
    const int faces = Faces(orig);
    const int code = image->colorFormat.formatType;
    // A block image goes in only when the rectangle covers the whole texture, and then only level
    // 0 of each face. Any other rectangle logs once per face and returns 0.
    if (DirectFormat(code)) {
        const bool whole =
            dest->left == 0 && dest->top == 0 && dest->right == textureWidth && dest->bottom == textureHeight;
        if (whole) {
            ImageLevelsUpload(texture, faces, 1, textureWidth, textureHeight, image, async);
            return 0;
        }
        for (int face = 0; face < faces; ++face)
            LogPutUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    for (int face = 0; face < faces; ++face) {
        const int width = source->right - source->left, height = source->bottom - source->top;
        if (width <= 0 || height <= 0) continue;
        // The sampler may read one texel beyond the piece inside a larger texture: it repeats the edge.
        const int extraColumn = pieceWidth < textureWidth && dest->right == pieceWidth ? 1 : 0;
        const int extraRow = pieceHeight < textureHeight && dest->bottom == pieceHeight ? 1 : 0;
        const int bytes = colorData->bytesPerPixel;
        // With the extra edge the rows are wider: a piece 100 wide in a 128-wide texture, written
        // up to x = 100, gets a pitch of 101 pixels and a box right edge of 101.
        const int pitch = (width + extraColumn) * bytes;
        WorkBuffer buffer;
        // Each face takes a fresh buffer request; on the main thread this reuses the shared
        // buffer.
        if (!buffer.Get(unsigned(pitch * (height + extraRow)), async,
                        u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_"
                        u"BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n"))
            return -1;
        // Face `face` starts face * textureHeight rows down the image, one texture height per
        // face.
        if (!ConvertInto(buffer.data, pitch, colorData, image, alphaImage, *source, face * textureHeight, orig,
                         transparent))
            return -1;
        if (extraColumn)
            for (int y = 0; y < height; ++y) {
                uint8_t* row = buffer.data + size_t(y) * size_t(pitch);
                std::memcpy(row + width * bytes, row + (width - 1) * bytes, size_t(bytes));
            }
        if (extraRow)
            std::memcpy(buffer.data + size_t(height) * size_t(pitch), buffer.data + size_t(height - 1) * size_t(pitch),
                        size_t(pitch));
        const D3D11_BOX box{
            UINT(dest->left), UINT(dest->top), 0, UINT(dest->right + extraColumn), UINT(dest->bottom + extraRow), 1};
        // With one level, the face number is also the subresource index.
        D3D11Api_UpdateSubresourceAsync(texture, UINT(face), &box, buffer.data, UINT(pitch), 0, async);
    }
    return 0;
}

int D3D11Gfx_ImageToTextureMipBlt(const GRAPH_ORIG* orig, const IMAGE_RECT* source, const IMAGE_RECT* dest,
                                  ID3D11Texture2D* texture, int textureWidth, int textureHeight, const BASEIMAGE* image,
                                  const BASEIMAGE* alphaImage, const COLOR_FORMAT* colorData, int convertOption,
                                  int transparent, int async) {
    (void)convertOption;
    const int faces = Faces(orig), mips = MipLevels(orig);
    const int code = image->colorFormat.formatType;
    const bool whole =
        dest->left == 0 && dest->top == 0 && dest->right == textureWidth && dest->bottom == textureHeight;
    const bool blocks = code >= 1 && code <= 7;
    // The first path, for a block image that covers the whole texture and carries enough levels,
    // sends every level as it is. The second sends an unpadded plain image's own levels,
    // converted. A block image that fits neither is logged and skipped; any other image gets its
    // levels built here by halving.
    if (whole && blocks && image->mipMapCount >= mips) {
        // Every level of every face is in the image already.
        ImageLevelsUpload(texture, faces, mips, textureWidth, textureHeight, image, async);
        return 0;
    }
    if (whole && colorData && PlainLevelsUsable(image, source, textureWidth, textureHeight, mips))
        return PlainLevelsUpload(texture, faces, mips, image, colorData, async);
    if (blocks) {
        LogPutUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    const int width = source->right - source->left, height = source->bottom - source->top;
    if (width <= 0 || height <= 0) return 0;
    const int bytes = colorData->bytesPerPixel;
    // The work area is rounded up to powers of two. For 100x60 at 4 bytes: pw 128, ph 64, pitch
    // 512 and half 32768, so the buffer is 65536 bytes.
    const unsigned pw = PowerOfTwoAtLeast(width), ph = PowerOfTwoAtLeast(height);
    const unsigned half = pw * unsigned(bytes) * ph, pitch = pw * unsigned(bytes);
    for (int face = 0; face < faces; ++face) {
        // Both halves come from one buffer grown to hold them, cleared so that the levels made
        // from a rectangle narrower than its power of two are the same on every run.
        WorkBuffer buffer;
        if (!buffer.Get(half * 2, async, u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n"))
            return -1;
        std::memset(buffer.data, 0, size_t(half) * 2);
        // The two halves alternate: level n lies in halves[n & 1] and is made from halves[(n - 1)
        // & 1], so only two levels are ever held.
        uint8_t* halves[2] = {buffer.data, buffer.data + half};
        if (!ConvertInto(halves[0], int(pitch), colorData, image, alphaImage, *source, face * textureHeight, orig,
                         transparent))
            return -1;
        int w = int(pw), h = int(ph);
        for (int level = 0; level < mips; ++level) {
            if (level > 0) {
                // The level before, at w by h, is halved into the other half at the same pitch; w
                // and h then follow it down, never below 1.
                PixelsDownscaleHalf(colorData, halves[level & 1], int(pitch), halves[(level - 1) & 1], int(pitch), 0, 0,
                                    0, 0, w, h);
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
            }
            // The target rectangle shrinks with the level: 0-100 at level 3 becomes 0-12.
            D3D11_BOX box{UINT(dest->left >> level),  UINT(dest->top >> level),    0,
                          UINT(dest->right >> level), UINT(dest->bottom >> level), 1};
            // A rectangle that shrinks to nothing is kept one texel wide: left 5 and right 6
            // become 1 and 1 at level 2, so right becomes 2.
            if (box.right <= box.left) box.right = box.left + 1;
            if (box.bottom <= box.top) box.bottom = box.top + 1;
            // Every level is sent with the full power-of-two pitch, since each half keeps that row
            // stride.
            D3D11Api_UpdateSubresourceAsync(texture, UINT(face * mips + level), &box, halves[level & 1], pitch, 0,
                                            async);
        }
    }
    return 0;
}

// Checks that the format has pixel data, and that the level, slice and rectangle (the whole level
// by default) lie inside the texture. The staging copy stays mapped, and `out` points into it
// until D3D11Gfx_TextureReadbackUnmap(*staging).
int D3D11Gfx_TextureReadbackMap(ID3D11Texture2D* texture, int arraySlice, int mip, const RECT* rect, BASEIMAGE* out,
                                ID3D11Texture2D** staging) {
    D3D11_TEXTURE2D_DESC desc;
    D3D11Api_Texture2DGetDesc(texture, &desc);
    const COLOR_FORMAT* colorData = D3D11Gfx_FormatToColorData(desc.Format);
    if (!colorData || mip < 0 || UINT(mip) >= desc.MipLevels || arraySlice < 0 || UINT(arraySlice) >= desc.ArraySize)
        return -1;
    const UINT width = std::max(1u, desc.Width >> mip), height = std::max(1u, desc.Height >> mip);
    const RECT area = rect ? *rect : RECT{0, 0, LONG(width), LONG(height)};
    // The image points into the level that is read: a rectangle must lie inside it.
    if (area.left < 0 || area.top < 0 || area.left >= area.right || area.top >= area.bottom ||
        area.right > LONG(width) || area.bottom > LONG(height))
        return -1;
    ID3D11Texture2D* level = texture;
    ID3D11Texture2D* resolved = nullptr;
    // A multisampled, mipped or arrayed texture first has its one subresource put into a plain
    // single-level texture, so that the staging copy below has the same shape as its source.
    if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) {
        D3D11_TEXTURE2D_DESC one{};
        one.Width = width, one.Height = height, one.MipLevels = one.ArraySize = 1;
        one.Format = desc.Format;
        one.SampleDesc.Count = 1;
        one.Usage = D3D11_USAGE_DEFAULT;
        if (D3D11Api_CreateTexture2D(&one, nullptr, &resolved) != S_OK) {
            LogPutUtf16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
            return -1;
        }
        // The subresource index follows D3D11's order: mip + slice * level count.
        const UINT sub = UINT(mip) + UINT(arraySlice) * desc.MipLevels;
        // Only a multisampled texture resolves; a level or slice of another is copied.
        if (desc.SampleDesc.Count > 1)
            D3D11Api_ResolveSubresource(resolved, 0, texture, sub, desc.Format);
        else
            D3D11Api_CopySubresourceRegion(resolved, 0, texture, sub);
        level = resolved;
    }
    D3D11_TEXTURE2D_DESC read{};
    read.Width = width, read.Height = height, read.MipLevels = read.ArraySize = 1;
    read.Format = desc.Format;
    read.SampleDesc.Count = 1;
    read.Usage = D3D11_USAGE_STAGING;
    read.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    *staging = nullptr;
    if (D3D11Api_CreateTexture2D(&read, nullptr, staging) != S_OK) {
        *staging = nullptr;
        if (resolved) D3D11Api_Texture2DRelease(resolved);
        LogPutUtf16(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
        return -1;
    }
    // The level and the staging texture share size, format and one level, so the whole resource is
    // copied.
    D3D11Api_CopyResource(*staging, level);
    // The temporary texture is not needed once the copy is queued, so it is released at once.
    if (resolved) D3D11Api_Texture2DRelease(resolved);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (D3D11Api_Map(*staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
        D3D11Api_Texture2DRelease(*staging);
        *staging = nullptr;
        LogPutUtf16(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
        return -1;
    }
    out->colorFormat = *colorData;
    out->width = area.right - area.left;
    out->height = area.bottom - area.top;
    out->pitch = int32_t(mapped.RowPitch);
    // `pixels` points at the rectangle's first pixel: a row pitch of 1024, 4-byte pixels and a
    // corner at (10, 3) give an offset of 3 * 1024 + 40 = 3112.
    out->pixels = static_cast<uint8_t*>(mapped.pData) + size_t(mapped.RowPitch) * size_t(area.top) +
                  size_t(colorData->bytesPerPixel) * size_t(area.left);
    // The result is a single plain rectangle, with no levels or faces.
    out->mipMapCount = 0;
    out->cubeFaces = 0;
    return 0;
}

// Null is allowed and does nothing. Otherwise the mapping ends and the staging texture is
// released, after which the image from the map must not be read.
int D3D11Gfx_TextureReadbackUnmap(ID3D11Texture2D* staging) {
    if (!staging) return 0;
    D3D11Api_Unmap(staging, 0);
    D3D11Api_Texture2DRelease(staging);
    return 0;
}

// Only the first pixel at `pixels` is read. Formats that fit none of the branches give black;
// alpha is always 0xFF.
uint32_t D3D11Gfx_PixelColorRead(const BASEIMAGE& image) {
    const COLOR_FORMAT& f = image.colorFormat;
    const auto* p = static_cast<const uint8_t*>(image.pixels);
    int rgb[3] = {0, 0, 0};
    if (f.floatFlag) {
        // Missing channels count as full; each channel is clamped, then scaled and truncated.
        for (int c = 0; c < 3; ++c) {
            float v = 1.0f;
            if (c < f.channelCount) {
                if (f.channelBits == 16) {
                    uint16_t half;
                    std::memcpy(&half, p + 2 * c, 2);
                    v = HalfToFloat(half);
                } else {
                    std::memcpy(&v, p + 4 * c, 4);
                }
            }
            // A float of 0.5 gives int(127.5) = 127.
            rgb[c] = v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(v * 255.0f);
        }
    } else if (f.channelCount > 0 && f.channelBits == 8) {
        // One or two 8-bit channels: each read as it is stored, a missing one counting as full.
        for (int c = 0; c < 3; ++c) rgb[c] = c < f.channelCount ? p[c] : 255;
    } else if (f.colorBits == 16 || f.colorBits == 32) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, p, size_t(f.colorBits / 8));
        int a = 0;
        // The packed value is read in host byte order and unpacked by the format's masks; its
        // alpha is dropped.
        PixelToRgba(&f, pixel, &rgb[0], &rgb[1], &rgb[2], &a);
    }
    return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
}

// Black turns to white, and so does any grey where all three channels are equal. Otherwise the
// largest channel goes to 255 and the others move so that their ratios to it keep their shape:
// 200,100,50 gives s = 191 and t = 127, so the output is 255,128,64. Channels are capped at 255
// first.
void RgbToMaxBrightnessRgb(int r, int g, int b, unsigned char* outR, unsigned char* outG, unsigned char* outB) {
    auto white = [&] { *outR = *outG = *outB = 255; };
    if (r + g + b == 0) return white();
    r = std::min(r, 255), g = std::min(g, 255), b = std::min(b, 255);
    // Largest, middle and smallest channel, by the tests in this order.
    int* channel[3] = {&r, &g, &b};
    int large, middle;
    if (r > g) {
        if (b < r)
            large = 0, middle = b < g ? 1 : 2;
        else
            large = 2, middle = 0;
    } else if (b < g) {
        large = 1, middle = b < r ? 0 : 2;
    } else {
        if (b == r) return white();
        large = 2, middle = 1;
    }
    const int small = 3 - large - middle;
    const int M = *channel[large], x = *channel[middle], m = *channel[small];
    // M > m on every path that gets here, so neither division is by zero.
    const int s = (M - m) * 255 / M;
    const int t = ((m - x) * 255 / (M - m) + 255) * s / 255;
    unsigned char* out[3] = {outR, outG, outB};
    *out[large] = 255;
    *out[small] = (unsigned char)(255 - s);
    *out[middle] = (unsigned char)(255 - t);
}

// Fills a 128-cube RGBA texture in which texel (r/2, g/2, b/2) holds the max-brightness colour of
// the even values r, g, b from 0 to 254. Any failure drops both the texture and its view and
// returns -1.
int D3D11Gfx_MaxBrightnessVolumeCreate() {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11GfxState& g = D3D11GfxStateGet();
    D3D11_TEXTURE3D_DESC desc{};
    desc.Width = desc.Height = desc.Depth = 128;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    auto fail = [&](const char16_t* message) {
        if (message) LogPutUtf16(message);
        D3D11Api_Drop(g.maxBrightnessVolumeView, &D3D11Api_ShaderResourceViewRelease);
        D3D11Api_Drop(g.maxBrightnessVolume, &D3D11Api_Texture3DRelease);
        return -1;
    };
    if (D3D11Api_CreateTexture3D(&desc, nullptr, &g.maxBrightnessVolume) != S_OK) {
        g.maxBrightnessVolume = nullptr;
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = desc.Format;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    view.Texture3D.MipLevels = 1;
    if (D3D11Api_CreateShaderResourceView(g.maxBrightnessVolume, &view, &g.maxBrightnessVolumeView) != S_OK) {
        g.maxBrightnessVolumeView = nullptr;
        return fail(
            u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗"
            u"しました");
    }
    // The fill buffer holds 128 * 128 * 128 * 4 bytes and is freed right after the upload.
    auto* texels = static_cast<uint8_t*>(MX_ALLOC(128 * 128 * 128 * 4));
    if (!texels) return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
    for (int b = 0; b < 256; b += 2)
        for (int gg = 0; gg < 256; gg += 2)
            for (int r = 0; r < 256; r += 2) {
                uint8_t* t = texels + (size_t(b / 2) * 128 * 128 + size_t(gg / 2) * 128 + size_t(r / 2)) * 4;
                unsigned char outR = 255, outG = 255, outB = 255;
                // When all three channels are below 16, the texel stays white rather than being
                // converted.
                if (r >= 16 || gg >= 16 || b >= 16) RgbToMaxBrightnessRgb(r, gg, b, &outR, &outG, &outB);
                // Blue first: the model shaders read the texel in that order.
                t[0] = outB, t[1] = outG, t[2] = outR, t[3] = 255;
            }
    // The row pitch is 128 * 4 = 512 bytes, and the slice pitch is 128 * 512 = 65536.
    D3D11Api_UpdateSubresource(g.maxBrightnessVolume, 0, nullptr, texels, 512, 65536);
    MX_FREE(texels);
    return 0;
}

}  // namespace MxLib
