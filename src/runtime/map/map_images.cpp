/*
 * Loads named images into the graphic cache and returns the cache's list index, or -1 for an empty
 * name or a failed load; Handles and Size then read a list back by that index.
 */
#include "runtime/map/map_images.h"

#include "mxlib/graphics/graph_record.h"
#include "runtime/presentation/graphic_cache.h"

namespace MapViewImages {

int32_t Load(const std::string& name, int32_t pieceWidth, int32_t pieceHeight) {
    if (name.empty()) return -1;
    // Both piece sizes must be positive for the piece call; otherwise the 1 x 1, mode-0 call is
    // made, so 32 x 0 loads like 0 x 0.
    const bool loaded = pieceWidth > 0 && pieceHeight > 0 ? GraphicCache.LoadGraphic(pieceWidth, pieceHeight, 1, name)
                                                          : GraphicCache.LoadGraphic(1, 1, 0, name);
    return loaded ? GraphicCache.FindIndex(name) : -1;
}

int32_t LoadDivided(const std::string& name, int32_t columns, int32_t rows) {
    if (name.empty()) return -1;
    return GraphicCache.LoadGraphic(columns, rows, 0, name) ? GraphicCache.FindIndex(name) : -1;
}

const std::vector<int32_t>& Handles(int32_t index) {
    static const std::vector<int32_t> none;
    const std::vector<int32_t>* list = GraphicCache.Handles(index);
    return list ? *list : none;
}

bool Size(int32_t index, int32_t* width, int32_t* height) {
    const std::vector<int32_t>& list = Handles(index);
    // Only element 0 is measured, and an empty list returns false before it is indexed.
    return !list.empty() && MxLib::GraphSizeGet(list[0], width, height) == 0;
}

}  // namespace MapViewImages
