#pragma once
// Game.dat fixtures.
#include <cstdint>
#include <string>
#include <vector>

#include "support/data_file_writer.h"

namespace TestSupport {

struct GameDatRecipe {
    std::vector<uint8_t> bytes;
    std::vector<std::string> strings;
    std::vector<int16_t> words;
    uint8_t trailer = 0xC2;
    int32_t trailerOffsetDelta = 0;  // moves T off the trailer, for damage
};

DataBytes BuildGameDat(const GameDatRecipe& recipe, const DataWrap& wrap = {});

}  // namespace TestSupport
