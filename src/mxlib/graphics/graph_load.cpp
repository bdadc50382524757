/*
 * Turns an image file on disk, an image file held in memory, or a caller's base image into a graph
 * handle, and also cuts one image into grid cells and makes two small cached graphs. Each public
 * entry fills a GRAPH_LOAD_REQUEST through GraphLoadRequestInit. GraphLoadRequestSubmit then makes
 * or checks the handle, and GraphLoadRun reads the pixels into a GRAPH_LOAD_IMAGES, builds the
 * graph, records its restore source and releases the pixels. When no image can be read,
 * GraphLoadRun tries the input as a movie. Divided graphs build one temporary base graph and
 * derive every cell handle from it, and the white and noise graphs live in file-scope handles that
 * are made again when their records are gone.
 */
#include "mxlib/graphics/graph_load.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/file_path.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_movie.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_load.h"

namespace MxLib {

namespace {

// Cached handles, where 0 means not made yet; each getter checks the record with GraphRecordGet
// before reusing one.
HANDLE_ID g_whiteGraph = 0;
HANDLE_ID g_noiseGraph = 0;

// One value per pixel of the 4x4 noise graph in row-major order; NoiseGraphGet writes each value
// into red, green and blue.
constexpr float kNoiseValues[16] = {-0.572441f, 0.197599f,  0.575093f,  -0.518323f, -0.267191f, 0.373371f,
                                    0.570049f,  0.168796f,  -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                    -0.282207f, 0.222607f,  0.469522f,  0.743825f};

// The pixels of one load. result is -1 when nothing was read, 0 for an image with an alpha image
// and 1 for an image alone. owned says the pointers lead into storage and must be freed, rather
// than at the caller's images.
struct GRAPH_LOAD_IMAGES {
    int owned = 0;
    int result = -1;
    BASEIMAGE storage[2] = {};
    BASEIMAGE* image = nullptr;
    BASEIMAGE* alpha = nullptr;
};

// Only synchronous callers (null context) wait through WindowInactiveWait; asynchronous ones go
// straight on.
void GraphLoadWait(void* asyncContext) {
    if (!asyncContext) WindowInactiveWait();
}

// The absolute form of a path for a log line, made in the caller's buffer; the path as given
// when it has none.
const char16_t* GraphLoadFullPath(const char16_t* path, char16_t (&full)[1024]) {
    // A null path logs as an empty string; when PathToFullPath fails, the path is logged as given.
    if (!path) return u"";
    return PathToFullPath(path, full, sizeof full, nullptr) < 0 ? path : full;
}

// Sources are tried in a fixed order: path, then in-memory file image, then caller image.
// Whichever fields come later are ignored once an earlier one is set.
void GraphLoadImageRead(GRAPH_LOAD_REQUEST* request, GRAPH_LOAD_IMAGES* images) {
    images->result = -1;
    images->image = images->alpha = nullptr;
    images->owned = 0;
    const int noTrans = request->params.noTransColorConversion;
    if (request->path) {
        // The alpha file is looked for only when the kCreateNoAlphaFile word is zero; otherwise no
        // second storage slot is offered, so result cannot mean an alpha image was stored.
        const bool wantAlpha = request->params.create.words[kCreateNoAlphaFile] == 0;
        images->result = BaseImageLoadWithAlpha(&request->params.image, request->path, nullptr, 0, 0, nullptr, 0, 0,
                                                &images->storage[0], wantAlpha ? &images->storage[1] : nullptr, 0,
                                                noTrans);
        images->owned = 1;
    } else if (request->fileImage) {
        // The in-memory alpha file, when present, is passed with its size. The flag after it is
        // chosen by whether an alpha file was given at all.
        images->result = BaseImageLoadWithAlpha(
            &request->params.image, nullptr, request->fileImage, request->fileSize, 1, request->alphaFileImage,
            request->alphaFileSize, request->alphaFileImage ? 1 : 2, &images->storage[0], &images->storage[1], 0,
            noTrans);
        images->owned = 1;
    } else if (request->image) {
        // A caller's image is held to the cap that the readers apply to loaded ones.
        if (!ImageSizeFits(request->image->width, request->image->height)) return;
        // The caller's images are pointed at, not read into storage, and owned stays 0, so release
        // never frees them. result follows the loaders' convention, so it is 0 only when an alpha
        // image comes along.
        images->image = request->image;
        images->alpha = request->alphaImage;
        images->result = 1;
        if (images->alpha) images->result = 0;
    }
    // On failure the pointers stay null and GraphLoadImagesRelease does nothing.
    if (images->result < 0) {
        images->owned = 0;
        return;
    }
    // The loaders wrote into storage, so the pointers are set only now; alpha points at storage[1]
    // only when result says it was filled.
    if (images->owned) {
        images->image = &images->storage[0];
        images->alpha = images->result == 0 ? &images->storage[1] : nullptr;
    }
    // The flip works in place, so a caller's image is changed too; GraphLoadImagesRelease flips it
    // back.
    if (request->mirror) {
        BaseImageFlipHorizontal(images->image);
        if (images->alpha) BaseImageFlipHorizontal(images->alpha);
    }
}

// Owned pixels are freed. Borrowed images are flipped once more to undo the mirror in
// GraphLoadImageRead, so the caller gets them back as they were. Setting result to -1 makes a
// second call do nothing.
void GraphLoadImagesRelease(GRAPH_LOAD_REQUEST* request, GRAPH_LOAD_IMAGES* images) {
    if (images->result < 0) return;
    if (images->owned) {
        BaseImageRelease(images->image);
        if (images->alpha) BaseImageRelease(images->alpha);
    } else if (request->mirror) {
        BaseImageFlipHorizontal(images->image);
        if (images->alpha) BaseImageFlipHorizontal(images->alpha);
    }
    images->result = -1;
}

// For a path or file-image request only those inputs are kept as the source and the image pointers
// go as null; a caller-image request keeps its image pointers instead. The return value is not
// checked by either caller.
int GraphLoadSourceRecord(GRAPH_LOAD_REQUEST* request, const GRAPH_LOAD_IMAGES& images, HANDLE_ID handle) {
    return GraphSourceSet(&request->params.noSource, handle, request->path, request->fileImage, request->fileSize,
                          request->alphaFileImage, request->alphaFileSize, request->path || request->fileImage
                                                                               ? nullptr
                                                                               : images.image,
                          request->path || request->fileImage ? nullptr : images.alpha, request->mirror,
                          request->params.image.premultiply, request->params.noTransColorConversion, -1, nullptr);
}

// A reuse request fails while its handle is still loading asynchronously. Otherwise a fresh handle
// is added when none is set, taking the requested-handle word when it is positive. The return is 0
// for a reuse, the handle for a new graph, and -1 on failure.
int GraphLoadRequestSubmit(GRAPH_LOAD_REQUEST* request, void* asyncContext) {
    GraphLoadWait(asyncContext);
    // A positive handle already set by the caller is used as it stands and is not deleted on
    // failure; only a handle added here is.
    const bool made = !request->reuse && request->handle <= 0;
    if (request->reuse) {
        if (HandleIsAsyncLoading(request->handle) > 0) return -1;
    } else if (made) {
        const int requested = request->params.create.words[kCreateRequestedHandle];
        request->handle = HandleAdd(kHandleTypeGraph, asyncContext != nullptr, requested > 0 ? requested : -1);
        if (request->handle == -1) return -1;
    }
    // Loads run at once: nothing in this system turns asynchronous loading on.
    if (GraphLoadRun(request, asyncContext) == 0) return request->reuse ? 0 : request->handle;
    // The handle made above is deleted on failure so a failed load leaves no empty graph behind.
    if (made) {
        HandleDelete(request->handle, 0, 0);
        request->handle = -1;
    }
    return -1;
}

// Zeroing leaves every pointer null and every count and step at 0; the current settings are then
// captured. -1 marks handle and baseHandle as not made, and ignored defaults to 1.
void GraphLoadRequestInit(GRAPH_LOAD_REQUEST* request) {
    std::memset(request, 0, sizeof *request);
    GraphLoadParamsCapture(&request->params);
    request->handle = -1;
    request->baseHandle = -1;
    request->ignored = 1;
}

// A request that decodes an image file (and its alpha file) held in memory.
void GraphLoadRequestFileImageSet(GRAPH_LOAD_REQUEST* request, const void* image, int size, const void* alphaImage,
                                  int alphaSize, int ignored, int mirror) {
    request->fileImage = image;
    request->fileSize = size;
    request->alphaFileImage = alphaImage;
    // Without an alpha image the size is forced to 0, so a stray size never reaches the reader.
    request->alphaFileSize = alphaImage ? alphaSize : 0;
    request->ignored = ignored;
    request->mirror = mirror;
}

// Always synchronous and always on a new handle. The given params replace the captured ones, so
// the requested-handle word is not consulted here.
HANDLE_ID GraphSpecialMake(BASEIMAGE* image, const GRAPH_CREATE_PARAMS& params) {
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    request.params.create = params;
    request.image = image;
    GraphLoadWait(nullptr);
    request.handle = HandleAdd(kHandleTypeGraph, 0, -1);
    if (request.handle == -1) return -1;
    if (GraphLoadRun(&request, nullptr) < 0) {
        HandleDelete(request.handle, 0, 0);
        return -1;
    }
    GraphDeviceLostDeleteSet(request.handle, 1);
    return request.handle;
}

int DivGraphCreate(GRAPH_LOAD_REQUEST* request);

}  // namespace

// Fails unless graphics are initialised, or when an alpha image differs in size from the image.
// Otherwise it turns the image's colour format into create words and sets up an empty graph of
// that size without copying pixels.
int GraphSetupFromImage(const GRAPH_CREATE_PARAMS* params, HANDLE_ID handle, const BASEIMAGE* image,
                        const BASEIMAGE* alphaImage, int ignored, void* asyncContext) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    if (!g.initialised) return -1;
    GraphLoadWait(asyncContext);
    if (alphaImage && (alphaImage->width != image->width || alphaImage->height != image->height)) return -1;
    GRAPH_CREATE_PARAMS p = *params;
    p.words[kCreateCube] = image->cubeFaces == 6 ? 1 : 0;
    const COLOR_FORMAT& f = image->colorFormat;
    const bool hasAlpha = f.alphaWidth != 0;
    int paletteUsable = 0, paletteBits = 0;
    // The 8-bit palette is used only for one byte per pixel with these RGB masks, no alpha image,
    // palette not turned off, and either hardware active or no alpha channel in the format.
    if (f.bytesPerPixel == 1 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF && !alphaImage &&
        p.words[kCreateNoPalette] == 0 && (g.hardwareActive || !hasAlpha)) {
        paletteUsable = 1;
        paletteBits = 8;
    }
    // A known channel layout goes into the drawable words when the graph is drawable, else into
    // the plain ones, and only when both count and bits are nonzero.
    if (f.channelCount != 0 && f.channelBits != 0) {
        p.words[kCreateChannelBits] = f.channelBits;
        if (p.words[kCreateDrawable]) {
            p.words[kCreateDrawableChannels] = f.channelCount;
            p.words[kCreateDrawableFloat] = f.floatFlag;
        } else {
            p.words[kCreateChannels] = f.channelCount;
            p.words[kCreateFloat] = f.floatFlag;
        }
    }
    // Alpha is asked for when the format has alpha bits or a separate alpha image is given. A mip
    // count of 0 is passed as -1, and any setup failure collapses to -1.
    return GraphSetup(&p, handle, image->width, image->height, ignored, (hasAlpha || alphaImage) ? 1 : 0,
                      paletteUsable, paletteBits, f.formatType, image->mipMapCount == 0 ? -1 : image->mipMapCount,
                      asyncContext) < 0
               ? -1
               : 0;
}

