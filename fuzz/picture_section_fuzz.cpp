// The picture table's save section from arbitrary bytes, read as any format version and as
// UTF-8 or code-page text, without reloading images: whatever is read must leave a table in
// rising number order that writes back and reads back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/catalogue/language_slots.h"
#include "runtime/data/save_stream.h"
#include "runtime/presentation/picture_table.h"

namespace {

std::vector<uint8_t> WriteSection(const Game_PictureTable& table) {
    SaveStream.BeginWrite(nullptr, true);
    table.Save();
    std::vector<uint8_t> out(size_t(SaveStream.position));
    SaveStream.BeginWrite(out.data(), false);
    table.Save();
    if (size_t(SaveStream.position) != out.size()) __builtin_trap();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // An exact-size copy, so that any read past the end shows under ASan.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const uint8_t mode = data[0];
    DataLanguageSlot = 1 + (mode & 1);
    Game_PictureTable table;
    SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), int16_t(100 + (mode >> 2) % 43), (mode & 2) != 0);
    if (!table.Load(false) || SaveStream.overrun) return 0;
    for (size_t i = 1; i < table.pictures.size(); ++i) {
        if (table.pictures[i - 1].number >= table.pictures[i].number) __builtin_trap();
    }
    std::vector<uint8_t> first = WriteSection(table);
    Game_PictureTable again;
    SaveStream.BeginRead(first.data(), int32_t(first.size()), Game_SaveStream::kWriteVersion, true);
    if (!again.Load(false) || SaveStream.overrun) __builtin_trap();
    if (WriteSection(again) != first) __builtin_trap();
    return 0;
}
