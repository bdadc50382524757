#pragma once
// Tile sets (TileSetData.dat): image names, chip tags and chip flags, converted from the
// older format levels to the current layout.
#include <cstdint>
#include <string>
#include <vector>

// alloc-ok-file: a tile set's defaults: lists of 32 entries, one set

struct Game_DataReader;

struct Game_TileSet {
    std::string name;
    std::vector<std::string> imageFiles = std::vector<std::string>(32);
    std::vector<uint8_t> chipTags;
    std::vector<int32_t> chipFlags = std::vector<int32_t>(32);

    Game_TileSet();
    bool Read(Game_DataReader& reader);
};

struct Game_TileSetList {
    std::vector<Game_TileSet> sets{Game_TileSet()};
    int32_t Count() const { return int32_t(sets.size()); }
};

extern Game_TileSetList LoadedTileSets;
extern int32_t TileSetVersionLevel;

// Reads BasicData/TileSetData.dat into the list; 1 on success, 0 on failure.
int LoadTileSetFile(Game_TileSetList& list);