// ColorFormatSpareMaskSet acts on local copies of the image records, so the caller's records keep
// their formats. A reuse only blits into an existing graph; a new graph is set up first and then
// filled.
int GraphFromBaseImageBuild(const GRAPH_CREATE_PARAMS* params, int reuse, HANDLE_ID handle, const BASEIMAGE* image,
                            const BASEIMAGE* alphaImage, int ignored, void* asyncContext) {
    BASEIMAGE imageCopy = *image;
    ColorFormatSpareMaskSet(&imageCopy.colorFormat);
    BASEIMAGE alphaCopy{};
    if (alphaImage) {
        alphaCopy = *alphaImage;
        ColorFormatSpareMaskSet(&alphaCopy.colorFormat);
    }
    const BASEIMAGE* alpha = alphaImage ? &alphaCopy : nullptr;
    // Colour conversion of the transparent colour is on unless the global create settings turn it
    // off.
    const int transFlag = GraphicsStateGet().create.noTransColorConversion ? 0 : 1;
    // Reuse needs the existing graph, and any alpha image, to match the image exactly in size;
    // nothing is set up again.
    if (reuse) {
        int w = 0, h = 0;
        if (GraphSizeGet(handle, &w, &h) < 0 || w != image->width || h != image->height) return -1;
        if (alphaImage && (alphaImage->width != w || alphaImage->height != h)) return -1;
        return ImageToGraphBltAt(&imageCopy, alpha, 0, 0, handle, transFlag, asyncContext) < 0 ? -1 : 0;
    }
    const int result = GraphSetupFromImage(params, handle, &imageCopy, alpha, ignored, asyncContext);
    // The blit runs only after a successful setup; a failed setup returns its -1 untouched.
    if (result == 0 && ImageToGraphBltAt(&imageCopy, alpha, 0, 0, handle, transFlag, asyncContext) < 0) return -1;
    return result;
}

