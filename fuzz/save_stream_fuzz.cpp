// Save-stream sections from arbitrary bytes: strings and move routes of any data version.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/catalogue/language_slots.h"
#include "runtime/data/event_data.h"
#include "runtime/data/save_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // An exact-size copy, so that any read past the end shows under ASan.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint8_t mode = data[0];
    DataLanguageSlot = mode & 1;
    Game_SaveStream s;
    s.BeginRead(bytes.data(), int32_t(bytes.size()), int16_t(100 + (mode >> 2)), (mode & 2) != 0);
    while (!s.overrun && s.position < s.size) {
        std::string text;
        s.ReadString(text);
        Game_MoveRoute route;
        if (!route.Read(s) && !s.overrun) break;
    }
    return 0;
}
