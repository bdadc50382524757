// Downloaded zip archives from arbitrary bytes, unpacked into a folder of their own:
// whatever the entries are named, nothing is written beside that folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "data_fuzz_support.h"
#include "runtime/shell/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataFuzz::BeginRun();
    const std::string out = DataFuzz::Folder() + "/out/";
    // A bound well above any archive here, so that a bomb ends quickly.
    ExtractZipArchiveFromMemory(data, size, out, 1 << 20);
    for (const auto& entry : std::filesystem::directory_iterator(DataFuzz::Folder())) {
        const std::string name = entry.path().filename().string();
        if (name != "out" && name != "Game_ErrorLog.txt") std::abort();
    }
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    return 0;
}
