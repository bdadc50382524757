#pragma once
// The tile commands: a chip's flag word (240), the map's tile set (241) and tiles written
// into a layer with the autotiles around them reshaped (242).
#include <cstdint>

// Installs the handlers of codes 240, 241 and 242.
void InstallTileCommands();

// Chip numbers of data made before version 230 (or not stored as UTF-8) skip 16 slots:
// direction 1 maps an image index to the stored chip number, -1 back (16 to 31 name no
// image and give -1); other directions and newer data leave the index as it is.
int32_t RemapTileSetImageIndex(int32_t index, int32_t direction);

// The autotile shape of cell (x, y) of one layer (values as the map stores them), from the
// cells around it; cells outside the map count as the same autotile. Plain chips and
// autotile 1 (T below 2) keep their value.
int32_t ReshapedAutotile(const int32_t* layer, int32_t width, int32_t height, int32_t x, int32_t y);
