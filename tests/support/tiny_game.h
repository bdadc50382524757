#pragma once
// The smallest game the player starts: Game.dat, the common events, the three databases,
// the tile sets and one map, for tests that run the game main or the player itself.
#include <string>

#include "support/game_writer.h"

namespace TestSupport {

// Receives each file by its path below the data folder ("BasicData/Game.dat"); false when
// the file could not be written.
using TinyGamePut = GameFilePut;

GameRecipe TinyGameRecipe(bool withCommonEvents = true);
// Writes the game through `put`; false as soon as a write fails.
bool WriteTinyGame(const TinyGamePut& put, bool withCommonEvents = true);

}  // namespace TestSupport
