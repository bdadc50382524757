// Map files from arbitrary bytes.
#include "data_fuzz_support.h"
#include "runtime/data/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The whole input becomes the file map.mps, which the loader then reads into an empty map.
    DataFuzz::PutFile("map.mps", data, size);
    Game_MapData map;
    LoadMapFile(map, "map.mps", 0);
    return 0;
}
