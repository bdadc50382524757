// The colour descriptors of the back end's formats and the transfer of images into textures.
#include "mxlib/graphics/d3d9/d3d9_texture.h"
#include "mxlib/image/color_format_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/image/base_image_draw.h"

namespace MxLib {

namespace {

// True for the five DXT block formats; both image transfers test level 0 with it and turn such a
// texture away before allocating or locking anything.
bool Compressed(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// Copies `rows` rows of `rowBytes` from the plane into the locked rectangle.
void RowsCopy(const D3DLOCKED_RECT& locked, const uint8_t* plane, unsigned pitch, int rowBytes, int rows) {
    // Source rows step by `pitch` and destination rows by the lock's own pitch, so the two may
    // differ; each row copies only `rowBytes`, and any padding past that in the lock stays as it
    // was.
    for (int y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, plane + size_t(y) * pitch,
                    size_t(rowBytes));
}

// The cube map is used whenever `cube` is non-null; the face is not needed to describe a level.
// The result of GetLevelDesc is discarded, so on failure `out` keeps what the caller put there,
// which is why callers zero it first.
void LevelDesc(const D3D9TextureFace& t, int level, D3DSURFACE_DESC* out) {
    if (t.cube)
        t.cube->GetLevelDesc(UINT(level), out);
    else
        t.texture->GetLevelDesc(UINT(level), out);
}

// The cube map takes precedence when both pointers are set, and `face` (0-5) is passed as the cube
// face. Flags are 0, so the lock does not discard; a null `rect` locks the whole level.
HRESULT LevelLock(const D3D9TextureFace& t, int level, D3DLOCKED_RECT* locked, const RECT* rect, int async) {
    return t.cube
               ? D3D9Api_CubeTextureLockRectAsync(t.cube, D3DCUBEMAP_FACES(t.face), UINT(level), locked, rect, 0, async)
               : D3D9Api_TextureLockRectAsync(t.texture, UINT(level), locked, rect, 0, async);
}

// Must take the same branch as LevelLock did, so that the level and face that were locked are the
// ones unlocked.
void LevelUnlock(const D3D9TextureFace& t, int level, int async) {
    if (t.cube)
        D3D9Api_CubeTextureUnlockRectAsync(t.cube, D3DCUBEMAP_FACES(t.face), UINT(level), async);
    else
        D3D9Api_TextureUnlockRectAsync(t.texture, UINT(level), async);
}

// On success the caller holds a reference to the surface and must release it, as the transfers
// below do with D3D9Api_ReleaseAsync.
HRESULT LevelSurface(const D3D9TextureFace& t, int level, IDirect3DSurface9** out, int async) {
    return t.cube ? D3D9Api_CubeTextureGetCubeMapSurfaceAsync(t.cube, D3DCUBEMAP_FACES(t.face), UINT(level), out, async)
                  : D3D9Api_TextureGetSurfaceLevelAsync(t.texture, UINT(level), out, async);
}

}  // namespace

// The table is built once, on the first call, as a function-local static. Packed formats give
// their channel masks. The others give zero masks and three trailing numbers instead, and the last
// of those is 1 exactly for the F (float) formats.
const COLOR_FORMAT* D3D9Gfx_FormatToColorData(D3DFORMAT format) {
    static const ColorFormatRow<D3DFORMAT> kEntries[] = {
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
        {D3DFMT_A4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
        {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x03, 0, 0, 0, 0},
        {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x03, 0xFF00, 0, 0, 0},
        {D3DFMT_X4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0, 0, 0, 0},
        {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
        {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
        {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
        {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
        {D3DFMT_A16B16G16R16, 64, 0, 0, 0, 0, 4, 16, 0},
        {D3DFMT_A16B16G16R16F, 64, 0, 0, 0, 0, 4, 16, 1},
        {D3DFMT_A32B32G32R32F, 128, 0, 0, 0, 0, 4, 32, 1},
        {D3DFMT_L8, 8, 0, 0, 0, 0, 1, 8, 0},
        {D3DFMT_L16, 16, 0, 0, 0, 0, 1, 16, 0},
        {D3DFMT_R16F, 16, 0, 0, 0, 0, 1, 16, 1},
        {D3DFMT_R32F, 32, 0, 0, 0, 0, 1, 32, 1},
        {D3DFMT_A8L8, 16, 0, 0, 0, 0, 2, 8, 0},
        {D3DFMT_V8U8, 16, 0, 0, 0, 0, 2, 8, 0},
        {D3DFMT_G16R16, 32, 0, 0, 0, 0, 2, 16, 0},
        {D3DFMT_G16R16F, 32, 0, 0, 0, 0, 2, 16, 1},
        {D3DFMT_G32R32F, 64, 0, 0, 0, 0, 2, 32, 1},
    };
    static const ColorFormatTable table(kEntries);
    return table.Find(format);
}

int D3D9Gfx_ImageBltMipmap(const IMAGE_RECT& source, const IMAGE_RECT& dest, int throughSysMem,
                           const D3D9TextureFace& target, int levels, const BASEIMAGE* image,
                           const BASEIMAGE* alphaImage, const COLOR_FORMAT* colorData, int colourKey,
                           uint32_t transColor, int async) {
    // The descriptor is zeroed so that a failed query leaves Format at D3DFMT_UNKNOWN, which is
    // not compressed. Only level 0 is checked.
    D3DSURFACE_DESC top{};
    LevelDesc(target, 0, &top);
    if (Compressed(top.Format)) {
        LogPutUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    // An empty or inverted source rectangle does nothing and reports 0.
    const int width = source.right - source.left, height = source.bottom - source.top;
    if (width <= 0 || height <= 0) return 0;
    const int bytes = colorData->bytesPerPixel;
    // The planes are w x h pixels, with w and h taken from D3D9Gfx_PowerOfTwoAtLeast. At 128 x 64
    // with 4-byte pixels, for example, the pitch is 512 and each plane is 32768 bytes.
    const unsigned w = D3D9Gfx_PowerOfTwoAtLeast(width), h = D3D9Gfx_PowerOfTwoAtLeast(height);
    const unsigned pitch = w * unsigned(bytes), planeBytes = pitch * h;
    // One zeroed allocation holds two planes. Level k always lives in plane[k & 1] and is made by
    // halving plane[(k - 1) & 1], so the two planes take turns as source and result.
    auto* planes = static_cast<uint8_t*>(MX_ALLOC_ZEROED(planeBytes * 2));
    if (!planes) {
        LogPutUtf16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    uint8_t* plane[2] = {planes, planes + planeBytes};
    // The source rectangle is converted to the texture's format at (0,0) of plane 0, so every
    // level's pixels start at the plane's top-left corner.
    ConvertBlitImage(plane[0], int(pitch), colorData, image->pixels, image->pitch, &image->colorFormat,
                     alphaImage ? alphaImage->pixels : nullptr, alphaImage ? alphaImage->pitch : 0,
                     alphaImage ? &alphaImage->colorFormat : nullptr, 0, 0, &source, colourKey, transColor, 0, 0, 0);
    int result = 0;
    // Only a lock is logged; a copy into the level that fails after a good lock fails quietly.
    bool lockFailed = false;
    int lw = int(w), lh = int(h);
    // The loop stops at the first failure: result turns non-zero on a failed update, and a failed
    // direct lock breaks out.
    for (int k = 0; k < levels && result == 0; ++k) {
        if (k > 0) {
            // The downscale reads the previous level's lw x lh and writes half of it; only
            // afterwards do lw and lh halve, clamped at 1. A 128 x 64 plane goes 64 x 32, 32 x 16
            // and so on down to 2 x 1 and then 1 x 1.
            PixelsDownscaleHalf(colorData, plane[k & 1], int(pitch), plane[(k - 1) & 1], int(pitch), 0, 0, 0, 0, lw,
                                lh);
            lw = std::max(1, lw / 2);
            lh = std::max(1, lh / 2);
        }
        // Level k's rectangle is the destination shifted right by k bits. For example,
        // (10,6)-(110,66) becomes (2,1)-(27,16) at level 2.
        RECT r{dest.left >> k, dest.top >> k, dest.right >> k, dest.bottom >> k};
        // A side that collapses to zero is widened to one pixel, so every level still gets a
        // non-empty lock. For example, left 4 and right 5 at level 1 both become 2, and right is
        // set to 3.
        if (r.right == r.left) r.right = r.left + 1;
        if (r.bottom == r.top) r.bottom = r.top + 1;
        // The width comes from the rectangle, not from the plane, so only the plane's top-left
        // part of that size is copied.
        const int rowBytes = int(r.right - r.left) * bytes, rows = int(r.bottom - r.top);
        D3DLOCKED_RECT locked;
        if (!throughSysMem) {
            if (FAILED(LevelLock(target, k, &locked, &r, async))) {
                result = -1;
                lockFailed = true;
                break;
            }
            RowsCopy(locked, plane[k & 1], pitch, rowBytes, rows);
            LevelUnlock(target, k, async);
            continue;
        }
        // The pool surface has the level's full size and format, but only `r` is locked (with
        // discard) and filled. UpdateSurface then sends that same rectangle to the same point of
        // the level.
        D3DSURFACE_DESC level{};
        LevelDesc(target, k, &level);
        const int entry = D3D9Gfx_SysMemSurfaceAcquireWait(int(level.Width), int(level.Height), level.Format, async);
        if (entry < 0) {
            // The wait ended with the application: no lock failed.
            if (levels > 1) LogPutUtf16(u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
            MX_FREE(planes);
            return -1;
        }
        IDirect3DSurface9* memory = D3D9SysMemPoolGet().surfaces[entry].object;
        IDirect3DSurface9* surface = nullptr;
        // D3DLOCK_DISCARD lets the pool surface's previous contents be thrown away, since every
        // row of `r` is written next.
        if (FAILED(D3D9Api_SurfaceLockRectAsync(memory, &locked, &r, D3DLOCK_DISCARD, async))) {
            result = -1;
            lockFailed = true;
        } else {
            RowsCopy(locked, plane[k & 1], pitch, rowBytes, rows);
            D3D9Api_SurfaceUnlockRectAsync(memory, async);
            const POINT at{r.left, r.top};
            if (FAILED(LevelSurface(target, k, &surface, async)) ||
                FAILED(D3D9Api_UpdateSurfaceAsync(memory, &r, surface, &at, async)))
                result = -1;
        }
        // The level surface is released whether or not the update succeeded; it stays null when
        // the pool lock failed. The pool entry is handed back on every iteration, including
        // failing ones.
        if (surface) D3D9Api_ReleaseAsync(surface, async);
        D3D9Gfx_SysMemSurfaceRelease(entry, async);
    }
    // The message depends on the transfer: one text for a single level, one for a cube map with
    // levels, and one for a plain texture with levels.
    if (lockFailed)
        LogPutUtf16(levels < 2 ? u"テクスチャのロックに失敗しました\n"
                    : target.cube ? u"キューブマップミップマップテクスチャのロックに失敗しました\n"
                                  : u"ミップマップテクスチャのロックに失敗しました\n");
    MX_FREE(planes);
    return result;
}

int D3D9Gfx_ImageBltNoMipmap(const IMAGE_RECT& source, const IMAGE_RECT& dest, int throughSysMem,
                             const D3D9TextureFace& target, const BASEIMAGE* image, const BASEIMAGE* alphaImage,
                             const COLOR_FORMAT* colorData, int colourKey, uint32_t transColor, int async) {
    D3DSURFACE_DESC top{};
    LevelDesc(target, 0, &top);
    if (Compressed(top.Format)) {
        LogPutUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    const int width = source.right - source.left, height = source.bottom - source.top;
    if (width <= 0 || height <= 0) return 0;
    // The rectangle has the source's size and is placed at dest's top-left; dest's right and
    // bottom are not used.
    const RECT r{dest.left, dest.top, dest.left + width, dest.top + height};
    // The conversion writes straight into the lock, using the lock's pitch, at (0,0) of the locked
    // rectangle, which is r's top-left on the level or surface. No intermediate plane is needed
    // because no further levels are made.
    const auto convert = [&](const D3DLOCKED_RECT& locked) {
        ConvertBlitImage(locked.pBits, int(locked.Pitch), colorData, image->pixels, image->pitch, &image->colorFormat,
                         alphaImage ? alphaImage->pixels : nullptr, alphaImage ? alphaImage->pitch : 0,
                         alphaImage ? &alphaImage->colorFormat : nullptr, 0, 0, &source, colourKey, transColor, 0, 0,
                         0);
    };
    D3DLOCKED_RECT locked;
    int result = 0;
    // Only a lock is logged; a copy into the level that fails after a good lock fails quietly.
    bool lockFailed = false;
    if (!throughSysMem) {
        if (SUCCEEDED(LevelLock(target, 0, &locked, &r, async))) {
            convert(locked);
            LevelUnlock(target, 0, async);
        } else {
            result = -1;
            lockFailed = true;
        }
    } else {
        // The pool surface matches the whole of level 0, but only `r` is locked and sent.
        const int entry = D3D9Gfx_SysMemSurfaceAcquireWait(int(top.Width), int(top.Height), top.Format, async);
        // The wait ended with the application: no lock failed.
        if (entry < 0) return -1;
        IDirect3DSurface9* memory = D3D9SysMemPoolGet().surfaces[entry].object;
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(D3D9Api_SurfaceLockRectAsync(memory, &locked, &r, D3DLOCK_DISCARD, async))) {
            convert(locked);
            D3D9Api_SurfaceUnlockRectAsync(memory, async);
            const POINT at{r.left, r.top};
            if (FAILED(LevelSurface(target, 0, &surface, async)) ||
                FAILED(D3D9Api_UpdateSurfaceAsync(memory, &r, surface, &at, async)))
                result = -1;
        } else {
            result = -1;
            lockFailed = true;
        }
        // The same clean-up as in the mipmap transfer: release the level surface if it was
        // obtained, then return the pool entry.
        if (surface) D3D9Api_ReleaseAsync(surface, async);
        D3D9Gfx_SysMemSurfaceRelease(entry, async);
    }
    if (lockFailed) LogPutUtf16(u"テクスチャのロックに失敗しました\n");
    return result;
}

namespace {

// Level `k` of one face of an image that carries its levels: block rows of DXT data, else rows
// without padding (as image files keep them).
struct LevelLayout {
    // For block formats, `rowBytes` is one row of 4 x 4 blocks and `rows` counts block rows; for
    // plain formats they are pixel rows.
    int width, height, rowBytes, rows;
};
// Format types 1 to 5 count as blocks, with type 1 using 8-byte blocks and the rest 16-byte
// blocks. Width 100 at level 2 is 25 pixels, which makes 7 blocks, or 56 bytes a row for type 1.
// Height 30 at level 2 is 7, which makes 2 block rows. Each side stops at 1.
LevelLayout ImageLevel(const BASEIMAGE* image, int k) {
    const int w = std::max(1, image->width >> k), h = std::max(1, image->height >> k);
    const int kind = image->colorFormat.formatType;
    if (kind >= 1 && kind <= 5) return {w, h, (w + 3) / 4 * (kind == 1 ? 8 : 16), (h + 3) / 4};
    return {w, h, w * image->colorFormat.bytesPerPixel, h};
}

// Adds up every level of one face in 64 bits, treating a mipMapCount of 0 as one level. A 64 x 64
// image with 4-byte pixels and 7 levels gives 16384+4096+1024+256+64+16+4 = 21844 bytes.
int64_t ImageFaceBytes(const BASEIMAGE* image) {
    int64_t total = 0;
    for (int k = 0; k < std::max(1, int(image->mipMapCount)); ++k) {
        const LevelLayout l = ImageLevel(image, k);
        total += int64_t(l.rowBytes) * l.rows;
    }
    return total;
}

}  // namespace

// A mipMapCount of 0 counts as one level. For blocks, an image 30 wide fits a texture 32 wide.
// Plain images need exact sizes, format type 0, a non-zero pixel size, a pitch equal to the packed
// row, and every face within BaseImageDataSize; a 7-level 64 x 64 cube needs 6 x 21844 bytes. A
// format type outside 0-5 fails the last test.
bool D3D9Gfx_ImageLevelsUsable(const BASEIMAGE* image, int width, int height, int levels) {
    if (std::max(1, int(image->mipMapCount)) < levels) return false;
    const int kind = image->colorFormat.formatType;
    // DXT blocks keep the image's own sizes, by which its faces and levels lie; their texture is
    // those sizes rounded up to whole blocks.
    if (kind >= 1 && kind <= 5) return (image->width + 3) / 4 * 4 == width && (image->height + 3) / 4 * 4 == height;
    if (image->width != width || image->height != height) return false;
    // Plain levels lie row after row without padding, and are read only as far as the layer's
    // size rule for the image promises bytes.
    return kind == 0 && image->colorFormat.bytesPerPixel != 0 && image->pitch == ImageLevel(image, 0).rowBytes &&
           ImageFaceBytes(image) * (image->cubeFaces == 6 ? 6 : 1) <= BaseImageDataSize(image);
}

// Relies on the packed layout that D3D9Gfx_ImageLevelsUsable checks: faces one after another,
// levels one after another within each face, and rows with no padding.
int D3D9Gfx_ImageLevelsCopy(const D3D9TextureFace& target, int levels, const BASEIMAGE* image,
                            const COLOR_FORMAT* colorData, int throughSysMem, int async) {
    // Any non-zero format type is copied as raw rows.
    const bool blocks = image->colorFormat.formatType != 0;
    // The faces lie one after another, each with all the image's levels.
    const auto* data = static_cast<const uint8_t*>(image->pixels) + size_t(target.face) * size_t(ImageFaceBytes(image));
    for (int k = 0; k < levels; ++k) {
        const LevelLayout l = ImageLevel(image, k);
        const auto fill = [&](const D3DLOCKED_RECT& locked) {
            if (blocks) {
                // The source pitch equals rowBytes because the image's rows are packed.
                RowsCopy(locked, data, unsigned(l.rowBytes), l.rowBytes, l.rows);
            } else {
                // A level of another layout than the texture's is converted, never copied as bytes.
                const IMAGE_RECT all{0, 0, l.width, l.height};
                ConvertBlitImage(locked.pBits, int(locked.Pitch), colorData, data, l.rowBytes, &image->colorFormat,
                                 nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0);
            }
        };
        D3DLOCKED_RECT locked;
        // lockFailed starts true, so a failed direct lock is logged. The system-memory path clears
        // it as soon as its lock succeeds. `done` is set only once the level has really been
        // written.
        bool done = false, lockFailed = true;
        if (!throughSysMem) {
            if (SUCCEEDED(LevelLock(target, k, &locked, nullptr, async))) {
                fill(locked);
                LevelUnlock(target, k, async);
                done = true, lockFailed = false;
            }
        } else {
            D3DSURFACE_DESC level{};
            LevelDesc(target, k, &level);
            const int entry =
                D3D9Gfx_SysMemSurfaceAcquireWait(int(level.Width), int(level.Height), level.Format, async);
            // The wait ended with the application: nothing failed to be said.
            if (entry < 0) return -1;
            IDirect3DSurface9* memory = D3D9SysMemPoolGet().surfaces[entry].object;
            IDirect3DSurface9* surface = nullptr;
            // Null rectangles lock the whole pool surface and update the whole level from it, so
            // every texel of the level is replaced.
            if (SUCCEEDED(D3D9Api_SurfaceLockRectAsync(memory, &locked, nullptr, D3DLOCK_DISCARD, async))) {
                lockFailed = false;
                fill(locked);
                D3D9Api_SurfaceUnlockRectAsync(memory, async);
                done = SUCCEEDED(LevelSurface(target, k, &surface, async)) &&
                       SUCCEEDED(D3D9Api_UpdateSurfaceAsync(memory, nullptr, surface, nullptr, async));
            }
            if (surface) D3D9Api_ReleaseAsync(surface, async);
            D3D9Gfx_SysMemSurfaceRelease(entry, async);
        }
        if (!done) {
            // Only a lock is logged, a copy into the level that failed after it is not. A texture
            // without levels names the plain lock, as the transfer without levels does; only
            // blocks name the cube map.
            if (lockFailed)
                LogPutUtf16(levels < 2              ? u"テクスチャのロックに失敗しました\n"
                            : blocks && target.cube ? u"キューブマップミップマップテクスチャのロックに失敗しました\n"
                                                    : u"ミップマップテクスチャのロックに失敗しました\n");
            return -1;
        }
        // Moves past this level to the next level of the same face. Levels beyond `levels` are
        // never reached, but the face offset above still counted them.
        data += size_t(l.rowBytes) * size_t(l.rows);
    }
    return 0;
}

// Does nothing without a device. Any existing volume is dropped first, so calling this again
// rebuilds it.
int D3D9Gfx_MaxBrightnessVolumeCreate() {
    if (!D3D9Api_DeviceExists()) return -1;
    D3D9GfxState& g = D3D9GfxStateGet();
    D3D9Api_Drop(g.brightnessVolume);
    IDirect3DVolumeTexture9* memory = nullptr;
    // Every failure passes through here: it logs, drops both volumes, and leaves
    // g.brightnessVolume empty.
    const auto fail = [&](const char16_t* message) {
        LogPutUtf16(message);
        D3D9Api_Drop(memory);
        D3D9Api_Drop(g.brightnessVolume);
        return -1;
    };
    // A default-pool volume with one level and usage 0. It is filled from a system-memory twin
    // through UpdateTexture rather than being locked itself.
    if (FAILED(D3D9Api_CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &g.brightnessVolume,
                                           nullptr))) {
        // Clears whatever the failed call may have written, so fail has nothing to drop.
        g.brightnessVolume = nullptr;
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    }
    if (FAILED(
            D3D9Api_CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr))) {
        memory = nullptr;
        return fail(
            u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
    }
    D3DLOCKED_BOX locked{};
    if (FAILED(D3D9Api_VolumeTextureLockBox(memory, 0, &locked, nullptr, 0)))
        return fail(
            u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
    // Texel (x, y, z) holds the colour of red 2x, green 2y and blue 2z at full brightness; texel
    // (64,32,0), for example, stands for (128,64,0). Texels with all three coordinates below 8,
    // that is inputs all under 16, stay white.
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y) {
            auto* row = static_cast<uint8_t*>(locked.pBits) + size_t(z) * size_t(locked.SlicePitch) +
                        size_t(y) * size_t(locked.RowPitch);
            for (int x = 0; x < 128; ++x) {
                unsigned char r = 255, gg = 255, b = 255;
                if (x >= 8 || y >= 8 || z >= 8) RgbToMaxBrightnessRgb(x * 2, y * 2, z * 2, &r, &gg, &b);
                // Alpha is forced to FF and the value is stored with memcpy as a native 32-bit
                // word, which matches the X8R8G8B8 layout in memory.
                const uint32_t texel = 0xFF000000u | uint32_t(r) << 16 | uint32_t(gg) << 8 | b;
                std::memcpy(row + size_t(x) * 4, &texel, 4);
            }
        }
    // The source must be unlocked before UpdateTexture reads it; after the copy the system-memory
    // volume is no longer needed.
    D3D9Api_VolumeTextureUnlockBox(memory, 0);
    D3D9Api_UpdateTexture(memory, g.brightnessVolume);
    D3D9Api_Drop(memory);
    return 0;
}

}  // namespace MxLib
