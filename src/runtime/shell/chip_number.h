#pragma once
// Tile chip numbers as the tile commands give them, converted to the numbers a map stores.
#include <cstdint>

// 8 and above: +24; 0 to 7: unchanged; -34 to -11: -3 - chip (so -11 gives 8). Anything
// else is reported in an error box and gives 0.
int32_t ConvertChipNumber(int32_t chip);
