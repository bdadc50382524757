// TileSetData.dat from arbitrary bytes.
#include "data_fuzz_support.h"
#include "runtime/data/tile_set.h"

// Calls DataFuzz::Folder(), writes the fuzz bytes as BasicData/TileSetData.dat and loads that file
// into a fresh tile-set list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataFuzz::Folder();
    Platform::Files().CreateDirectory("BasicData");
    DataFuzz::PutFile("BasicData/TileSetData.dat", data, size);
    Game_TileSetList list;
    LoadTileSetFile(list);
    return 0;
}
