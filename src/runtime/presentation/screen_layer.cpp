// The graphics layer's whole-screen services as the screen effects and the screen mask use them.
#include "runtime/presentation/screen_layer.h"

#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/soft_image.h"

namespace {

constexpr int kLayerFilterGauss = 1;
constexpr int kLayerFilterHsb = 5;

// The layer reads as many values as the kind takes: two for the blur, four for HSB.
int LayerGraphFilterApply(int graph, int kind, int p1, int p2, int p3, int p4) {
    if (kind == kLayerFilterGauss) return MxLib::GraphFilterApply(graph, kind, p1, p2);
    if (kind == kLayerFilterHsb) return MxLib::GraphFilterApply(graph, kind, p1, p2, p3, p4);
    return -1;
}

int LayerMaskSizeGet(int mask, int* width, int* height) {
    return MxLib::MaskSizeGet(width, height, mask);
}

}  // namespace

Game_ScreenLayer DefaultScreenLayer() {
    Game_ScreenLayer layer;
    layer.graphFilterApply = LayerGraphFilterApply;
    layer.softImageCreate = MxLib::SoftImageCreate;
    layer.softImageDelete = MxLib::SoftImageDelete;
    layer.softImageFromDrawScreen = MxLib::SoftImageDrawScreenGet;
    layer.graphCreateFromSoftImage = MxLib::GraphCreateFromSoftImage;
    layer.maskScreenCreate = MxLib::MaskScreenCreate;
    layer.maskScreenDelete = MxLib::MaskScreenDelete;
    layer.maskScreenFill = MxLib::MaskScreenFill;
    layer.maskScreenUseSet = MxLib::MaskScreenUseSet;
    layer.maskLoad = MxLib::MaskLoad;
    layer.maskHandleDraw = MxLib::MaskHandleDraw;
    layer.maskSizeGet = LayerMaskSizeGet;
    layer.maskHandlesDeleteAll = MxLib::MaskDeleteAll;
    return layer;
}

Game_ScreenLayer& ScreenLayer() {
    static Game_ScreenLayer layer = DefaultScreenLayer();
    return layer;
}