// Reads, builds, records the source, then releases, in that order, since the source record still
// needs the borrowed image pointers.
int GraphLoadRun(GRAPH_LOAD_REQUEST* request, void* asyncContext) {
    GRAPH_LOAD_IMAGES images;
    GraphLoadImageRead(request, &images);
    if (images.result >= 0) {
        int result = GraphFromBaseImageBuild(&request->params.create, request->reuse, request->handle, images.image,
                                             images.alpha, request->ignored, asyncContext);
        // A graph whose restore source could not be kept is still the picture asked for; only
        // a lost device takes it away (the failure is logged).
        if (result == 0) GraphLoadSourceRecord(request, images, request->handle);
        GraphLoadImagesRelease(request, &images);
        return result;
    }
    // Only path and file-image requests for a new graph can fall back to a movie.
    if (request->reuse || (!request->path && !request->fileImage)) return -1;
    if (request->path) {
        // The file is opened only to tell a missing file, which gets its own log line, from one
        // that is not an image; it is closed at once.
        const STREAM_HANDLE file = FileStreamOpen(request->path, 0, 1, 0);
        if (!file) {
            char16_t full[1024];
            LogPrintfUtf16(u"画像ファイル %s がありません", GraphLoadFullPath(request->path, full));
            return -1;
        }
        FileStreamClose(file);
    }
    // Not an image: perhaps a movie, which starts out transparent black.
    if (GraphMovieOpen(request, request->handle, request->path, request->fileImage, request->fileSize,
                       request->ignored, request->movieOption, asyncContext) < 0)
        return -1;
    // The movie's graph is filled with all four channels 0 before its first frame.
    GraphFill(request->handle, 0, 0, 0, 0, asyncContext);
    return 0;
}

