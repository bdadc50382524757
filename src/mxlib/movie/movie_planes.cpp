#include "mxlib/movie/movie_planes.h"

#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

// A blank 32-bit graph in `*handle` unless it holds one of the size already.
bool PlaneGraphMake(HANDLE_ID* handle, int width, int height) {
    if (*handle != -1) {
        int w = 0, h = 0;
        if (GraphSizeGet(*handle, &w, &h) == 0 && w == width && h == height) return true;
        MoviePlanesDelete(handle, nullptr);
    }
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    GraphCreateParamsInit(&params, 32, 0, 0);
    const HANDLE_ID made = GraphCreateBlankWithParams(&params, width, height, 1, 0, 0, 0, nullptr);
    if (made < 0) return false;
    *handle = made;
    HandleLostPtrSet(made, handle);
    return true;
}

// Puts a plane of `channels` interleaved bytes per pixel into the graph, the first byte as blue
// and the second as green: where the YUV filter reads luma and chroma on every back end (a
// one-channel texture of one back end would keep the byte where the filter does not look).
void PlaneTransfer(HANDLE_ID graph, const uint8_t* pixels, int width, int height, int pitch, int channels) {
    BASEIMAGE image{};
    if (BaseImageCreateXrgb8(width, height, &image) != 0) return;
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = pixels + intptr_t(y) * pitch;
        uint8_t* to = static_cast<uint8_t*>(image.pixels) + intptr_t(y) * image.pitch;
        for (int x = 0; x < width; ++x, from += channels, to += 4) {
            to[0] = from[0];
            to[1] = channels > 1 ? from[1] : 0;
            to[2] = 0;
            to[3] = 0xFF;
        }
    }
    const MX_RECT rect{0, 0, width, height};
    ImageToGraphBlt(&rect, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr);
    BaseImageRelease(&image);
}

}  // namespace

bool MoviePlanesWished() {
    return GraphicsStateGet().shadersUsable != 0;
}

bool MoviePlanesUsable() {
    return ShaderModelGet() >= 200;
}

int MoviePlanesToGraphs(const YUV_PICTURE& picture, HANDLE_ID* yGraph, HANDLE_ID* uvGraph) {
    if (!PlaneGraphMake(yGraph, picture.yWidth, picture.yHeight) ||
        !PlaneGraphMake(uvGraph, picture.uvWidth, picture.uvHeight))
        return -1;
    PlaneTransfer(*yGraph, picture.y, picture.yWidth, picture.yHeight, picture.yPitch, 1);
    PlaneTransfer(*uvGraph, picture.uv, picture.uvWidth, picture.uvHeight, picture.uvPitch, 2);
    return 0;
}

void MoviePlanesDelete(HANDLE_ID* yGraph, HANDLE_ID* uvGraph) {
    for (HANDLE_ID* graph : {yGraph, uvGraph}) {
        if (!graph || *graph == -1) continue;
        // Unregistered first: a deletion the graph part refuses must not write here later.
        HandleLostPtrSet(*graph, nullptr);
        HandleDelete(*graph, 0, 0);
        *graph = -1;
    }
}

}  // namespace MxLib
