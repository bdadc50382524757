// Whole save files from arbitrary bytes, read as a peek through the save manager: the
// frame, the title and format version, every section and the judgement of the file. The
// input follows a fixed header (no scrambling, so the fuzzer reaches the sections); its
// first byte picks the format version and the text form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data_fuzz_support.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/save_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    // The game's variable database definitions, read by every load: none.
    static const uint8_t project[4] = {0, 0, 0, 0};
    DataFuzz::BeginRun();
    Platform::Files().CreateDirectory("BasicData");
    DataFuzz::PutFile("BasicData/CDataBase.project", project, sizeof project);
    BasicInfo.stringSettings[0] = "F";
    const int16_t version = int16_t(100 + mode % 43);
    std::vector<uint8_t> file(20, 0);
    file[6] = (mode & 0x80) ? 0 : 0x55;
    const uint8_t head[] = {0x19, 2, 0, 'F', 0, uint8_t(version), uint8_t(version >> 8)};
    file.insert(file.end(), head, head + sizeof head);
    file.insert(file.end(), data + 1, data + size);
    DataFuzz::PutFile("s.sav", file.data(), file.size());
    SaveManager = Game_SaveManager();
    if (SaveManager.LoadSaveFile(0, false, false, "s.sav")) {
        ReadSaveSlotInt(0, 2000000, "s.sav");
        ReadSaveSlotInt(0, 1100000100, "s.sav");
        ReadSaveSlotString(0, 3000000, "s.sav");
        // What was read writes back.
        WriteSaveSlotInt(0, 2000001, 5, "s.sav");
        FlushPendingSaveWrites();
    }
    return 0;
}