// A plain synchronous load into a new handle, returning that handle or -1.
HANDLE_ID GraphLoadWide(const char16_t* path, int ignored, int mirror, int movieOption) {
    if (!path) return -1;
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    request.path = path;
    request.ignored = ignored;
    request.mirror = mirror;
    request.movieOption = movieOption;
    return GraphLoadRequestSubmit(&request, nullptr);
}

HANDLE_ID GraphLoadNarrow(const char* path, int ignored, int mirror, int movieOption) {
    const NarrowPathWide wide(path);
    if (!wide.Get()) return -1;
    return GraphLoadWide(wide.Get(), ignored, mirror, movieOption);
}

// The flag is inverted into ignored: a nonzero flag loads with ignored 0, a zero flag with ignored
// 1.
HANDLE_ID GraphLoad(const char* path, int flag) { return GraphLoadNarrow(path, flag ? 0 : 1, 0, 0); }

// The path is converted before the setting is touched, so a bad path leaves blendImage as it was.
// The setting is on only around this one load and then restored.
HANDLE_ID BlendGraphLoad(const char* path) {
    const NarrowPathWide wide(path);
    if (!wide.Get()) return -1;
    GRAPH_CREATE_SETTINGS& s = GraphicsStateGet().create;
    const int previous = s.blendImage;
    s.blendImage = 1;
    const HANDLE_ID handle = GraphLoadWide(wide.Get(), 1, 0, 0);
    s.blendImage = previous;
    return handle;
}

