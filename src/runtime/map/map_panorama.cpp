#include "runtime/map/map_panorama.h"

MapView_ImageLayer::MapView_ImageLayer(bool fog) : fog_(fog) {}
void MapView_ImageLayer::ApplySettings() {}
void MapView_ImageLayer::LoadImage() {}
void MapView_ImageLayer::UpdateScroll() {}
void MapView_ImageLayer::Draw() {}
