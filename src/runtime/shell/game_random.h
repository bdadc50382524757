#pragma once
// The game's random generator: Park-Miller's minimal standard generator, capped so that
// every value lies in 1..2,000,000,000. Its seed is read and set by events and saved with
// the game.
#include <cstdint>

enum class GameRandomMode : int32_t { Next = 0, Read = 1, Set = 2 };

// Mode 0: the next value. Mode 2: sets the seed to `value` and gives it. Any other mode
// gives the seed unchanged. A result of 0 reseeds from the system tick count and gives
// that instead. The first call ever seeds from the tick count.
int32_t GameRandom(int32_t mode, uint32_t value = 0);
