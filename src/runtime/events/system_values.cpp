#include "runtime/events/system_values.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

#include "mxlib/core/window_state.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/map_panorama.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/key_config.h"

namespace {
// The values whose own home is not built yet are kept here until it is.
constexpr int32_t kSystemValueSlots = 147;
std::array<int32_t, kSystemValueSlots> g_pendingValueTable{};
std::map<int32_t, std::string> g_pendingStringTable;

// A value kept in a field of a system state: where it lives, its width and the range a
// write is clamped into.
struct StateField {
    int32_t* i32 = nullptr;
    int16_t* i16 = nullptr;
    uint8_t* u8 = nullptr;
    int32_t low = INT32_MIN, high = INT32_MAX;
    bool writable = true;

    explicit operator bool() const { return i32 || i16 || u8; }
    int32_t Read() const { return i32 ? *i32 : i16 ? int32_t(*i16) : int32_t(*u8); }
    void Write(int32_t value) const {
        if (!writable) return;
        value = std::clamp(value, low, high);
        if (i32) *i32 = value;
        if (i16) *i16 = int16_t(value);
        if (u8) *u8 = uint8_t(value);
    }
};

StateField Field(int32_t& f, int32_t low = INT32_MIN, int32_t high = INT32_MAX) {
    StateField r;
    r.i32 = &f;
    r.low = low;
    r.high = high;
    return r;
}
StateField Field(int16_t& f) {
    StateField r;
    r.i16 = &f;
    return r;
}
StateField Field(uint8_t& f, int32_t low = INT32_MIN, int32_t high = INT32_MAX) {
    StateField r;
    r.u8 = &f;
    r.low = low;
    r.high = high;
    return r;
}
StateField ReadOnly(int32_t& f) {
    StateField r = Field(f);
    r.writable = false;
    return r;
}

// The values stored in the store's system state. Their readers elsewhere (the message
// window, the input poll, the map) read the same field, so the field is their one home.
StateField StoreField(Game_SystemState& s, int32_t number) {
    switch (number) {
        case 0: return Field(s.faceNumber);
        case 1: return Field(s.messageWindowX);
        case 2: return Field(s.messageWindowY);
        case 3: return Field(s.choiceWindowX);
        case 4: return Field(s.choiceWindowY);
        case 5: return Field(s.keyWaitCursorX);
        case 6: return Field(s.keyWaitCursorOffset);
        case 7: return Field(s.choiceStartRow);
        case 8: return Field(s.defaultFontSize);
        case 9: return Field(s.messageSpeed);
        case 10: return Field(s.messageTextSetting);
        case 11: return Field(s.defaultTextSpeed);
        case 14: return Field(s.choiceSetting);
        case 15: return Field(s.keyRepeatDelay, 1);
        case 16: return Field(s.keyRepeatInterval, 1);
        case 17: return Field(s.choiceDecideSound);
        case 18: return Field(s.choiceCursorSound);
        case 19: return Field(s.choiceCancelSound);
        case 24: return ReadOnly(s.loadCheck);
        case 25: return Field(s.lastSaveSlot);
        case 26: return Field(s.choiceSpacingX);
        case 27: return Field(s.choiceSpacingY);
        case 28: return Field(s.animationCounter);
        case 29: return Field(s.playTimeSeconds);
        case 31: return ReadOnly(s.measuredFps);
        case 32: return ReadOnly(s.titleBarValue);
        case 36: return Field(s.playerShadow);
        case 37: return Field(s.followerDistance);
        case 39: return ReadOnly(s.textEntryResult);
        case 40: return Field(s.textInputBoxX);
        case 41: return Field(s.textInputBoxY);
        case 42: return Field(s.textInputMode, 0, 3);
        case 49: return Field(s.characterOffset);
        case 50: return Field(s.immediateRoute);
        case 59: return Field(s.decideKeyRepeat);
        case 60: return Field(s.cancelKeyRepeat);
        case 61: return Field(s.fogNumber);
        case 62: return Field(s.fogScrollX);
        case 63: return Field(s.fogScrollY);
        case 64: return Field(s.fogBlend);
        case 65: return Field(s.fogOpacity);
        case 66: return Field(s.panoramaNumber);
        case 67: return Field(s.panoramaScrollX);
        case 68: return Field(s.panoramaScrollY);
        case 73: return Field(s.mouseUse);
        case 74: return Field(s.mouseCursorShown, 0, 1);
        case 87:
        case 88:
        case 89:
        case 90:
        case 91:
            if (s.followerShadows.size() < 5) s.followerShadows.resize(5, -1);
            return Field(s.followerShadows[size_t(number - 87)]);
        case 100: return Field(s.bgmVolumePercent, 0);
        case 101: return Field(s.bgsVolumePercent, 0);
        case 102: return Field(s.seVolumePercent, 0);
        case 121: return Field(s.mapDrawMode);
        case 122: return Field(s.smoothZoom, 0, 1);
        case 123: return Field(s.pixelExactPictures, 0, 1);
        case 125: return Field(s.fontThickness, 1, 10);
        case 127: return Field(s.noTilesInSave, 0, 1);
        case 129: return Field(s.diagonalRateX, 0, 10000);
        case 130: return Field(s.diagonalRateY, 0, 10000);
        case 131: return Field(s.centreOffsetX, -99999, 99999);
        case 132: return Field(s.centreOffsetY, -99999, 99999);
        case 134: return Field(s.padHatDirections, 0, 1);
        case 135: return Field(s.padStickDirections, 0, 1);
        case 139: return Field(s.mapDrawOption, 0, 1);
        default: return StateField();
    }
}

// The values kept in the global system state whatever store is asked.
StateField GlobalField(Game_SystemState& s, int32_t number) {
    switch (number) {
        case 21: return Field(s.textShadow);
        case 22: return Field(s.choiceCursorBlend, 0, 3);
        case 23: return Field(s.rubySize, 0);
        case 146: return Field(s.padInputOn, 0, 1);
        default: return StateField();
    }
}

// The numbers that no row lists: they read -1 and ignore writes.
bool UnlistedSystemValue(int32_t number) {
    switch (number) {
        case 34:
        case 38:
        case 58:
        case 86:
        case 92:
        case 93:
        case 94:
        case 99:
        case 103:
        case 106:
        case 107:
        case 109:
        case 124:
        case 126:
        case 128:
        case 133:
        case 136:
        case 140:
        case 142:
        case 144:
        case 145: return true;
        default: return number < 0 || number > 146;
    }
}

// Values 52 to 57: decide, cancel, sub on the keyboard, then on the pad.
bool IsKeyConfigValue(int32_t number) {
    return number >= 52 && number <= 57;
}

// The default place that -1 in the message and choice window positions stands for.
int32_t WindowPositionDefault(int32_t number) {
    switch (number) {
        case 1: return TileSize / 2;
        case 2: return int32_t(double(TileSize) * 9.5);
        case 3: return TileSize * 10;
        default: return 170 / std::max(ScreenScale, 1);
    }
}

// The cursor follows value 74 at once: shown above the client area or while the window
// is inactive, otherwise as the flag says.
void ApplyCursorShown(const Game_SystemState& s) {
    const bool active = MxLib::WindowStateGet().active != 0;
    MxLib::MouseCursorShow(InputState.mouseWindowY < 0 || !active || s.mouseCursorShown ? 1 : 0);
}
}  // namespace

