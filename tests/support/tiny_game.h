#pragma once
// The smallest game the player starts: Game.dat, the common events, the three databases,
// the tile sets and one map, for tests that run the game main or the player itself.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/data_file_writer.h"
#include "support/map_writer.h"

namespace TestSupport {

// Receives each file by its path below the data folder ("BasicData/Game.dat"); false when
// the file could not be written.
using TinyGamePut = std::function<bool(const std::string& path, const DataBytes& bytes)>;

// What a test adds to the tiny game.
struct TinyGameExtras {
    bool withCommonEvents = true;
    std::vector<EventRecipe> events;  // the map's events
    // System database type 12 (text colours), one 0xRRGGBB per entry; none when empty.
    std::vector<uint32_t> textColors;
    // System database type 10 (window images): per entry the file name and frame count
    // (0 the key-wait cursor, 1 the choice frame, 2 the choice cursor); none when empty.
    std::vector<std::pair<std::string, int32_t>> windowImages;
};

// Writes the game through `put`; false as soon as a write fails.
bool WriteTinyGame(const TinyGamePut& put, bool withCommonEvents = true);
bool WriteTinyGame(const TinyGamePut& put, const TinyGameExtras& extras);

}  // namespace TestSupport
