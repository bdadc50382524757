#include "mxlib/graphics/graph_movie.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/soft/memimg_convert.h"
#include "mxlib/movie/movie_part.h"

namespace MxLib {

namespace {

// -1 for a bad graph, 0 for a graph without a movie (or no movie part), else the call's result.
template <typename Result, typename Call>
Result GraphMovieForward(HANDLE_ID handle, Call call) {
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r || !r->orig) return -1;
    const MOVIE_PART* part = MoviePartGet();
    if (r->orig->movie == -1 || !part) return 0;
    return call(*part, r->orig->movie);
}

void MovieFrameRowsCopy(const BASEIMAGE& frame, MEMIMG& target, int width, int height) {
    const int bytesPerPixel = MemImgBytesPerPixel(target.store);
    const size_t rowBytes = size_t(std::min(frame.width, width)) * size_t(bytesPerPixel);
    const int rows = std::min(frame.height, height);
    for (int y = 0; y < rows; ++y)
        std::memcpy(target.pixels + intptr_t(y) * target.store->pitch,
                    static_cast<const uint8_t*>(frame.pixels) + intptr_t(y) * frame.pitch, rowBytes);
}

}  // namespace

int GraphMoviePlayStateGet(HANDLE_ID handle) {
    return GraphMovieForward<int>(
        handle, [](const MOVIE_PART& p, HANDLE_ID m) { return p.PlayStateGet ? p.PlayStateGet(m) : 0; });
}

int GraphMovieFrameCountGet(HANDLE_ID handle) {
    return GraphMovieForward<int>(
        handle, [](const MOVIE_PART& p, HANDLE_ID m) { return p.TotalFrameGet ? p.TotalFrameGet(m) : 0; });
}

int64_t GraphMovieFrameTimeGet(HANDLE_ID handle) {
    return GraphMovieForward<int64_t>(
        handle, [](const MOVIE_PART& p, HANDLE_ID m) { return p.FrameTimeGet ? p.FrameTimeGet(m) : int64_t(0); });
}

int GraphMoviePlay(HANDLE_ID handle, int playType, int flag) {
    return GraphMovieForward<int>(
        handle, [&](const MOVIE_PART& p, HANDLE_ID m) { return p.Play ? p.Play(m, playType, flag) : 0; });
}

int GraphMoviePause(HANDLE_ID handle, int keepState) {
    return GraphMovieForward<int>(
        handle, [&](const MOVIE_PART& p, HANDLE_ID m) { return p.Pause ? p.Pause(m, keepState) : 0; });
}

int GraphMovieSeek(HANDLE_ID handle, int milliseconds) {
    return GraphMovieForward<int>(
        handle, [&](const MOVIE_PART& p, HANDLE_ID m) { return p.Seek ? p.Seek(m, milliseconds) : 0; });
}

int GraphMovieTell(HANDLE_ID handle) {
    return GraphMovieForward<int>(handle, [](const MOVIE_PART& p, HANDLE_ID m) { return p.Tell ? p.Tell(m) : 0; });
}

int GraphMovieVolumeSet(int volume, HANDLE_ID handle) {
    return GraphMovieForward<int>(
        handle, [&](const MOVIE_PART& p, HANDLE_ID m) { return p.VolumeSet ? p.VolumeSet(volume, m) : 0; });
}

int GraphMovieSpeedSet(HANDLE_ID handle, double rate) {
    return GraphMovieForward<int>(
        handle, [&](const MOVIE_PART& p, HANDLE_ID m) { return p.SpeedSet ? p.SpeedSet(m, rate) : 0; });
}

