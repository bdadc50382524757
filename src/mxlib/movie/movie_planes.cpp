#include "mxlib/movie/movie_planes.h"

#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

// A blank graph of `channels` 8-bit channels in `*handle` unless it holds one already.
bool PlaneGraphMake(HANDLE_ID* handle, int width, int height, int channels) {
    if (*handle != -1) {
        int w = 0, h = 0;
        if (GraphSizeGet(*handle, &w, &h) == 0 && w == width && h == height) return true;
        MoviePlanesDelete(handle, nullptr);
    }
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    GraphCreateParamsInit(&params, 32, 0, 0);
    params.words[kCreateChannels] = channels;
    params.words[kCreateChannelBits] = 8;
    const HANDLE_ID made = GraphCreateBlankWithParams(&params, width, height, 1, 0, 0, 0, nullptr);
    if (made < 0) return false;
    *handle = made;
    HandleLostPtrSet(made, handle);
    return true;
}

void PlaneTransfer(HANDLE_ID graph, const uint8_t* pixels, int width, int height, int pitch, int channels) {
    BASEIMAGE image{};
    ColorFormatSetup(&image.colorFormat, 8 * channels, 0, 0, 0, 0, channels, 8, 0);
    image.width = width;
    image.height = height;
    image.pitch = pitch;
    image.pixels = const_cast<uint8_t*>(pixels);
    const MX_RECT rect{0, 0, width, height};
    ImageToGraphBlt(&rect, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr);
}

}  // namespace

bool MoviePlanesWished() {
    return GraphicsStateGet().shadersUsable != 0;
}

bool MoviePlanesUsable() {
    return ShaderModelGet() >= 200;
}

int MoviePlanesToGraphs(const YUV_PICTURE& picture, HANDLE_ID* yGraph, HANDLE_ID* uvGraph) {
    if (!PlaneGraphMake(yGraph, picture.yWidth, picture.yHeight, 1) ||
        !PlaneGraphMake(uvGraph, picture.uvWidth, picture.uvHeight, 2))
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
