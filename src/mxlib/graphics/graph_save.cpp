/*
 * Saves a rectangle of the draw screen or of a graph handle as a BMP, JPEG, PNG or DDS file. The
 * public entry points check the rectangle against the target's size. LockedRectSave then locks
 * face 0, level 0 through DrawScreenLock and passes the pixels to the encoder that ImageSaveByType
 * picks; a hardware graph split into several draw pieces is first gathered, one lock per piece,
 * into a single BASEIMAGE. A DDS save of a whole hardware graph instead writes every face and mip
 * level. Every encoder writes through SaveReplacing, each lock is released by DrawScreenUnlock
 * before the next, and the narrow-path forms convert the path to UTF-16 first.
 */
#include "mxlib/graphics/graph_save.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/file_path.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/image_loaders.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// Writes through `writer` into a sibling file first and puts it in place only once it is
// whole: the writers stream as they encode, so a failure part-way would otherwise leave a
// truncated file where the old one was.
template <typename Writer>
int SaveReplacing(const char16_t* path, Writer writer) {
    if (!path || !*path) return -1;
    std::u16string temp;
    // Both names are converted before anything is written, so that the temporary file can
    // always be removed again, whatever memory is left once it is written.
    std::string from;
    // TemporarySibling yields the temporary name twice: in UTF-16 for the writer, and in UTF-8 as
    // `from` for the file service. If it fails, nothing has been written yet.
    if (!TemporarySibling(path, temp, from)) return -1;
    const std::string to = WidePathToUtf8(path);  // alloc-ok: empty when not had, failing the save
    if (to.empty()) return -1;
    auto& files = Platform::Files();
    // A negative result from the writer means the encode failed part-way, so the partial temporary
    // is deleted and the target path is never touched.
    if (writer(temp.c_str()) < 0) {
        files.RemoveFile(from);
        return -1;
    }
    // One step over the older file: it stays whole until the new one stands in its place.
    if (!files.Replace(from, to)) {
        files.RemoveFile(from);
        return -1;
    }
    return 0;
}

// quality and sampling reach only the JPEG writer and pngLevel only the PNG writer. An unknown
// type returns -1 before any file is created.
int ImageSaveByType(const char16_t* path, BASEIMAGE* image, int type, int quality, int sampling, int pngLevel) {
    switch (type) {
        case kGraphSaveBmp: return SaveReplacing(path, [&](const char16_t* p) { return BmpImageSave(p, image); });
        case kGraphSaveJpeg:
            return SaveReplacing(path,
                                 [&](const char16_t* p) { return JpegImageSaveFile(p, image, quality, sampling); });
        case kGraphSavePng:
            return SaveReplacing(path, [&](const char16_t* p) { return PngImageSaveFile(p, image, pngLevel); });
        case kGraphSaveDds: return SaveReplacing(path, [&](const char16_t* p) { return DdsImageSave(p, image, 0, 1); });
        default: return -1;
    }
}

// x2 and y2 are exclusive, so (0, 0, width, height) covers the whole target and passes. An empty
// rectangle (x1 == x2), an inverted one, or one with any edge outside the target is rejected.
bool SaveRectBad(int x1, int y1, int x2, int y2, int width, int height) {
    return x1 >= x2 || y1 >= y2 || x1 < 0 || y1 < 0 || x2 > width || y2 > height;
}

