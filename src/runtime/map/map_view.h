#pragma once
// The map view: one sprite per character on the map, the map's tile layers, panorama and
// fog, and the depth rows that interleave characters with the upper tile rows. The game
// main owns one (first member of the application object), rebuilds it when the map or the
// game state changes, advances its scroll layers each frame and draws it.
#include <cstdint>
#include <memory>
#include <vector>

class MapView_TileLayers;
class MapView_Panorama;
class MapView_Fog;

// Characters and upper tile rows bucketed by depth for one drawn frame.
class MapView_DepthRows {
public:
    using Row = std::vector<int32_t>;
    // Items: 0 and up an event sprite; -10 the player; -11 - k follower k; -1000 - r the
    // upper tile row r (produced by Next, never stored); -1 the end.
    static constexpr int32_t kPlayerItem = -10;
    static constexpr int32_t kFirstFollowerItem = -11;
    static constexpr int32_t kTileRowBase = -1000;
    static constexpr int32_t kEndItem = -1;

    std::vector<Row> sets[3];  // 0 below others, 1 normal, 2 above others
    int32_t currentRow = 0;
    int32_t currentItem = 0;
    int32_t visibleTiles = 0;
    int32_t currentSet = 0;
    int32_t rowUnit = 4;
    int32_t rowOffset = 0;

    // The next item to draw for a view whose top lies at `startY` pixels of the map.
    int32_t Next(int32_t startY);
};

class MapView {
public:
    MapView();
    ~MapView();
    MapView(const MapView&) = delete;
    MapView& operator=(const MapView&) = delete;

    // New sprites for the player, the five followers and every map event (each updated
    // once, which loads its graphic), fresh tile layers, panorama and fog; the run state
    // learns where the panorama and the fog are. For a map just entered (`newMap`) the fog
    // starts fixed to the screen.
    void Rebuild(bool newMap = false);
    // Once a frame: the panorama's scroll, then the fog's.
    void UpdateScroll();
    // The frame update's last step: the scroll origin in pixels (display position / 4).
    void SetScrollOrigin(int32_t x, int32_t y);
    // The tile flags were marked stale: rebuild them (and verify the tile-set images when
    // `verifyImages`, the chip-picture drawing mode).
    void RebuildTileFlags(bool verifyImages);
    // The character graphics were marked changed: every event sprite reloads its graphic.
    void ReloadEventGraphics();
    // The whole map view: panorama, lower tiles, characters and upper tile rows by depth,
    // top tiles and fog.
    void Draw();
    // Fills the depth rows for the current frame.
    void SortCharactersIntoRows();

    MapView_TileLayers& TileLayers() { return *tileLayers_; }
    MapView_Panorama& Panorama() { return *panorama_; }
    MapView_Fog& Fog() { return *fog_; }
    const MapView_DepthRows& DepthRows() const { return depthRows_; }

private:
    struct Sprites;  // the character sprites
    std::unique_ptr<Sprites> sprites_;
    std::unique_ptr<MapView_TileLayers> tileLayers_;
    std::unique_ptr<MapView_Panorama> panorama_;
    std::unique_ptr<MapView_Fog> fog_;
    MapView_DepthRows depthRows_;

    void DrawSprite(int32_t item);
};

// The top y of the frame's depth walk: the display y / 4 within the map's height in pixels,
// placed by the map drawing mode (system variable 121).
int64_t MapViewStartY(int32_t displayY, int32_t mapHeight, int32_t tileSize, int32_t screenHeight, int32_t mode);

// The application's map view, for the commands that reach its tile layers, panorama and
// fog; null while none exists.
extern MapView* CurrentMapView;
