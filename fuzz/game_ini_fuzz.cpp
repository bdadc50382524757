// Game.ini from arbitrary bytes: every value within what its width of characters can hold,
// and the rewritten file reads back to the same settings.
#include <cstdlib>

#include "data_fuzz_support.h"
#include "runtime/shell/game_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DataFuzz::BeginRun();
    const Game_IniValues v = ParseGameIniText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (v.windowModeFlag < -9 || v.windowModeFlag > 99 || v.seAndBgm < 0 || v.seAndBgm > 9 || v.frameSkip < 0 ||
        v.frameSkip > 9 || v.softModeFlag < 0 || v.softModeFlag > 9)
        std::abort();
    // The keys before the proxy in the template survive it whatever the proxy holds.
    if (v.proxy.find_first_of("\r\n") == std::string::npos && v.proxyPort.find_first_of("\r\n") == std::string::npos) {
        const Game_IniValues back = ParseGameIniText(FormatGameIniText(v));
        if (back.windowModeFlag != v.windowModeFlag || back.seAndBgm != v.seAndBgm || back.start != v.start)
            std::abort();
    }
    return 0;
}
