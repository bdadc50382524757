#include "runtime/map/map_tiles.h"

#include "runtime/shell/global_objects.h"
#include "runtime/map/map_state.h"

MapView_TileLayers::MapView_TileLayers() : MapView_TileLayers(MapState) {}

MapView_TileLayers::MapView_TileLayers(Game_MapState& map) : layers(&map), map_(&map) {}

void MapView_TileLayers::BuildTileFlags() {}
void MapView_TileLayers::CheckTilesetImages() {}
void MapView_TileLayers::Draw(int32_t, int32_t) {}
int32_t MapView_TileLayers::AutotilePieceCode(int32_t kind, int32_t, int32_t, int32_t, int32_t, int32_t) const {
    return kind;
}
