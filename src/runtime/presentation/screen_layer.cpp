// The graphics layer's whole-screen services as the screen effects and the screen mask use them.
#include "runtime/presentation/screen_layer.h"

#include <array>
#include <cstring>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/soft_image.h"

namespace {

constexpr int kLayerFilterGauss = 1;
constexpr int kLayerFilterHsb = 5;

// The layer reads as many values as the kind takes: two for the blur, four for HSB.
int LayerGraphFilterRun(int graph, int kind, int p1, int p2, int p3, int p4) {
    if (kind == kLayerFilterGauss) return MxLib::GraphFilterApply(graph, kind, p1, p2);
    if (kind == kLayerFilterHsb) return MxLib::GraphFilterApply(graph, kind, p1, p2, p3, p4);
    return -1;
}

// A filter run on the processor, remembered: its graph, kind and values, the pixels it was
// given and the pixels it made. A filter is a function of those alone, so a still screen
// under a screen filter is filtered once, not every frame.
struct LayerFilterMemo {
    int graph = -1;
    std::array<int, 5> values{};
    int width = 0, height = 0, rowBytes = 0, colorType = -1;
    std::vector<uint8_t> source, result;
    uint64_t lastUse = 0;
};

// Two stages of the screen filter each frame, with room for both to change places.
constexpr size_t kLayerFilterMemos = 4;

struct LayerFilterMemos {
    std::array<LayerFilterMemo, kLayerFilterMemos> memos;
    uint64_t uses = 0;
};

LayerFilterMemos& FilterMemos() {
    static LayerFilterMemos memos;
    return memos;
}

// The graph's pixels as the software renderer holds them; null for a graph on a Direct3D
// device (its filter runs there and costs the processor little).
MxLib::MEMIMG* LayerGraphPixels(int graph) {
    if (MxLib::GraphicsApiType != 0) return nullptr;
    MxLib::GRAPH_RECORD* record = MxLib::GraphRecordGet(graph, 0);
    if (!record || !MxLib::MemImgIsValid(&record->image) || !record->image.pixels || !record->image.store)
        return nullptr;
    return &record->image;
}

// False when the copy cannot be had: the filter then runs unremembered.
bool LayerCopyRows(const MxLib::MEMIMG& image, int rowBytes, std::vector<uint8_t>& out) {
    if (!MxLib::TryResize(out, size_t(rowBytes) * size_t(image.height))) return false;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.data() + size_t(y) * size_t(rowBytes), image.pixels + ptrdiff_t(y) * image.store->pitch,
                    size_t(rowBytes));
    return true;
}

bool LayerRowsEqual(const MxLib::MEMIMG& image, int rowBytes, const std::vector<uint8_t>& rows) {
    for (int y = 0; y < image.height; ++y)
        if (std::memcmp(rows.data() + size_t(y) * size_t(rowBytes), image.pixels + ptrdiff_t(y) * image.store->pitch,
                        size_t(rowBytes)) != 0)
            return false;
    return true;
}

int LayerGraphFilterApply(int graph, int kind, int p1, int p2, int p3, int p4) {
    MxLib::MEMIMG* image = LayerGraphPixels(graph);
    if (!image) return LayerGraphFilterRun(graph, kind, p1, p2, p3, p4);
    LayerFilterMemos& all = FilterMemos();
    const std::array<int, 5> values{kind, p1, p2, p3, p4};
    const int rowBytes = image->width * MxLib::MemImgBytesPerPixel(image->store);
    const int colorType = image->store->colorType;
    const uint64_t use = ++all.uses;
    for (LayerFilterMemo& memo : all.memos) {
        if (memo.graph != graph || memo.values != values || memo.width != image->width ||
            memo.height != image->height || memo.rowBytes != rowBytes || memo.colorType != colorType ||
            !LayerRowsEqual(*image, rowBytes, memo.source))
            continue;
        for (int y = 0; y < image->height; ++y)
            std::memcpy(image->pixels + ptrdiff_t(y) * image->store->pitch,
                        memo.result.data() + size_t(y) * size_t(rowBytes), size_t(rowBytes));
        memo.lastUse = use;
        return 0;
    }
    LayerFilterMemo* slot = &all.memos[0];
    for (LayerFilterMemo& memo : all.memos)
        if (memo.lastUse < slot->lastUse) slot = &memo;
    slot->graph = -1;
    if (!LayerCopyRows(*image, rowBytes, slot->source)) return LayerGraphFilterRun(graph, kind, p1, p2, p3, p4);
    const int result = LayerGraphFilterRun(graph, kind, p1, p2, p3, p4);
    // A filter refused, or a graph it left otherwise shaped, is not remembered.
    const MxLib::MEMIMG* filtered = LayerGraphPixels(graph);
    if (result != 0 || !filtered || filtered->width != image->width || filtered->height != image->height ||
        filtered->store->colorType != colorType ||
        filtered->width * MxLib::MemImgBytesPerPixel(filtered->store) != rowBytes)
        return result;
    slot->graph = graph;
    slot->values = values;
    slot->width = filtered->width;
    slot->height = filtered->height;
    slot->rowBytes = rowBytes;
    slot->colorType = colorType;
    if (!LayerCopyRows(*filtered, rowBytes, slot->result)) {
        slot->graph = -1;
        return result;
    }
    slot->lastUse = use;
    return result;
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
