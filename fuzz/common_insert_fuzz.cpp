// ".common" insertion files from arbitrary bytes; the first byte picks the number inserted at.
#include "data_fuzz_support.h"
#include "runtime/data/common_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    DataFuzz::PutFile("x.common", data + 1, size - 1);
    LoadCommonEventInsert("x.common", data[0] % 64, 0);
    LoadedCommonEvents = Game_CommonEventList();
    return 0;
}
