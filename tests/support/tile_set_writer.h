#pragma once
// TileSetData.dat fixtures at any format level.
#include <cstdint>
#include <string>
#include <vector>

#include "support/data_file_writer.h"

namespace TestSupport {

struct TileSetRecipe {
    std::string name;
    std::vector<std::string> images;  // as many as the level stores (8, 16 or 32)
    uint8_t marker = 0xFF;
    std::vector<uint8_t> tags;
    std::vector<int32_t> flags;  // written as bytes at level 1
};

// level 1 to 4.
DataBytes BuildTileSetFile(const std::vector<TileSetRecipe>& sets, int level, const DataWrap& wrap = {},
                           uint8_t trailer = 0xCF);

}  // namespace TestSupport