int32_t ReadSystemValue(Game_VariableStore& store, int32_t number) {
    Game_SystemState* state = store.systemState;
    if (!state) return 0;
    if (UnlistedSystemValue(number)) return -1;
    if (const StateField field = StoreField(*state, number)) {
        const int32_t value = field.Read();
        // The windows keep -1 as "the default place" and work it out themselves.
        return number >= 1 && number <= 4 && value == -1 ? WindowPositionDefault(number) : value;
    }
    if (EventHost.systemState)
        if (const StateField field = GlobalField(*EventHost.systemState, number)) return field.Read();
    if (IsKeyConfigValue(number)) {
        const Game_SystemState* global = EventHost.systemState;
        return GetKeyConfig((number - 52) % 3, number < 55, global ? &global->keyConfig : nullptr);
    }
    return g_pendingValueTable[size_t(number)];
}

void ApplySystemVariable(Game_VariableStore& store, int32_t number, int32_t value) {
    if (UnlistedSystemValue(number)) return;
    Game_SystemState* state = store.systemState;
    if (IsKeyConfigValue(number)) {
        SetKeyConfig(value, (number - 52) % 3, number < 55, state ? &state->keyConfig : nullptr);
        return;
    }
    if (EventHost.systemState)
        if (const StateField field = GlobalField(*EventHost.systemState, number)) {
            field.Write(value);
            return;
        }
    if (!state) return;
    if (const StateField field = StoreField(*state, number)) {
        // Choice margins exist from version 2.30 on; older games keep their spacing.
        if ((number == 26 || number == 27) && EventHost.CompatibilityVersion() < 230) return;
        if (number == 74) value = value != 0 ? 1 : 0;
        field.Write(value);
        if (number == 74) ApplyCursorShown(*state);
        // A new fog or panorama number is taken into use at once while the map view exists.
        if (number == 61 && Runtime.fogLink) static_cast<MapView_Fog*>(Runtime.fogLink)->ApplySettings();
        if (number == 66 && Runtime.panoramaLink) static_cast<MapView_Panorama*>(Runtime.panoramaLink)->ApplySettings();
        return;
    }
    g_pendingValueTable[size_t(number)] = value;
}

std::string ReadSystemString(int32_t number) {
    if (number >= 1 && number <= 6) return GetKeyConfigName((number - 1) % 3, number <= 3);
    const auto it = g_pendingStringTable.find(number);
    return it == g_pendingStringTable.end() ? std::string() : it->second;
}

void WriteSystemString(int32_t number, const std::string& text) {
    if (number < 10 || number > 67) return;
    g_pendingStringTable[number] = text;
}

void ResetSystemValues() {
    g_pendingValueTable.fill(0);
    g_pendingStringTable.clear();
}
