// Soft images for the screen snapshots, over the layer's base images.
#include "runtime/presentation/screen_layer.h"

#include <map>

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/image/base_image.h"

namespace {

// Never destroyed: the system state deletes its snapshot images when the program ends.
std::map<int, MxLib::BASEIMAGE>& LayerSoftImages() {
    static auto* images = new std::map<int, MxLib::BASEIMAGE>();
    return *images;
}

int LayerNextSoftImage = 1;

MxLib::BASEIMAGE* LayerFindSoftImage(int handle) {
    const auto found = LayerSoftImages().find(handle);
    return found == LayerSoftImages().end() ? nullptr : &found->second;
}

int LayerSoftImageCreate(int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    MxLib::BASEIMAGE image{};
    if (MxLib::BaseImageCreateXrgb8(width, height, &image) != 0) return -1;
    const int handle = LayerNextSoftImage++;
    LayerSoftImages()[handle] = image;
    return handle;
}

int LayerSoftImageDelete(int handle) {
    MxLib::BASEIMAGE* image = LayerFindSoftImage(handle);
    // After the library ended (the global state is destroyed at the program's end) its
    // memory is gone: the image stays listed and goes with the process.
    if (!image || !MxLib::LibSystemStateGet().initialised) return -1;
    MxLib::BaseImageRelease(image);
    LayerSoftImages().erase(handle);
    return 0;
}

int LayerSoftImageFromDrawScreen(int x1, int y1, int x2, int y2, int handle) {
    MxLib::BASEIMAGE* image = LayerFindSoftImage(handle);
    return image ? MxLib::DrawScreenToBaseImage(x1, y1, x2, y2, image) : -1;
}

int LayerGraphCreateFromSoftImage(int handle) {
    MxLib::BASEIMAGE* image = LayerFindSoftImage(handle);
    return image ? MxLib::GraphCreateFromBaseImage(image) : -1;
}

}  // namespace

Game_ScreenLayer DefaultScreenLayer() {
    Game_ScreenLayer layer;
    layer.softImageCreate = LayerSoftImageCreate;
    layer.softImageDelete = LayerSoftImageDelete;
    layer.softImageFromDrawScreen = LayerSoftImageFromDrawScreen;
    layer.graphCreateFromSoftImage = LayerGraphCreateFromSoftImage;
    return layer;
}

Game_ScreenLayer& ScreenLayer() {
    static Game_ScreenLayer layer = DefaultScreenLayer();
    return layer;
}
