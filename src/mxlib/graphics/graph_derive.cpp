/*
 * Builds derived graphs, records where each graph's pixels came from, deletes graphs, and reloads
 * graphs after the device lost them. GraphDeriveF makes a handle, GraphDeriveInto checks and clips
 * the rectangle against the source graph, and GraphDeriveInit points the new record at the
 * source's original image, shares its source record and builds its draw pieces. GRAPH_ORIG and
 * GRAPH_SOURCE are both shared by counts, refCount and useCount, and the last holder frees them in
 * GraphTerminateCallback and GraphSourceRelease. GraphsRestore runs the set restore callback or
 * GraphRestoreDefault, which reloads the graphs that have a recorded path, file bytes or base
 * image, then rebuilds the font caches.
 */
#include "mxlib/graphics/graph_derive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/file_path.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/image_load.h"

namespace MxLib {

namespace {

// Drops one use; only the last use frees the copies and the record, and a null source is ignored.
void GraphSourceRelease(GRAPH_SOURCE* source) {
    if (!source || --source->useCount > 0) return;
    MX_FREE(source->path);
    MX_FREE(source->fileImage);
    MX_FREE(source->alphaFileImage);
    if (source->image) MX_FREE(source->image->pixels);
    if (source->alphaImage) MX_FREE(source->alphaImage->pixels);
    MX_FREE(source->image);
    MX_FREE(source->alphaImage);
    MX_FREE(source);
}

// A copy of an image record with its own pixels; null when it cannot be made.
BASEIMAGE* GraphSourceImageCopy(const BASEIMAGE* image) {
    // The struct is copied whole, then given its own pixels. No pixel data leaves pixels null, and
    // a size past UINT32_MAX is refused because the allocator takes 32 bits.
    auto* copy = static_cast<BASEIMAGE*>(MX_ALLOC(sizeof(BASEIMAGE)));
    if (!copy) return nullptr;
    *copy = *image;
    const int64_t bytes = BaseImageDataSize(image);
    copy->pixels = nullptr;
    if (bytes > 0) {
        if (bytes > int64_t(UINT32_MAX)) {
            MX_FREE(copy);
            return nullptr;
        }
        copy->pixels = MX_ALLOC(uint32_t(bytes));
        if (!copy->pixels) {
            MX_FREE(copy);
            return nullptr;
        }
        std::memcpy(copy->pixels, image->pixels, size_t(bytes));
    }
    return copy;
}

void* GraphSourceBytesCopy(const void* bytes, int size) {
    // Null bytes or a size of 0 or less give null, which GraphSourceSet counts as a failed main
    // file image.
    if (!bytes || size <= 0) return nullptr;
    void* copy = MX_ALLOC(uint32_t(size));
    if (copy) std::memcpy(copy, bytes, size_t(size));
    return copy;
}

GraphRestoreCallback& RestoreCallback() {
    // The callback lives in the shared graphics state; GraphsRestore uses GraphRestoreDefault
    // while it is null.
    return GraphicsStateGet().graphRestoreCallback;
}

}  // namespace

int GraphDeriveInit(HANDLE_ID handle, int floatFlag, int x, float fx, int y, float fy, int width, float fwidth,
                    int height, float fheight, HANDLE_ID source, void* asyncContext) {
    const int noWait = asyncContext != nullptr;
    GRAPH_RECORD* record = GraphRecordGet(handle, noWait);
    GRAPH_RECORD* src = GraphRecordGet(source, noWait);
    if (!record || !src || !src->orig) return -1;
    // The derived graph shares the source's original image, counted in refCount, so the image
    // stays while any graph sharing it remains.
    record->orig = src->orig;
    ++src->orig->refCount;
    GraphSourceShare(handle, source, asyncContext);
    // Offsets add to the source's, so deriving at (10, 5) from a graph at (20, 0) of its original
    // lands at (30, 5).
    record->sourceX = src->sourceX + x;
    record->sourceY = src->sourceY + y;
    record->sourceXF = src->sourceXF + fx;
    record->sourceYF = src->sourceYF + fy;
    record->useX = src->useX + x;
    record->useY = src->useY + y;
    record->useXF = src->useXF + fx;
    record->useYF = src->useYF + fy;
    record->width = width;
    record->height = height;
    record->widthF = fwidth;
    record->heightF = fheight;
    // Keep flags are inherited, so a cell of a kept graph is kept too by GraphDeleteAll.
    record->keep = src->keep;
    record->keepUnlessTerminating = src->keepUnlessTerminating;
    // Draw pieces are built last, from the positions and sizes set above.
    return GraphDrawPiecesBuild(handle, floatFlag, asyncContext);
}

int GraphDeriveInto(HANDLE_ID handle, int floatFlag, int x, float fx, int y, float fy, int width, float fwidth,
                    int height, float fheight, HANDLE_ID source, void* asyncContext) {
    const GRAPH_RECORD* src = GraphRecordGet(source, asyncContext != nullptr);
    if (!src) return -1;
    // The origin must lie inside the source; the size is then cut to fit, so x 48 and width 32 on
    // a 64-wide source give width 16.
    if (x < 0 || y < 0 || x >= src->width || y >= src->height) return -1;
    if (fx < 0 || fy < 0 || fx >= src->widthF || fy >= src->heightF) return -1;
    // A graph of no pixels is a valid cell (a grid finer than its image); a negative size is not.
    if (width < 0 || height < 0) return -1;
    // The sum is taken in 64 bits so that a huge width cannot wrap past the test.
    if (int64_t(x) + width > src->width) width = src->width - x;
    if (int64_t(y) + height > src->height) height = src->height - y;
    if (fx + fwidth > src->widthF) fwidth = src->widthF - fx;
    if (fy + fheight > src->heightF) fheight = src->heightF - fy;
    return GraphDeriveInit(handle, floatFlag, x, fx, y, fy, width, fwidth, height, fheight, source, asyncContext);
}

HANDLE_ID GraphDeriveF(int floatFlag, int x, float fx, int y, float fy, int width, float fwidth, int height,
                       float fheight, HANDLE_ID source, void* asyncContext) {
    const HANDLE_ID handle = HandleAdd(kHandleTypeGraph, asyncContext != nullptr, -1);
    if (handle == -1) return -1;
    const int result =
        GraphDeriveInto(handle, floatFlag, x, fx, y, fy, width, fwidth, height, fheight, source, asyncContext);
    // The async load is ended before a failed handle is deleted, whether or not deriving worked.
    if (asyncContext) HandleAsyncLoadEnd(handle);
    if (result < 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

HANDLE_ID GraphDerive(int x, int y, int width, int height, HANDLE_ID source) {
    // Integer form: the float fields get the same values, and nothing is loaded asynchronously.
    return GraphDeriveF(0, x, float(x), y, float(y), width, float(width), height, float(height), source, nullptr);
}

int GraphSourceSet(const int32_t* noSourceFlag, HANDLE_ID handle, const char16_t* path, const void* fileImage,
                   int fileSize, const void* alphaFileImage, int alphaFileSize, const BASEIMAGE* image,
                   const BASEIMAGE* alphaImage, int mirror, int premultiplied, int noTransConv, HANDLE_ID shareHandle,
                   void* asyncContext) {
    const int noWait = asyncContext != nullptr;
    GRAPH_RECORD* record = GraphRecordGet(handle, noWait);
    if (!record) return -1;
    const GRAPH_RECORD* share = shareHandle > 0 ? GraphRecordGet(shareHandle, noWait) : nullptr;
    // The old source is dropped before anything else, so every path out leaves the record with the
    // new source or with none.
    GraphSourceRelease(record->source);
    record->source = nullptr;
    // A set no-source flag or a share handle wins over the path, file image and base image. A
    // shared graph without a source leaves this one without one too.
    if (noSourceFlag && *noSourceFlag) return 0;
    if (share) {
        if (share->source) {
            record->source = share->source;
            ++record->source->useCount;
        }
        return 0;
    }
    // With no source given, the graph keeps no source and 0 is returned.
    if (!path && !fileImage && !image) return 0;
    // Each kind of source has its line, also when the header itself cannot be had.
    const char16_t* failure = path ? u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n"
                              : fileImage ? u"転送する画像データを保存するメモリ領域の確保に失敗しました\n"
                                          : u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n";
    auto* source = static_cast<GRAPH_SOURCE*>(MX_ALLOC_ZEROED(sizeof(GRAPH_SOURCE)));
    bool ok = source != nullptr;
    // Precedence is path, then file image, then base image; only one of them is kept.
    if (ok && path) {
        char16_t full[1024];
        // When the full path cannot be made, the given path is kept as it is, cut to 1023
        // characters.
        if (PathToFullPath(path, full, sizeof full, nullptr) < 0) {
            size_t n = 0;
            for (; path[n] && n < 1023; ++n) full[n] = path[n];
            full[n] = 0;
        }
        const size_t bytes = (size_t(WideStrLen(full)) + 1) * sizeof(char16_t);
        source->path = static_cast<char16_t*>(MX_ALLOC(uint32_t(bytes)));
        ok = source->path != nullptr;
        if (ok) std::memcpy(source->path, full, bytes);
    } else if (ok && fileImage) {
        source->fileImage = GraphSourceBytesCopy(fileImage, fileSize);
        source->fileSize = fileSize;
        source->alphaFileImage = GraphSourceBytesCopy(alphaFileImage, alphaFileSize);
        source->alphaFileSize = alphaFileImage ? alphaFileSize : 0;
        // A missing alpha copy counts as a failure only when alpha bytes of positive size were
        // given.
        ok = source->fileImage != nullptr && (!alphaFileImage || alphaFileSize <= 0 || source->alphaFileImage);
    } else if (ok) {
        source->image = GraphSourceImageCopy(image);
        source->alphaImage = alphaImage ? GraphSourceImageCopy(alphaImage) : nullptr;
        ok = source->image != nullptr && (!alphaImage || source->alphaImage);
    }
    if (!ok) {
        LogPutUtf16(failure);
        if (source) {
            // Counted as one use so that the release frees the part-built source.
            source->useCount = 1;
            GraphSourceRelease(source);
        }
        return -1;
    }
    source->mirror = mirror;
    source->premultiplied = premultiplied;
    source->noTransConv = noTransConv;
    source->useCount = 1;
    record->source = source;
    return 0;
}

int GraphSourceShare(HANDLE_ID handle, HANDLE_ID shareHandle, void* asyncContext) {
    return GraphSourceSet(nullptr, handle, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, shareHandle,
                          asyncContext);
}

int GraphDelete(HANDLE_ID handle) {
    // Deletion follows the current async-load flag.
    return HandleDelete(handle, AsyncLoadFlagGet(), 0);
}

int GraphTerminateCallback(HANDLE_HEADER* header) {
    auto* record = reinterpret_cast<GRAPH_RECORD*>(header);
    // A graph being deleted stops being the draw screen, which is set to -4, once graphics are
    // initialised.
    if (DrawScreenGet() == record->header.handle && GraphicsStateGet().initialised) DrawScreenSet(-4);
    // The back end must not draw into a graph that is gone.
    DRAW_SETTINGS& settings = DrawSettingsGet();
    const GRAPHICS_STATE& g = GraphicsStateGet();
    // Slot 0 is the draw screen and slots 1-7 map to renderTargets[slot - 1]. The loop runs only
    // with a hardware back end and stops at the smaller of 8 and the device's target count.
    constexpr int kSlots = int(sizeof settings.renderTargets / sizeof settings.renderTargets[0]) + 1;
    for (int slot = 1; g.hardwareActive && slot < std::min(g.renderTargetCount, kSlots); ++slot) {
        if (settings.renderTargets[slot - 1] != record->header.handle) continue;
        settings.renderTargets[slot - 1] = -1;
        settings.surfaceIndex[slot] = 0;
        settings.mipLevel[slot] = 0;
        Gfx_DrawTargetAlphaUpdate();
        Gfx_ShaderRenderTargetSet(slot, -1, 0, 0);
    }
    // A later graph may get this handle number and must not become the depth target unasked.
    if (GraphicsStateGet().userDepthGraph == record->header.handle) GraphicsStateGet().userDepthGraph = 0;
    if (GRAPH_ORIG* orig = record->orig) {
        // The graph's own image is always ended; the original, its movie and its texture are
        // released only when the last graph sharing it goes.
        MemImgTerminate(&record->image);
        if (--orig->refCount == 0) {
            if (orig->movie != -1) GraphDelete(orig->movie);
            if (orig->desc[kDescHardware]) Gfx_GraphOrigTextureRelease(orig);
            MemImgTerminate(&orig->image);
            MX_FREE(orig);
        }
        record->orig = nullptr;
    }
    GraphSourceRelease(record->source);
    record->source = nullptr;
    // The flag given to GraphLostFlagSet learns that the graph is gone.
    if (record->lostFlag) *record->lostFlag = 1;
    return 0;
}

int GraphKeepOnDeleteAllCheck(HANDLE_HEADER* header) {
    const auto* record = reinterpret_cast<const GRAPH_RECORD*>(header);
    // keep always spares the graph; keepUnlessTerminating spares it only while the graphics part
    // is not terminating.
    return (record->keep || (record->keepUnlessTerminating && !GraphicsStateGet().terminating)) ? 1 : 0;
}

int GraphDeleteAll() {
    HandleDeleteAll(kHandleTypeGraph, GraphKeepOnDeleteAllCheck);
    // Shadow maps are deleted without exception, and their result is the one returned.
    const int result = HandleDeleteAll(kHandleTypeShadowMap, nullptr);
    // The staging textures kept for uploads are sized for graphs that are gone.
    Gfx_SysMemPoolsClear();
    return result;
}

int GraphDeviceLostDeleteSet(HANDLE_ID handle, int flag) {
    GRAPH_RECORD* record = GraphRecordGet(handle, 1);
    if (!record) return -1;
    record->deviceLostDelete = flag ? 1 : 0;
    return 0;
}

int GraphDeviceLostDeleteRun() {
    HANDLE_MANAGER& m = g_HandleManageArray[kHandleTypeGraph];
    if (!m.initialised) return 0;
    // m.count is re-read each round, so the scan ends once no graph is left; only graphs with an
    // original image and the delete mark are deleted.
    for (int i = m.lowestIndex; m.count > 0 && i <= m.highestIndex; ++i) {
        const auto* record = reinterpret_cast<const GRAPH_RECORD*>(m.slots[i]);
        if (record && record->orig && record->deviceLostDelete) HandleDelete(record->header.handle, 0, 0);
    }
    return 0;
}

int GraphLostFlagSet(HANDLE_ID handle, int* flag) {
    GRAPH_RECORD* record = GraphRecordGet(handle, 0);
    if (!record) return -1;
    record->lostFlag = flag;
    // The flag starts at 0 and turns to 1 when the graph terminates; a null pointer stops the
    // reporting.
    if (flag) *flag = 0;
    return 0;
}

int GraphRestoreHandlerSet(void (*callback)()) {
    // Null puts GraphRestoreDefault back, so after any call GraphRestoreHandlerIsSet returns 1.
    RestoreCallback() = callback ? callback : &GraphRestoreDefault;
    return 0;
}

int GraphRestoreHandlerIsSet() {
    return RestoreCallback() ? 1 : 0;
}

int GraphsRestore() {
    // Async loading is turned off while graphs reload, and the flag is put back only after the
    // font caches are rebuilt.
    const int asyncFlag = AsyncLoadFlagGet();
    AsyncLoadFlagSet(0);
    if (GraphRestoreCallback callback = RestoreCallback())
        callback();
    else
        GraphRestoreDefault();
    FontCachesRebuild();
    AsyncLoadFlagSet(asyncFlag);
    return 0;
}

// The graphics system made again without a mode change, as after a lost device.
int GraphicsDeviceRestore() {
    Gfx_GraphSystemRestore(0, -1, -1, -1, -1);
    return 0;
}

// Texture format indices of the block-compressed types 1 to 7.
constexpr int32_t kGraphFormatCompressedFirst = 12, kGraphFormatCompressedLast = 18;

void GraphRestoreDefault() {
    LogPutUtf16(u"グラフィックを復帰します\n");
    HANDLE_MANAGER& m = g_HandleManageArray[kHandleTypeGraph];
    if (!m.initialised) return;
    // First every original loses its restored mark; only block-compressed originals set it again,
    // so later graphs of that image skip it.
    for (int i = m.lowestIndex; i <= m.highestIndex; ++i)
        if (auto* r = reinterpret_cast<GRAPH_RECORD*>(m.slots[i]); r && r->orig) r->orig->restored = 0;
    // One decoded pair is held per kind of source so that the cells of one file load it once.
    struct HeldPair {
        const GRAPH_SOURCE* from = nullptr;
        int loaded = 0;
        BASEIMAGE image{};
        BASEIMAGE alpha{};
        int hasAlpha = 0;
        void Release() {
            if (loaded) {
                BaseImageRelease(&image);
                if (hasAlpha) BaseImageRelease(&alpha);
            }
            loaded = hasAlpha = 0;
            from = nullptr;
        }
    } pathPair, memPair;
    for (int i = m.lowestIndex; i <= m.highestIndex; ++i) {
        auto* r = reinterpret_cast<GRAPH_RECORD*>(m.slots[i]);
        if (!r || !r->source || !r->orig || r->orig->restored) continue;
        const GRAPH_SOURCE* s = r->source;
        const BASEIMAGE* image = nullptr;
        const BASEIMAGE* alpha = nullptr;
        if (s->path || s->fileImage) {
            // File paths and file bytes each hold one decoded pair. The pair is reused while
            // graphs keep coming from the same path string or the same byte pointers with equal
            // mirror and premultiply settings.
            HeldPair& held = s->path ? pathPair : memPair;
            const bool same =
                held.from && held.from->mirror == s->mirror && held.from->premultiplied == s->premultiplied &&
                (s->path ? (held.from->path && std::u16string_view(held.from->path) == s->path)
                         : (held.from->fileImage == s->fileImage && held.from->alphaFileImage == s->alphaFileImage));
            if (!same) {
                held.Release();
                IMAGE_LOAD_PARAMS params;
                ImageLoadParamsInit(&params, 0);
                params.premultiply = s->premultiplied;
                const int result = s->path ? BaseImageLoadWithAlpha(&params, s->path, nullptr, 0, 0, nullptr, 0, 0,
                                                                    &held.image, &held.alpha, s->mirror, s->noTransConv)
                                           : BaseImageLoadWithAlpha(&params, nullptr, s->fileImage, s->fileSize, 1,
                                                                    s->alphaFileImage, s->alphaFileSize, 1, &held.image,
                                                                    &held.alpha, s->mirror, s->noTransConv);
                // from is set even on failure, so the following graphs of the same source are
                // skipped by the loaded test below instead of loading again.
                held.from = s;
                if (result < 0) {
                    if (s->path)
                        LogPrintfUtf16(u"Image File Load Error : %s", s->path);
                    else
                        LogPutUtf16(u"メモリからの画像データのローができませんでした");
                    continue;
                }
                held.loaded = 1;
                // A result of 0 marks an alpha image as loaded too; any other non-negative result
                // leaves alpha unused.
                held.hasAlpha = result == 0;
            }
            if (!held.loaded) continue;
            image = &held.image;
            alpha = held.hasAlpha ? &held.alpha : nullptr;
        } else {
            // Base image sources are used as stored, without loading.
            image = s->image;
            alpha = s->alphaImage;
        }
        // A block-compressed image goes back whole, once for all its graphs: a graph's own
        // rectangle would be rounded out to whole blocks.
        if (r->orig->formatIndex >= kGraphFormatCompressedFirst && r->orig->formatIndex <= kGraphFormatCompressedLast) {
            const MX_RECT all{0, 0, image->width, image->height};
            ImageToGraphBlt(&all, 0, 0, r->header.handle, image, alpha, 0, 0, 1, nullptr);
            r->orig->restored = 1;
            continue;
        }
        // Other graphs each copy their own rectangle, starting at their source position in the
        // image; the create settings' noTransColorConversion flag turns the conversion argument to
        // 0.
        ImageToGraphBltAt(image, alpha, r->sourceX, r->sourceY, r->header.handle,
                          GraphicsStateGet().create.noTransColorConversion ? 0 : 1, nullptr);
    }
    // The last decoded pairs are freed once every graph has been gone through.
    pathPair.Release();
    memPair.Release();
    LogPutUtf16(u"グラフィックの復帰が完了しました\n");
}

}  // namespace MxLib
