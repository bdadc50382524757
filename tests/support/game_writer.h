#pragma once
// A whole game's data files from recipes: Game.dat, the common events, the three databases,
// the tile sets, the maps and any other file (images, sounds) by its path below the data
// folder. The tiny game of the tests and the demo game are both written through it.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/common_event_writer.h"
#include "support/data_file_writer.h"
#include "support/database_writer.h"
#include "support/game_dat_writer.h"
#include "support/map_writer.h"
#include "support/tile_set_writer.h"

namespace TestSupport {

// Receives each file by its path below the data folder ("BasicData/Game.dat"); false when
// the file could not be written.
using GameFilePut = std::function<bool(const std::string& path, const DataBytes& bytes)>;

struct GameRecipe {
    GameDatRecipe game;
    bool withCommonEvents = true;
    std::vector<CommonEventRecipe> commonEvents;
    std::vector<TileSetRecipe> tileSets;
    int tileSetLevel = 4;
    DatabaseRecipe userDatabase;      // "DataBase"
    DatabaseRecipe variableDatabase;  // "CDataBase"
    DatabaseRecipe systemDatabase;    // "SysDataBase"
    std::vector<std::pair<std::string, MapRecipe>> maps;  // path, map
    std::vector<std::pair<std::string, DataBytes>> files;  // path, bytes as they stand
};

// The basic settings of a game with a screen of width x height at 60 frames a second.
GameDatRecipe BasicGameDat(const std::string& title, int width, int height);
// A database of `types` types, each a type of the field kinds (1 integer, 2 string) with
// `count` entries of zeros and empty texts, and named "t" with fields "f0", "f1", ...
DatabaseRecipe UniformDatabase(size_t types, const std::vector<int>& kinds, size_t count);

// Writes every file through `put`; false as soon as a write fails.
bool WriteGameFiles(const GameFilePut& put, const GameRecipe& recipe);

}  // namespace TestSupport