// The rectangle of a graph in several textures gathered into one image, piece by piece: each
// lock reaches one texture.
int PiecesRectSave(HANDLE_ID screen, const GRAPH_RECORD* graph, const MX_RECT& rect, const char16_t* path, int type,
                   int quality, int sampling, int pngLevel) {
    BASEIMAGE whole{};
    bool made = false;
    const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(graph);
    for (int i = 0; i < graph->drawPieceCount; ++i) {
        const GRAPH_DRAW_PIECE& p = pieces[i];
        // The part of the request that lies in this piece. Example: rect left 0, right 300 and a
        // piece at destX 256 with width 256 give a cut from 256 to 300, blitted at x 256 of
        // `whole`.
        const MX_RECT cut{std::max(rect.left, p.destX), std::max(rect.top, p.destY),
                          std::min(rect.right, p.destX + p.width), std::min(rect.bottom, p.destY + p.height)};
        if (cut.right <= cut.left || cut.bottom <= cut.top) continue;
        BASEIMAGE locked;
        // The last argument selects draw piece i, so each lock reaches only that piece's texture.
        if (DrawScreenLock(&cut, &locked, screen, 0, 0, 1, i) < 0) {
            if (made) BaseImageRelease(&whole);
            return -1;
        }
        // `whole` is created at the first overlapping piece, so its colour format is that piece's
        // locked format.
        if (!made && BaseImageCreate(rect.right - rect.left, rect.bottom - rect.top, &locked.colorFormat, &whole) < 0) {
            DrawScreenUnlock();
            return -1;
        }
        made = true;
        BaseImageBlt(0, 0, locked.width, locked.height, cut.left - rect.left, cut.top - rect.top, &locked, &whole);
        DrawScreenUnlock();
    }
    // No piece overlapped the rectangle, so nothing is saved.
    if (!made) return -1;
    const int result = ImageSaveByType(path, &whole, type, quality, sampling, pngLevel);
    BaseImageRelease(&whole);
    return result;
}

int LockedRectSave(HANDLE_ID screen, int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality,
                   int sampling, int pngLevel) {
    const MX_RECT rect = {x1, y1, x2, y2};
    // The draw screen (-1) is a graph's level 0 when nothing else of it is bound.
    const DRAW_SETTINGS& s = DrawSettingsGet();
    HANDLE_ID target = screen;
    if (screen == -1 && s.surfaceIndex[0] == 0 && s.mipLevel[0] == 0) target = s.drawScreen;
    const GRAPH_RECORD* graph = target >= 0 ? GraphRecordGet(target, 0) : nullptr;
    // Only hardware graphs with more than one draw piece take the piece-by-piece path, and they
    // use the resolved handle. Software graphs, single-piece graphs and the plain screen are
    // locked once.
    if (graph && graph->orig && GraphIsHardware(graph) && graph->drawPieceCount > 1)
        return PiecesRectSave(target, graph, rect, path, type, quality, sampling, pngLevel);
    BASEIMAGE locked;
    if (DrawScreenLock(&rect, &locked, screen, 0, 0, 1, 0) < 0) return -1;
    const int result = ImageSaveByType(path, &locked, type, quality, sampling, pngLevel);
    DrawScreenUnlock();
    return result;
}

// Every face and mip level of a hardware graph into one DDS file.
int WholeTextureDdsSave(HANDLE_ID handle, const GRAPH_RECORD* record, const char16_t* path) {
    const GRAPH_ORIG* orig = record->orig;
    // A cube has six faces. A mip byte of 0 still counts as one level, so a cube with 3 levels
    // gives 18 images, stored face by face with levels 0, 1, 2 inside each face.
    const int faces = orig->desc[kDescCube] ? 6 : 1;
    const int levels = orig->desc[kDescMipLevels] > 0 ? orig->desc[kDescMipLevels] : 1;
    const int count = faces * levels;
    auto* images = static_cast<BASEIMAGE*>(MX_ALLOC_ZEROED(uint32_t(sizeof(BASEIMAGE)) * uint32_t(count)));
    if (!images) {
        LogPutUtf16(
            u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE "
            u"構造体配列を保存するためのメモリの確保に失敗しました\n");
        return -1;
    }
    int made = 0;
    // Only the first `made` images were created; on a failed BaseImageCreate, images[made] is not
    // counted, so it is not released.
    auto releaseAll = [&] {
        for (int i = 0; i < made; ++i) BaseImageRelease(&images[i]);
        MX_FREE(images);
    };
    for (int face = 0; face < faces; ++face) {
        for (int level = 0; level < levels; ++level) {
            int w = 0, h = 0;
            // Each level's size comes from the graph's own width and height, not from the locked
            // texture.
            MipLevelSizeCalc(record->width, record->height, level, &w, &h);
            const MX_RECT rect = {0, 0, w, h};
            BASEIMAGE locked;
            if (DrawScreenLock(&rect, &locked, handle, face, level, 1, 0) < 0) {
                releaseAll();
                return -1;
            }
            BASEIMAGE& copy = images[made];
            if (BaseImageCreate(w, h, &locked.colorFormat, &copy) < 0) {
                LogPutUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
                DrawScreenUnlock();
                releaseAll();
                return -1;
            }
            BaseImageBltAll(0, 0, &locked, &copy);
            DrawScreenUnlock();
            ++made;
        }
    }
    const int result =
        SaveReplacing(path, [&](const char16_t* p) { return DdsImageSave(p, images, faces == 6, levels); });
    releaseAll();
    return result;
}