// Loads into an existing handle, which must already have the file's size; returns 0 or -1 rather
// than a handle.
int GraphReloadWide(const char16_t* path, HANDLE_ID handle, int mirror) {
    if (!path) return -1;
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    request.reuse = 1;
    request.handle = handle;
    request.path = path;
    request.mirror = mirror;
    return GraphLoadRequestSubmit(&request, nullptr) < 0 ? -1 : 0;
}

int GraphReload(const char* path, HANDLE_ID handle, int mirror) {
    const NarrowPathWide wide(path);
    if (!wide.Get()) return -1;
    return GraphReloadWide(wide.Get(), handle, mirror);
}

HANDLE_ID GraphCreateFromFileImage(const void* image, int size, const void* alphaImage, int alphaSize, int ignored,
                                   int mirror) {
    if (!image || size <= 0) return -1;
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    GraphLoadRequestFileImageSet(&request, image, size, alphaImage, alphaSize, ignored, mirror);
    return GraphLoadRequestSubmit(&request, nullptr);
}

// The given params replace the captured ones wholesale, and no alpha file or mirror is used.
HANDLE_ID GraphCreateFromFileImageWithParams(const GRAPH_LOAD_PARAMS* params, const void* image, int size, int ignored) {
    if (!params || !image || size <= 0) return -1;
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    request.params = *params;
    GraphLoadRequestFileImageSet(&request, image, size, nullptr, 0, ignored, 0);
    return GraphLoadRequestSubmit(&request, nullptr);
}

// Goes through GraphSpecialMake, so the graph is made at once on a new handle with these params.
HANDLE_ID GraphCreateFromBaseImageWithParams(const GRAPH_CREATE_PARAMS* params, BASEIMAGE* image) {
    if (!params || !image) return -1;
    return GraphSpecialMake(image, *params);
}

int GraphRecreateFromFileImage(const void* image, int size, HANDLE_ID handle, const void* alphaImage, int alphaSize,
                               int ignored, int mirror) {
    if (!image || size <= 0) return -1;
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    request.reuse = 1;
    request.handle = handle;
    GraphLoadRequestFileImageSet(&request, image, size, alphaImage, alphaSize, ignored, mirror);
    return GraphLoadRequestSubmit(&request, nullptr) < 0 ? -1 : 0;
}

HANDLE_ID GraphCreateFromBaseImageEx(BASEIMAGE* image, BASEIMAGE* alphaImage, int ignored, int mirror) {
    if (!image) return -1;
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    request.image = image;
    request.alphaImage = alphaImage;
    request.ignored = ignored;
    request.mirror = mirror;
    return GraphLoadRequestSubmit(&request, nullptr);
}

HANDLE_ID GraphCreateFromBaseImage(BASEIMAGE* image) { return GraphCreateFromBaseImageEx(image, nullptr, 1, 0); }

