#include "runtime/map/map_image_settings.h"

#include <algorithm>
#include <cstring>

#include "runtime/map/map_text_decimal.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

// alloc-ok-file: a setting text a command gives and its fields, no longer than it; the lists stop at the last chip
// index (100032 entries); a setting has no failure of its own

namespace {

// A decimal as the C library's atoi reads it, kept within int32 instead of overflowing.
int64_t SettingAtoi(const std::string& text) {
    return MapTextDecimal(text);
}

// The text of `rest` up to `separator` (all of it when absent); `rest` becomes what follows.
std::string SettingField(std::string& rest, const char* separator) {
    const size_t at = rest.find(separator);
    std::string field;
    if (at == std::string::npos) {
        field.swap(rest);
        rest.clear();
    } else {
        field = rest.substr(0, at);
        rest.erase(0, at + std::strlen(separator));
    }
    return field;
}

int32_t SettingValue(const Game_SystemState& s, MapImageSettings::Column column, size_t index, int32_t fallback) {
    const std::vector<int32_t>& list = s.mapImageValues[column];
    return index < list.size() ? list[index] : fallback;
}

}  // namespace

namespace MapImageSettings {

int32_t Count(const Game_SystemState& state) {
    return int32_t(std::min<size_t>(state.mapImageNames.size(), size_t(kMaxIndex) + 1));
}

MapImageSetting At(const Game_SystemState& state, int32_t index) {
    MapImageSetting out = ValuesAt(state, index);
    if (index >= 0 && index < Count(state)) out.name = state.mapImageNames[size_t(index)];
    return out;
}

MapImageSetting ValuesAt(const Game_SystemState& state, int32_t index) {
    MapImageSetting out;
    if (index < 0 || index >= Count(state)) return out;
    const size_t i = size_t(index);
    out.offsetX = SettingValue(state, kOffsetX, i, 0);
    out.offsetY = SettingValue(state, kOffsetY, i, 0);
    out.frameCount = std::max(1, SettingValue(state, kFrameCount, i, 1));
    out.frameDuration = std::max(1, SettingValue(state, kFrameDuration, i, 1));
    out.frameSize = SettingValue(state, kFrameSize, i, 0);
    return out;
}

void SetFrameSize(Game_SystemState& state, int32_t index, int32_t frameSize) {
    if (index < 0 || index >= Count(state)) return;
    std::vector<int32_t>& list = state.mapImageValues[kFrameSize];
    if (list.size() <= size_t(index)) list.resize(state.mapImageNames.size(), 0);
    list[size_t(index)] = frameSize;
}

bool Set(Game_SystemState& state, const std::string& text) {
    if (text == "RESET") {
        state.mapImageNames.clear();
        for (std::vector<int32_t>& list : state.mapImageValues) list.clear();
        return true;
    }
    const size_t arrow = text.find("=>");
    if (arrow == std::string::npos) return false;
    const std::string name = text.substr(0, arrow);
    std::string rest = text.substr(arrow + 2);
    const std::string n = SettingField(rest, ",");
    const std::string x = SettingField(rest, ",");
    const std::string y = SettingField(rest, "/");
    const std::string count = SettingField(rest, ",");
    const std::string frames = SettingField(rest, ",");
    const int64_t k = SettingAtoi(n) + 1;
    // Index 1 and below name no chip.
    if (k <= 1) return true;
    // Past the last base tile no cell can reach the entry, and growing the lists that far
    // would only exhaust memory; the tile layers are still rebuilt as for any setting.
    if (k > kMaxIndex) {
        Runtime.tileFlagsStale = 1;
        return true;
    }
    const size_t index = size_t(k);
    if (state.mapImageNames.size() <= index) state.mapImageNames.resize(index + 1);
    for (std::vector<int32_t>& list : state.mapImageValues)
        if (list.size() < state.mapImageNames.size()) list.resize(state.mapImageNames.size(), 0);
    state.mapImageNames[index] = name;
    state.mapImageValues[kOffsetX][index] = int32_t(SettingAtoi(x));
    state.mapImageValues[kOffsetY][index] = int32_t(SettingAtoi(y));
    state.mapImageValues[kFrameCount][index] = int32_t(std::max<int64_t>(1, SettingAtoi(count)));
    state.mapImageValues[kFrameDuration][index] = int32_t(std::max<int64_t>(1, SettingAtoi(frames)));
    Runtime.tileFlagsStale = 1;
    return true;
}

}  // namespace MapImageSettings
