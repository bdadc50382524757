#pragma once
// The basic data (Game.dat): byte, word and string settings addressed by index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Game_BasicInfo {
    std::vector<uint8_t> byteSettings;
    std::vector<int16_t> wordSettings;
    std::vector<std::string> stringSettings;
    int32_t utf8 = -1;

    Game_BasicInfo();
    int32_t IsUtf8() const { return utf8; }
};

extern Game_BasicInfo BasicInfo;

// A setting of the basic data by index; 0 or empty past the end.
inline uint8_t BasicByteSetting(size_t index) {
    return index < BasicInfo.byteSettings.size() ? BasicInfo.byteSettings[index] : 0;
}
inline const std::string& BasicStringSetting(size_t index) {
    static const std::string empty;
    return index < BasicInfo.stringSettings.size() ? BasicInfo.stringSettings[index] : empty;
}

// The message language the data asks for: 1 (English) for a data language slot of 2 or
// more, otherwise byte setting 20, or its default 0 (Japanese) when the catalogue has no
// language of that number.
int32_t BasicMessageLanguage(const Game_BasicInfo& info);
// Byte setting 20 alone, whatever the slot: 0 (Japanese) or 1 (English), 0 for a language
// the catalogue has no texts for.
int32_t BasicMessageLanguageByte(const Game_BasicInfo& info);

// 1 on success, 0 on failure; `warn` reports a missing file and a newer editor version.
int LoadGameDat(const char* path, bool warn, const char* reserved);
