#pragma once
// One map file: its info, three tile layers and its events.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/data/event_data.h"

struct Game_MapInfo {
    std::string name;
    int32_t tileSet = 0;
    int32_t width = 20;
    int32_t height = 15;
    int32_t eventCount = 0;

    Game_MapInfo();
};

struct Game_MapData {
    static constexpr int32_t kNoTile = 100000;
    // The most cells a layer may have (a 4096 x 4096 map); larger sizes are damage.
    static constexpr int64_t kMaxLayerCells = int64_t(4096) * 4096;

    Game_MapInfo info;
    // [layer][x][y], flattened: (layer x width + x) x height + y.
    std::vector<int32_t> layers;
    std::vector<Game_MapEventData> events;  // sorted by id, file order among equal ids

    int32_t& Tile(int layer, int32_t x, int32_t y) {
        return layers[size_t((int64_t(layer) * info.width + x) * info.height + y)];
    }
    int32_t FindEventIndex(int32_t id) const;
    void Clear();
    // False, with no layers, when the memory for them cannot be had.
    bool ResetTileLayers();
};

// Reads the map file (relative to the data folder) into `map`; false when it fails.
bool LoadMapFile(Game_MapData& map, const char* fileName, int32_t reserved);