// Builds straight from the image without GraphLoadRun, so no restore source is recorded, no
// mirroring is done and no size cap is applied. The build itself runs with a null context; only
// the handle is marked asynchronous.
HANDLE_ID GraphCreateFromBaseImageNow(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int ignored,
                                      void* asyncContext) {
    if (!image) return -1;
    GraphLoadWait(asyncContext);
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    const int requested = params.words[kCreateRequestedHandle];
    const HANDLE_ID handle = HandleAdd(kHandleTypeGraph, asyncContext != nullptr, requested > 0 ? requested : -1);
    if (handle == -1) return -1;
    const int result = GraphFromBaseImageBuild(&params, 0, handle, image, alphaImage, ignored, nullptr);
    if (asyncContext) HandleAsyncLoadEnd(handle);
    if (result < 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

// ignored is inverted before setup, and alpha comes from the kCreateAlpha word. The handle is
// deleted when setup fails.
HANDLE_ID GraphCreateBlankWithParams(const GRAPH_CREATE_PARAMS* params, int width, int height, int ignored,
                                     int paletteUsable, int paletteBits, int asyncFlag, void* asyncContext) {
    GraphLoadWait(asyncContext);
    const int requested = params->words[kCreateRequestedHandle];
    const HANDLE_ID handle = HandleAdd(kHandleTypeGraph, asyncContext != nullptr, requested > 0 ? requested : -1);
    if (handle == -1) return -1;
    const int result = GraphSetup(params, handle, width, height, ignored ? 0 : 1, params->words[kCreateAlpha],
                                  paletteUsable, paletteBits, 0, -1, asyncContext);
    if (asyncContext) HandleAsyncLoadEnd(handle);
    (void)asyncFlag;
    if (result < 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

HANDLE_ID GraphCreateBlank(int width, int height, int ignored) {
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    return GraphCreateBlankWithParams(&params, width, height, ignored, 0, 0, 0, nullptr);
}

// An alpha drawable graph is refused unless hardware is active. ignored 1 is passed, which setup
// receives as 0.
HANDLE_ID ScreenGraphCreate(int width, int height, int alpha) {
    if (alpha && !GraphicsStateGet().hardwareActive) return -1;
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    params.words[kCreateDrawable] = 1;
    params.words[kCreateDrawableAlpha] = alpha;
    return GraphCreateBlankWithParams(&params, width, height, 1, 0, 0, 0, nullptr);
}

// Builds the whole image as the base graph, then derives each cell row by row. A zero step means
// cells are packed at their own size.
int CreateDivGraphFromGraphImage(const GRAPH_CREATE_PARAMS* params, int reuse, HANDLE_ID baseHandle,
                                 const BASEIMAGE* image, const BASEIMAGE* alphaImage, int count, int columns, int rows,
                                 int floatCells, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                                 int stepX, float stepXF, int stepY, float stepYF, HANDLE_ID* handles, int ignored,
                                 int mirror, void* asyncContext) {
    // The product is taken in 64 bits so a large grid cannot overflow the count check.
    if (count <= 0 || columns <= 0 || rows <= 0 || int64_t(count) > int64_t(columns) * rows) return -1;
    if (stepX == 0) stepX = cellWidth;
    if (stepY == 0) stepY = cellHeight;
    if (stepXF == 0.0f) stepXF = cellWidthF;
    if (stepYF == 0.0f) stepYF = cellHeightF;
    if (GraphFromBaseImageBuild(params, 0, baseHandle, image, alphaImage, ignored, asyncContext) < 0) return -1;
    int64_t x0 = 0;
    float fx0 = 0.0f;
    // Mirroring starts at the last column and steps backwards. With 4 columns and stepX 32, the
    // cells of a row come from x = 96, 64, 32, 0.
    if (mirror) {
        x0 = int64_t(stepX) * (columns - 1);
        fx0 = float(columns - 1) * stepXF;
        stepX = -stepX;
        stepXF = -stepXF;
    }
    int i = 0;
    for (int r = 0; i < count && r < rows; ++r) {
        int64_t x = x0;
        for (int c = 0; i < count && c < columns; ++c) {
            // Each cell must fit its step inside the image. With width 100, stepX 32 and 4
            // columns, the cell at x = 96 needs 128 > 100 and the whole split fails.
            if (image->width < x + std::abs(int64_t(stepX)) || image->height < int64_t(r + 1) * stepY) {
                LogPutUtf16(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になって"
                            u"しまっています。 in CreateDivGraphFromGraphImage\n");
                return -1;
            }
            if (GraphDeriveInto(handles[i], floatCells, int(x), float(c) * stepXF + fx0, int(int64_t(stepY) * r),
                                float(r) * stepYF, cellWidth, cellWidthF, cellHeight, cellHeightF, baseHandle,
                                asyncContext) < 0) {
                LogPutUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
                return -1;
            }
            ++i;
            x += stepX;
        }
    }
    (void)reuse;
    return 0;
}

namespace {

// The full path is worked out once for both failure messages. The first cell carries the restore
// source and every other cell shares it.
int DivGraphLoadRun(GRAPH_LOAD_REQUEST* request) {
    GRAPH_LOAD_IMAGES images;
    GraphLoadImageRead(request, &images);
    char16_t fullBuffer[1024];
    const char16_t* full = GraphLoadFullPath(request->path, fullBuffer);
    if (images.result < 0) {
        if (request->path) LogPrintfUtf16(u"画像ファイル %s のロードに失敗しました", full);
        return -1;
    }
    int result = CreateDivGraphFromGraphImage(
        &request->params.create, 0, request->baseHandle, images.image, images.alpha, request->count, request->columns,
        request->rows, request->floatCells, request->cellWidth, request->cellWidthF, request->cellHeight,
        request->cellHeightF, request->stepX, request->stepXF, request->stepY, request->stepYF, request->handles,
        request->ignored, request->mirror, nullptr);
    if (result < 0) {
        if (request->path) LogPrintfUtf16(u"画像ファイル %s の分割読み込みに失敗しました", full);
    } else {
        // As for a single graph, cells without a restore source are still handed out.
        GraphLoadSourceRecord(request, images, request->handles[0]);
        for (int i = 1; i < request->count; ++i) GraphSourceShare(request->handles[i], request->handles[0], nullptr);
    }
    GraphLoadImagesRelease(request, &images);
    return result;
}

// handles is set to -1 first so cleanup can tell which entries were added. All cell handles are
// added, then the base handle. The base handle is deleted whatever the outcome; on failure every
// added cell handle is deleted and reset.
int DivGraphCreate(GRAPH_LOAD_REQUEST* request) {
    GraphLoadWait(nullptr);
    if (request->count <= 0 || !request->handles) return -1;
    if (int64_t(request->count) > int64_t(request->columns) * request->rows) return -1;
    request->baseHandle = -1;
    for (int i = 0; i < request->count; ++i) request->handles[i] = -1;
    bool ok = true;
    for (int i = 0; ok && i < request->count; ++i) {
        request->handles[i] = HandleAdd(kHandleTypeGraph, 0, -1);
        ok = request->handles[i] != -1;
    }
    if (ok) {
        request->baseHandle = HandleAdd(kHandleTypeGraph, 0, -1);
        ok = request->baseHandle != -1;
    }
    if (ok) ok = DivGraphLoadRun(request) == 0;
    if (request->baseHandle != -1) HandleDelete(request->baseHandle, 0, 0);
    request->baseHandle = -1;
    if (ok) return 0;
    for (int i = 0; i < request->count; ++i) {
        if (request->handles[i] != -1) HandleDelete(request->handles[i], 0, 0);
        request->handles[i] = -1;
    }
    return -1;
}

// The float sizes copy the integer ones. The steps stay 0 from the zeroed request, so
// CreateDivGraphFromGraphImage packs cells at their own size.
void DivGraphRequestFill(GRAPH_LOAD_REQUEST* request, int count, int columns, int rows, int cellWidth, int cellHeight,
                         HANDLE_ID* handles) {
    request->count = count;
    request->columns = columns;
    request->rows = rows;
    request->cellWidth = cellWidth;
    request->cellWidthF = float(cellWidth);
    request->cellHeight = cellHeight;
    request->cellHeightF = float(cellHeight);
    request->handles = handles;
}

}  // namespace

int DivGraphCreateFromFileImage(const void* image, int size, int count, int columns, int rows, int cellWidth,
                                int cellHeight, HANDLE_ID* handles, const void* alphaImage, int alphaSize, int ignored,
                                int mirror) {
    if (!image || size <= 0) return -1;
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    GraphLoadRequestFileImageSet(&request, image, size, alphaImage, alphaSize, ignored, mirror);
    DivGraphRequestFill(&request, count, columns, rows, cellWidth, cellHeight, handles);
    return DivGraphCreate(&request);
}

int DivGraphLoadWide(const char16_t* path, int count, int columns, int rows, int cellWidth, int cellHeight,
                     HANDLE_ID* handles, int mirror) {
    if (!path) return -1;
    GRAPH_LOAD_REQUEST request;
    GraphLoadRequestInit(&request);
    request.path = path;
    request.mirror = mirror;
    DivGraphRequestFill(&request, count, columns, rows, cellWidth, cellHeight, handles);
    return DivGraphCreate(&request);
}

// An 8x8 image with every byte 0xFF is made into a graph once and reused while its record exists;
// the image is released once the graph is made.
HANDLE_ID WhiteGraphGet() {
    if (g_whiteGraph > 0 && GraphRecordGet(g_whiteGraph, 1)) return g_whiteGraph;
    BASEIMAGE image{};
    if (BaseImageCreateArgb8(8, 8, &image) < 0) return -1;
    std::memset(image.pixels, 0xFF, size_t(image.pitch) * 8);
    GRAPH_CREATE_PARAMS params{};
    GraphCreateParamsInit(&params, 16, 1, 0);
    params.words[kCreateTransColor] = 0xFF00FF;
    g_whiteGraph = GraphSpecialMake(&image, params);
    if (g_whiteGraph > 0) HandleLostPtrSet(g_whiteGraph, &g_whiteGraph);
    BaseImageRelease(&image);
    return g_whiteGraph;
}

// Each pixel holds four 32-bit floats, so the graph is set up as float with four 32-bit channels
// and no keying or alpha.
HANDLE_ID NoiseGraphGet() {
    if (g_noiseGraph > 0 && GraphRecordGet(g_noiseGraph, 1)) return g_noiseGraph;
    BASEIMAGE image{};
    if (BaseImageCreateArgbF32(4, 4, &image) < 0) return -1;
    for (int i = 0; i < 16; ++i) {
        // Pixel i lies in row i / 4 and column i % 4, four floats per pixel; i = 5 gives row 1,
        // floats 4 to 7.
        float* p = reinterpret_cast<float*>(static_cast<uint8_t*>(image.pixels) + (i / 4) * image.pitch) + (i % 4) * 4;
        p[0] = p[1] = p[2] = kNoiseValues[i];
        p[3] = 1.0f;
    }
    GRAPH_CREATE_PARAMS params{};
    GraphCreateParamsInit(&params, 32, 1, 0);
    params.words[kCreateFloat] = 1;
    params.words[kCreateChannels] = 4;
    params.words[kCreateChannelBits] = 32;
    params.words[kCreateKeying] = 0;
    params.words[kCreateAlpha] = 0;
    g_noiseGraph = GraphSpecialMake(&image, params);
    if (g_noiseGraph > 0) HandleLostPtrSet(g_noiseGraph, &g_noiseGraph);
    BaseImageRelease(&image);
    return g_noiseGraph;
}

// Zero means not made, so the next getter builds a new graph without asking for the old records.
void GraphSpecialHandlesForget() {
    g_whiteGraph = 0;
    g_noiseGraph = 0;
}

}  // namespace MxLib
