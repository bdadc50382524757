#pragma once
// The images the map view's layers draw, through the graphic cache: one list per file,
// element 0 the whole image and elements 1, 2, ... its pieces in row-major order.
#include <cstdint>
#include <string>
#include <vector>

namespace MapViewImages {

// Loads `name` (relative to the data folder) cut into pieces of pieceWidth x pieceHeight
// (0 x 0: the whole image only). The list index, or -1 when the image is missing (the cache
// reports it) or the name would leave the game folder.
int32_t Load(const std::string& name, int32_t pieceWidth, int32_t pieceHeight);
// Loads `name` divided into `columns` x `rows` equal cells; the list index or -1 as Load.
int32_t LoadDivided(const std::string& name, int32_t columns, int32_t rows);
// The handles of a list; empty for an unknown index.
const std::vector<int32_t>& Handles(int32_t index);
// The size of the whole image of a list; false for an unknown index.
bool Size(int32_t index, int32_t* width, int32_t* height);

}  // namespace MapViewImages
