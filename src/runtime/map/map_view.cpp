#include "runtime/map/map_view.h"

#include "runtime/map/map_panorama.h"
#include "runtime/map/map_tiles.h"
#include "runtime/shell/game_runtime.h"

MapView* CurrentMapView = nullptr;

struct MapView::Sprites {};

MapView::MapView()
    : sprites_(std::make_unique<Sprites>()),
      tileLayers_(std::make_unique<MapView_TileLayers>()),
      panorama_(std::make_unique<MapView_Panorama>()),
      fog_(std::make_unique<MapView_Fog>()) {
    Rebuild();
}

MapView::~MapView() {
    if (CurrentMapView == this) CurrentMapView = nullptr;
}

void MapView::Rebuild() {
    tileLayers_ = std::make_unique<MapView_TileLayers>();
    panorama_ = std::make_unique<MapView_Panorama>();
    fog_ = std::make_unique<MapView_Fog>();
    Runtime.panoramaLink = panorama_.get();
    Runtime.fogLink = fog_.get();
    CurrentMapView = this;
}

void MapView::UpdateScroll() {
    panorama_->UpdateScroll();
    fog_->UpdateScroll();
}

void MapView::SetScrollOrigin(int32_t x, int32_t y) {
    tileLayers_->scrollX = x;
    tileLayers_->scrollY = y;
}

void MapView::RebuildTileFlags(bool verifyImages) {
    tileLayers_->BuildTileFlags();
    if (verifyImages) tileLayers_->CheckTilesetImages();
}

void MapView::ReloadEventGraphics() {}

void MapView::Draw() {
    panorama_->Draw();
    tileLayers_->Draw(0, -1);
    tileLayers_->Draw(2, -1);
    fog_->Draw();
}

void MapView::SortCharactersIntoRows() {}

void MapView::DrawSprite(int32_t) {}

int32_t MapView_DepthRows::Next(int32_t) {
    return kEndItem;
}