int GraphMovieOpen(GRAPH_LOAD_REQUEST* request, HANDLE_ID handle, const char16_t* path, const void* fileImage,
                   int fileSize, int ignored, int movieOption, void* asyncContext) {
    const MOVIE_PART* part = MoviePartGet();
    int width = 0, height = 0;
    const HANDLE_ID movie =
        part && part->Open ? part->Open(handle, path, fileImage, fileSize, movieOption, asyncContext, &width, &height)
                           : -1;
    if (movie < 0) {
        LogPutFormatUtf16(u"Image File Load Error : %s \n", path ? path : u"");
        return -1;
    }
    int32_t* w = request->params.create.words;
    const int depth = ScreenColorBitsGet();
    w[kCreateColorBits] = depth == 0 ? 16 : depth;
    for (const int word : {3, 4, 5, 6, 7, 9, 11, 21}) w[word] = 0;
    w[kCreateOverride0] = 1;
    w[kCreateUnread] = 1;
    // Shaders convert the decoded planes inside a graph that can be drawn into.
    if (GraphicsStateGet().shadersUsable) {
        w[kCreateDrawable] = 1;
        for (int word = kCreateDrawableAlpha; word <= kCreateMultiSampleQuality; ++word) w[word] = 0;
    }
    if (GraphSetup(&request->params.create, handle, width, height, ignored, 0, 0, 0, 0, w[kCreateMipLevels],
                   asyncContext) < 0) {
        LogPrintfUtf16(u"Graph Handle Setup Error : %s", path ? path : u"");
        HandleDelete(movie, 0, 0);
        return -1;
    }
    GraphRecordGet(handle, 1)->orig->movie = movie;
    if (part->FrameCallbackSet) part->FrameCallbackSet(movie, GraphMovieFrameUpdate, handle);
    return 0;
}

void GraphMovieFrameUpdate(HANDLE_ID movie, HANDLE_ID handle) {
    GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    const MOVIE_PART* part = MoviePartGet();
    if (!r || !r->orig || !part || !part->FrameGet) return;
    const bool hardware = r->orig->desc[kDescHardware] != 0;
    MOVIE_FRAME frame{};
    if (part->FrameGet(movie, hardware ? 1 : 0, &frame) < 0) return;
    // A Theora decode that yields no new frame does not copy the same frame again (for a hardware
    // graph that would be a texture upload or a filter pass on every update). The system's
    // movies put their frame into the graph at every update.
    if (frame.theora && !frame.newFrame && frame.frameCopied && *frame.frameCopied) return;
    if (frame.surfaceMovie) {
        if (Gfx_MovieFrameToGraphCopy(frame.surfaceMovie, r) == 0 && frame.frameCopied) *frame.frameCopied = 1;
        return;
    }
    if (frame.yGraph != -1) {
        // The back end's shaders combine the planes: the colours are those of the YUV filter.
        if (GraphFilterToGraph(frame.yGraph, handle, kFilterYuvToRgbYuv, frame.uvGraph) == 0) {
            if (frame.frameCopied) *frame.frameCopied = 1;
            return;
        }
        // A failed pass leaves the frame to the RGB image.
        if (part->FrameGet(movie, 0, &frame) < 0) return;
    }
    if (!frame.image) return;
    if (!hardware) {
        if (frame.frameCopied) *frame.frameCopied = 1;
        if (!MemImgIsValid(&r->image)) return;
        if (frame.kind == 2 || frame.image->colorFormat.colorBits != r->image.store->colorFormat->colorBits) {
            MemImgFromBaseImage(frame.image, nullptr, &r->image, 0, 0, std::min(frame.image->width, r->width),
                                std::min(frame.image->height, r->height), 0, 0, 0);
        } else {
            MovieFrameRowsCopy(*frame.image, r->image, r->width, r->height);
        }
        return;
    }
    // A hardware graph takes the RGB image at every update and leaves the flag down: its
    // texture may have lost the frame with the device since, and a paused movie would stay black.
    const MX_RECT rect = {frame.useX, frame.useY, frame.useX + r->width, frame.useY + r->height};
    ImageToGraphBlt(&rect, 0, 0, handle, frame.image, nullptr, 0, 0, 0, nullptr);
}

void GraphMovieUpdate(const GRAPH_RECORD* record) {
    const MOVIE_PART* part = MoviePartGet();
    if (record && record->orig && record->orig->movie != -1 && part && part->Update)
        part->Update(record->orig->movie, 0);
}

int ShaderTextureMoviesUpdate() {
    for (const HANDLE_ID slot : ShaderBindStateGet().textures)
        GraphMovieUpdate(slot > 0 ? GraphRecordGet(slot, 0) : nullptr);
    return 0;
}

}  // namespace MxLib