std::u16string WidePathOf(const char* path, bool* ok) {
    // alloc-ok: empty when not had, failing the save
    std::u16string wide = path ? NarrowPathToWide(path) : std::u16string();
    *ok = path && !(wide.empty() && path[0] != 0);
    return wide;
}

}  // namespace

int DrawScreenSave(int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality, int sampling,
                   int pngLevel) {
    int width = 0, height = 0;
    DrawScreenSizeGet(&width, &height);
    if (SaveRectBad(x1, y1, x2, y2, width, height)) return -1;
    // -1 asks LockedRectSave for the current draw screen, which it may resolve to the bound graph.
    return LockedRectSave(-1, x1, y1, x2, y2, path, type, quality, sampling, pngLevel);
}

int DrawScreenSaveNarrow(int x1, int y1, int x2, int y2, const char* path, int type, int quality, int sampling,
                         int pngLevel) {
    bool ok = false;
    const std::u16string wide = WidePathOf(path, &ok);  // alloc-ok: not ok when not had
    return ok ? DrawScreenSave(x1, y1, x2, y2, wide.c_str(), type, quality, sampling, pngLevel) : -1;
}

int DrawScreenSaveJpeg(int x1, int y1, int x2, int y2, const char* path, int quality, int sampling) {
    // The PNG level is not used by the JPEG encoder, so -1 is passed.
    return DrawScreenSaveNarrow(x1, y1, x2, y2, path, kGraphSaveJpeg, quality, sampling, -1);
}

int ScreenGraphSave(HANDLE_ID handle, int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality,
                    int sampling, int pngLevel) {
    const GRAPH_RECORD* record = GraphRecordGet(handle, 0);
    if (!record || !record->orig) return -1;
    // Only an exact full-size DDS request on a hardware graph takes the all-faces-and-levels path.
    // Any other rectangle or type saves face 0, level 0 of the rectangle.
    if (x1 == 0 && y1 == 0 && x2 == record->width && y2 == record->height && type == kGraphSaveDds &&
        record->orig->desc[kDescHardware])
        return WholeTextureDdsSave(handle, record, path);
    if (SaveRectBad(x1, y1, x2, y2, record->width, record->height)) return -1;
    return LockedRectSave(handle, x1, y1, x2, y2, path, type, quality, sampling, pngLevel);
}

int ScreenGraphSaveNarrow(HANDLE_ID handle, int x1, int y1, int x2, int y2, const char* path, int type, int quality,
                          int sampling, int pngLevel) {
    bool ok = false;
    const std::u16string wide = WidePathOf(path, &ok);  // alloc-ok: not ok when not had
    return ok ? ScreenGraphSave(handle, x1, y1, x2, y2, wide.c_str(), type, quality, sampling, pngLevel) : -1;
}

int ScreenGraphSavePng(HANDLE_ID handle, int x1, int y1, int x2, int y2, const char* path, int level) {
    // The PNG writer ignores the quality of 80 and the sampling of 1; only `level` reaches it.
    return ScreenGraphSaveNarrow(handle, x1, y1, x2, y2, path, kGraphSavePng, 80, 1, level);
}

}  // namespace MxLib
