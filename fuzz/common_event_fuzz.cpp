// CommonEvent.dat from arbitrary bytes.
#include "data_fuzz_support.h"
#include "runtime/data/common_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataFuzz::PutFile("CommonEvent.dat", data, size);
    LoadCommonEventFile(nullptr, "CommonEvent.dat");
    // Drops the events this input loaded, so the next input starts from an empty list.
    LoadedCommonEvents = Game_CommonEventList();
    return 0;
}
