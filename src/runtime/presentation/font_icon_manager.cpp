#include "runtime/presentation/font_icon_manager.h"

#include <algorithm>

#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "runtime/data/basic_info.h"
#include "runtime/shell/error_box.h"

Game_FontManager FontManager;

namespace {

int32_t FontBasicByte(size_t index, int32_t fallback) {
    return index < BasicInfo.byteSettings.size() ? int32_t(BasicInfo.byteSettings[index]) : fallback;
}

int32_t FontBasicSignedByte(size_t index, int32_t fallback) {
    return index < BasicInfo.byteSettings.size() ? int32_t(int8_t(BasicInfo.byteSettings[index])) : fallback;
}

}  // namespace

int32_t BasicDataVersion() {
    return BasicInfo.wordSettings.size() > 15 ? BasicInfo.wordSettings[15] : 10000;
}
int32_t BasicFontLanguage() {
    return FontBasicSignedByte(17, 1);
}
int32_t BasicAntiAliasSetting() {
    return FontBasicByte(14, 0);
}
int32_t BasicLetterSpacing() {
    return FontBasicSignedByte(10, 0);
}
int32_t BasicMessageLineSpacing() {
    return FontBasicSignedByte(11, 6);
}
int32_t BasicChoiceLineSpacing() {
    return FontBasicSignedByte(12, 6);
}
std::string BasicFontName(int slot) {
    const size_t index = size_t(3 + slot);
    return slot >= 0 && slot < 4 && index < BasicInfo.stringSettings.size() ? BasicInfo.stringSettings[index]
                                                                             : std::string();
}

Game_FontManager::Game_FontManager()
    : handleLists(kHandleListCount),
      slotNames(4),
      iconWidths(size_t(kIconLimit), 0),
      iconHeights(size_t(kIconLimit), 0) {}

int Game_FontManager::ListIndex(int slot, int edgeSize, int antiAlias) const {
    const int selector = antiAlias == 0 ? 0 : antiAlias == 1 ? 1 : defaultAntiAlias;
    return 20 * std::clamp(slot, 0, 4) + 2 * std::clamp(edgeSize, 0, 9) + (selector != 0 ? 1 : 0);
}

int32_t Game_FontManager::FontHandle(int slot, int size, int edgeSize, int antiAlias) const {
    const auto& list = handleLists[size_t(ListIndex(slot, edgeSize, antiAlias))];
    return size >= 0 && size_t(size) < list.size() ? list[size_t(size)] : 0;
}

void Game_FontManager::ClearFontCache() {
    MxLib::FontHandlesReset();
    creationCount = 0;
    for (auto& list : handleLists) list.assign(200, 0);
}

void Game_FontManager::GetFontHandle(int, int, int, int, int) {}

void Game_FontManager::SetupDefaultFonts() {}

bool SetFontSlotName(int, const std::string&) {
    return true;
}

void LoadIconTable() {}
