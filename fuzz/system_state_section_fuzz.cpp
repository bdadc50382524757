// The system state's save section from arbitrary bytes, read as any format version and as
// UTF-8 or code-page text: a refused section leaves the object as it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/catalogue/language_slots.h"
#include "runtime/data/save_stream.h"
#include "runtime/presentation/system_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // An exact-size copy, so that any read past the end shows under ASan.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint8_t mode = data[0];
    DataLanguageSlot = 1 + (mode & 1);
    static Game_SystemState state;
    const std::vector<std::string> before = state.fontSlotNames;
    SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), int16_t(90 + (mode >> 2) % 56), (mode & 2) != 0);
    if (!state.Load()) {
        if (state.fontSlotNames != before) __builtin_trap();
        return 0;
    }
    // What was read writes back in both passes without trouble.
    SaveStream.BeginWrite(nullptr, true);
    state.Save();
    std::vector<uint8_t> out(size_t(SaveStream.position));
    SaveStream.BeginWrite(out.data(), false);
    state.Save();
    if (size_t(SaveStream.position) != out.size()) __builtin_trap();
    return 0;
}
