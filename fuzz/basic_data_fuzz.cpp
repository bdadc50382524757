// Game.dat from arbitrary bytes.
#include "data_fuzz_support.h"
#include "runtime/data/basic_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataFuzz::PutFile("Game.dat", data, size);
    // Starts each input from fresh settings, not from what the last input loaded.
    BasicInfo = Game_BasicInfo();
    LoadGameDat("Game.dat", true, nullptr);
    return 0;
}
