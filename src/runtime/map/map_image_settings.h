#pragma once
// The map image settings: the chip-picture table that the tile layers draw from in tile
// drawing mode 1. It lives in the system state as parallel lists indexed by chip index + 1
// (base tile t at t + 33, autotile value code n at n): file name, x and y offset in pixels,
// frame count, frame duration, and the frame size (width x 10 000 + height) that the tile
// layers compute when they load the pictures.
#include <cstdint>
#include <string>

class Game_SystemState;

struct MapImageSetting {
    std::string name;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t frameCount = 1;
    int32_t frameDuration = 1;
    int32_t frameSize = 0;
};

namespace MapImageSettings {

// Columns of the system state's value lists.
enum Column : size_t { kOffsetX = 0, kOffsetY = 1, kFrameCount = 2, kFrameDuration = 3, kFrameSize = 4 };
// The highest index a cell can reach: base tile 99 999.
inline constexpr int32_t kMaxIndex = 99999 + 33;

// The number of entries (index 0 and 1 are never drawn).
int32_t Count(const Game_SystemState& state);
// Entry `index`; an empty entry for an index outside the table.
MapImageSetting At(const Game_SystemState& state, int32_t index);
// The numbers of entry `index` without its name, as the tile layers read them for each cell
// they draw; defaults for an index outside the table.
MapImageSetting ValuesAt(const Game_SystemState& state, int32_t index);
// Stores the frame size of an entry inside the table.
void SetFrameSize(Game_SystemState& state, int32_t index, int32_t frameSize);

// The extended-operation command's setter: "RESET" empties the table; "name=>n,x,y/count,frames"
// sets entry n + 1 (growing the table) and marks the tile flags stale. False, with nothing
// changed, when the text is neither (no "=>"): the command reports the syntax error.
bool Set(Game_SystemState& state, const std::string& text);

}  // namespace MapImageSettings
