// Soft images for the screen snapshots, over the layer's base images.
#include "runtime/presentation/screen_layer.h"

#include <map>

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/image/base_image.h"

namespace {

// Never destroyed: the system state deletes its snapshot images when the program ends.
std::map<int, MxLib::BASEIMAGE>& SoftImages() {
    static auto* images = new std::map<int, MxLib::BASEIMAGE>();
    return *images;
}

int NextSoftImage = 1;

MxLib::BASEIMAGE* FindSoftImage(int handle) {
    const auto found = SoftImages().find(handle);
    return found == SoftImages().end() ? nullptr : &found->second;
}

int SoftImageCreate(int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    MxLib::BASEIMAGE image{};
    if (MxLib::BaseImageCreateXrgb8(width, height, &image) != 0) return -1;
    const int handle = NextSoftImage++;
    SoftImages()[handle] = image;
    return handle;
}

int SoftImageDelete(int handle) {
    MxLib::BASEIMAGE* image = FindSoftImage(handle);
    // After the library ended (the global state is destroyed at the program's end) its
    // memory is gone: the image stays listed and goes with the process.
    if (!image || !MxLib::LibSystemStateGet().initialised) return -1;
    MxLib::BaseImageRelease(image);
    SoftImages().erase(handle);
    return 0;
}

int SoftImageFromDrawScreen(int x1, int y1, int x2, int y2, int handle) {
    MxLib::BASEIMAGE* image = FindSoftImage(handle);
    return image ? MxLib::DrawScreenToBaseImage(x1, y1, x2, y2, image) : -1;
}

int GraphCreateFromSoftImage(int handle) {
    MxLib::BASEIMAGE* image = FindSoftImage(handle);
    return image ? MxLib::GraphCreateFromBaseImage(image) : -1;
}

}  // namespace

Game_ScreenLayer DefaultScreenLayer() {
    Game_ScreenLayer layer;
    layer.softImageCreate = SoftImageCreate;
    layer.softImageDelete = SoftImageDelete;
    layer.softImageFromDrawScreen = SoftImageFromDrawScreen;
    layer.graphCreateFromSoftImage = GraphCreateFromSoftImage;
    return layer;
}

Game_ScreenLayer& ScreenLayer() {
    static Game_ScreenLayer layer = DefaultScreenLayer();
    return layer;
}
