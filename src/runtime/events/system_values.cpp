#include "runtime/events/system_values.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <type_traits>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/input/input_system.h"
#include "mxlib/sound/sound.h"
#include "platform/services.h"
#include "platform/window_commands.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_panorama.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/clipboard_text.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_downloader.h"
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/key_config.h"
#include "runtime/shell/loading_screen.h"
#include "runtime/shell/midi_dll.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/test_play_hotkeys.h"
#include "runtime/shell/text_utilities.h"

namespace {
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

// A field of 32, 16 or 8 bits; a write is clamped to [low, high], then cut to the width.
template <typename T>
StateField Field(T& f, int32_t low = INT32_MIN, int32_t high = INT32_MAX) {
    StateField r;
    if constexpr (std::is_same_v<T, int32_t>)
        r.i32 = &f;
    else if constexpr (std::is_same_v<T, int16_t>)
        r.i16 = &f;
    else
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
        case 33: return Field(s.drawQualityMode);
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
            if (s.followerShadows.size() < 5) s.followerShadows.resize(5, -1);  // alloc-ok: five followers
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

// What a write of -1 to the message and choice window positions stores: the default place
// as a position of its own, so a read gives it back. (The windows' initial -1 is placed by
// the windows themselves and reads as -1.)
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

Game_Runtime& LiveRun() {
    return EventHost.run ? *EventHost.run : Runtime;
}

// A screen of the game (before its scale) as value 84 names it: 0 320x240, 1 640x480,
// 2 800x600, -1 any other.
int32_t ScreenSizeKind() {
    const int32_t scale = std::max(ScreenScale, 1);
    const int32_t w = ScreenWidth / scale, h = ScreenHeight / scale;
    if (w == 320 && h == 240) return 0;
    if (w == 640 && h == 480) return 1;
    if (w == 800 && h == 600) return 2;
    return -1;
}

// Values 104 and 105: the map view's scroll in pixels. The origin is held in quarter
// pixels; a reading is brought into the map's span, a write into the range the view may
// show (wider on a looping map).
int32_t ReadScroll(const Game_MapState& map, bool vertical) {
    const int64_t t = TileSize;
    const int64_t span = int64_t(vertical ? map.MapHeight() : map.MapWidth()) * t;
    const int64_t p = (vertical ? map.displayY : map.displayX) / 4;
    int64_t r = span != 0 ? p % span : p;
    const double bound =
        vertical ? (double(map.MapHeight()) - 7.5) * double(t) : double(map.MapWidth() - 10) * double(t);
    if (span > 0)
        while (double(r) > bound) r -= span;
    return int32_t(r);
}

void WriteScroll(Game_MapState& map, bool vertical, int32_t value) {
    const int64_t t = TileSize;
    int64_t v = value;
    if (!vertical) {
        const int64_t w = map.MapWidth();
        if (map.loopX) {
            v = std::max<int64_t>(v, 1 - 10 * t);
            if (v >= (w - 10) * t) v = (w - 10) * t;
        } else {
            v = std::clamp<int64_t>(v, 0, std::max<int64_t>((w - 20) * t, 0));
        }
        map.displayX = int32_t(std::clamp<int64_t>(v * 4, INT32_MIN, INT32_MAX));
        return;
    }
    const int64_t h = map.MapHeight();
    if (map.loopY) {
        v = std::max<int64_t>(v, -int64_t(double(t) * 7.5) - 1);
        const int64_t bound = int64_t((double(h) - 7.5) * double(t) + 1);
        if (v >= bound) v = bound;
    } else {
        v = std::clamp<int64_t>(v, 0, std::max<int64_t>((h - 15) * t + 1, 0));
    }
    map.displayY = int32_t(std::clamp<int64_t>(v * 4, INT32_MIN, INT32_MAX));
}

// Values 77 to 82: the wall clock moved by the offset of 83, in universal time when 75 is 1.
int32_t ClockValue(const Game_Runtime& run, int32_t number) {
    Platform::ClockService& clock = Platform::Clock();
    const Platform::CalendarTime t =
        clock.Calendar(clock.WallClockSeconds() + run.systemValues[1], run.systemValues[0] == 1);
    switch (number) {
        case 77: return t.year;
        case 78: return t.month;
        case 79: return t.day;
        case 80: return t.hour;
        case 81: return t.minute;
        default: return t.second;
    }
}

// Values 95 and 97: the playing music's (or ambient sound's) volume, taken with its volume
// correction (100, 101). A fade over three updates starts unless one already runs; either
// way the fade then runs from the volume set before this write.
void SetPlayingVolume(Game_Runtime& run, bool bgm, int32_t value) {
    Game_SoundManager& sound = SoundManager;
    int32_t& fadeLeft = bgm ? sound.bgmFadeLeft : sound.bgsFadeLeft;
    int32_t& volume = bgm ? sound.bgmVolume : sound.bgsVolume;
    if (fadeLeft < 0) {
        fadeLeft = 3;
        (bgm ? sound.bgmFadeLength : sound.bgsFadeLength) = 3;
    }
    (bgm ? sound.bgmFadeFromVolume : sound.bgsFadeFromVolume) = volume;
    (bgm ? CurrentSoundState().bgmVolume : CurrentSoundState().bgsVolume) = value;
    (bgm ? run.musicEntryVolume : run.soundEntryVolume) = value;
    const Game_SystemState* global = EventHost.systemState;
    const int32_t correction = global ? (bgm ? global->bgmVolumePercent : global->bgsVolumePercent) : 100;
    // The game's 32-bit product: past 2^31 it wraps as every value a game computes does.
    volume = EventMul(value, correction) / 100;
}

// Values 96 and 98: the playing sound's tempo in percent; MIDI music takes it as its
// master tempo, any other sound as a frequency relative to its own.
void SetPlayingTempo(bool bgm, int32_t value) {
    Game_SoundManager& sound = SoundManager;
    (bgm ? sound.bgmTempo : sound.bgsTempo) = value;
    if (bgm && sound.midiPlaying) {
        MidiDll::Instance().SetMasterTempo(float(value) * 0.01f);
        return;
    }
    const int32_t handle = bgm ? sound.bgmHandle : sound.bgsHandle;
    const auto base = sound.baseFrequency.find(handle);
    if (handle == 0 || base == sound.baseFrequency.end()) return;
    MxLib::SoundFrequencySet(int32_t(std::clamp<int64_t>(int64_t(base->second) * value / 100, 0, INT32_MAX)), handle);
}

// Values 100 and 101 in the game's own store: the playing volume follows the new correction
// at once (a one-update fade unless one runs).
void ApplyVolumeCorrection(Game_Runtime& run, bool bgm, int32_t value) {
    Game_SoundManager& sound = SoundManager;
    int32_t& fadeLeft = bgm ? sound.bgmFadeLeft : sound.bgsFadeLeft;
    if (fadeLeft < 0) {
        (bgm ? sound.bgmFadeLength : sound.bgsFadeLength) = 1;
        fadeLeft = 0;
    }
    const int32_t playing = bgm ? run.musicEntryVolume : run.soundEntryVolume;
    (bgm ? sound.bgmVolume : sound.bgsVolume) = EventMul(playing, value) / 100;  // 32 bits, as above
}

// Restores the window from its maximised state, as the system's restore command does.
void RestoreWindow() {
    Platform::WindowRestore(MxLib::MainWindowGet());
    WindowMaximized = 0;
}

// The window scale is applied twice, first a little off, so that the layer applies it even
// when it equals the scale set before.
void ApplyWindowScale(double scale) {
    MxLib::WindowStyleModeSet(7);
    MxLib::WindowScaleSet(scale + 0.01, scale + 0.01);
    MxLib::WindowStyleModeSet(7);
    MxLib::WindowScaleSet(scale, scale);
}

// Value 137: the window's magnification in percent, at least 25 and at most what a
// maximised window's client area holds, as the system gives that size (less the caption);
// where it does not say, the desktop's work area stands in.
void SetWindowMagnification(int32_t value) {
    int64_t target = std::max(value, 25);
    int32_t fullWidth = 0, fullHeight = 0;
    const auto& maximizedClientSize = TestPlayWindowHostInstalled().maximizedClientSize;
    if (maximizedClientSize && maximizedClientSize(fullWidth, fullHeight) && fullWidth > 0 && fullHeight > 0) {
        target = std::min({target, int64_t(fullWidth) * 100 / std::max(ScreenWidth, 1),
                           int64_t(fullHeight) * 100 / std::max(ScreenHeight, 1)});
    } else if (auto* window = Platform::Installed().window) {
        const Platform::DesktopInfo desktop = window->Desktop();
        const int64_t fitX = int64_t(desktop.workRight - desktop.workLeft) * 100 / std::max(ScreenWidth, 1);
        const int64_t fitY = int64_t(desktop.workBottom - desktop.workTop) * 100 / std::max(ScreenHeight, 1);
        if (fitX > 0 && fitY > 0) target = std::min({target, fitX, fitY});
    }
    RestoreWindow();
    ApplyWindowScale(double(target) / 100.0);
}

// Value 138: 0 a window, 1 a maximised window without frame, 2 full screen.
void SetScreenMode(const Game_SystemState& state, int32_t mode) {
    if (mode < 0 || mode > 2) return;
    const int32_t before = WindowModeFlag;
    double scale = 1.0;
    if (mode == 0) {
        double y = 1.0;
        MxLib::WindowScaleGet(&scale, &y);
        if (scale <= 0.01 || before == 0 || WindowMaximized == 1) scale = 1.0;
    }
    WindowModeFlag = mode == 2 ? 0 : 1;
    MxLib::ChangeWindowMode(mode == 2 ? 0 : 1);
    MxLib::DrawScreenSet(MxLib::kScreenBack);
    if (mode == 0) RestoreWindow();
    if (mode == 1) {
        MxLib::WindowStyleModeSet(2);
        // The system's maximise command, as the caption button gives it: a window manager need
        // not be there to honour a show request.
        Platform::WindowMaximize(MxLib::MainWindowGet());
        WindowMaximized = 1;
    }
    if (mode == 2) ReloadGraphicsAfterModeSwitch();
    ApplyCursorShown(state);
    if (mode == 2) return;
    if (before <= 0) ReloadGraphicsAfterModeSwitch();
    if (mode == 1) return;
    ApplyWindowScale(scale);
    int left = 0, top = 0;
    MxLib::WindowPositionGet(&left, &top);
    if (top < 0) MxLib::WindowPositionSet(left, 0);
}

// The values read from the running player's objects, whatever store is asked. False for a
// number that is not one of them.
bool ReadLiveValue(const Game_SystemState& state, int32_t number, int32_t& out) {
    Game_Runtime& run = LiveRun();
    const int32_t scale = std::max(ScreenScale, 1);
    switch (number) {
        case 12: out = run.messageSystemValue; return true;
        case 13: out = EventHost.systemState && EventHost.systemState->mainRunner.IsRunning() ? 1 : 0; return true;
        case 20: out = run.chosenIndex; return true;
        case 30:
            // The milliseconds since the running play-time second began, read from the clock
            // now, also when a save's snapshot is asked; the field a write sets is not read.
            out = std::min(MxLib::ClockMs() - run.playTimeBaseMs, 1999);
            return true;
        case 35: out = EventHost.player && EventHost.player->UpdateMovingFlag() ? 1 : 0; return true;
        case 43:
        case 44:
        case 45:
        case 46:
        case 47:
        case 48: out = Downloader.progress[size_t(number - 43)]; return true;
        case 51: out = run.downloadStatus; return true;
        case 69: out = run.mouseConfinementSetting; return true;
        case 70: out = run.mouseConfinementSwitch; return true;
        case 71: out = InputState.mouseX; return true;
        case 72: out = InputState.mouseY; return true;
        case 75: out = run.systemValues[0]; return true;
        case 83: out = run.systemValues[1]; return true;
        case 76: {
            Platform::ClockService& clock = Platform::Clock();
            out = clock.Calendar(clock.WallClockSeconds(), false).daylightSaving ? 1 : 0;
            return true;
        }
        case 77:
        case 78:
        case 79:
        case 80:
        case 81:
        case 82: out = ClockValue(run, number); return true;
        case 84: out = ScreenSizeKind(); return true;
        case 85: out = MxLib::GraphicsApiType == 0 ? 1 : 0; return true;
        case 95: out = CurrentSoundState().bgmVolume; return true;
        case 96: out = SoundManager.bgmTempo; return true;
        case 97: out = CurrentSoundState().bgsVolume; return true;
        case 98: out = SoundManager.bgsTempo; return true;
        case 104:
        case 105: out = EventHost.mapState ? ReadScroll(*EventHost.mapState, number == 105) : 0; return true;
        case 108: out = run.executedLines; return true;
        case 110: out = GameRandom(int32_t(GameRandomMode::Read)); return true;
        case 111: out = MxLib::WindowStateGet().active != 0 ? 1 : 0; return true;
        case 112: out = TestPlayFlag != 0 ? 1 : 0; return true;
        case 113:
        case 114: out = 0; return true;
        case 115: out = RuntimeVersion; return true;
        case 116: out = ScreenWidth / scale; return true;
        case 117: out = ScreenHeight / scale; return true;
        case 118: {
            // The basic data's setting as stored, one signed byte, not the size in use.
            const std::vector<uint8_t>& bytes = EventHost.Basic().byteSettings;
            out = bytes.empty() ? 0 : int32_t(int8_t(bytes[0]));
            return true;
        }
        case 119: out = ScreenScale; return true;
        case 120: out = TitleReturnReason; return true;
        case 137: {
            double x = 1.0, y = 1.0;
            MxLib::WindowScaleGet(&x, &y);
            out = int32_t((x + 0.001) * 100.0);
            return true;
        }
        case 138: out = WindowModeFlag != 1 ? 2 : WindowMaximized == 1 ? 1 : 0; return true;
        case 141: out = MessageLanguageIndex; return true;
        default: return false;
    }
}

// The writes to live values; true when the number is one of them (ignored or not).
bool ApplyLiveValue(Game_SystemState& state, int32_t number, int32_t value) {
    Game_Runtime& run = LiveRun();
    switch (number) {
        case 12:
        case 13:
        case 20:
        case 35:
        case 43:
        case 44:
        case 45:
        case 46:
        case 47:
        case 51:
        case 76:
        case 77:
        case 78:
        case 79:
        case 80:
        case 81:
        case 82:
        case 84:
        case 85:
        case 108:
        case 111:
        case 112:
        case 113:
        case 114:
        case 115:
        case 116:
        case 117:
        case 118:
        case 119: return true;
        case 30: state.playTimeMs = value; return true;
        case 48:
            if (value == -1) Downloader.Abort();
            return true;
        case 69:
            run.mouseConfinementSetting = value;
            run.ConfineMouse(-1);
            run.titleInfoCountdown = -10;
            return true;
        case 70:
            run.ConfineMouse(value);
            run.titleInfoCountdown = -10;
            return true;
        case 71:
        case 72: {
            const int32_t scale = std::max(ScreenScale, 1);
            const int32_t x = number == 71 ? value : InputState.mouseX;
            const int32_t y = number == 72 ? value : InputState.mouseY;
            MxLib::MousePositionSet(int32_t(int64_t(x) * scale), int32_t(int64_t(y) * scale));
            if (number == 71) InputState.mouseX = InputState.mouseLastX = value;
            if (number == 72) InputState.mouseY = InputState.mouseLastY = value;
            return true;
        }
        case 75: run.systemValues[0] = value; return true;
        case 83: run.systemValues[1] = value; return true;
        case 95:
        case 97: SetPlayingVolume(run, number == 95, value); return true;
        case 96:
        case 98: SetPlayingTempo(number == 96, value); return true;
        case 110: GameRandom(int32_t(GameRandomMode::Set), uint32_t(value)); return true;
        case 120: TitleReturnReason = std::clamp(value, 0, 2); return true;
        case 137: SetWindowMagnification(value); return true;
        case 138: SetScreenMode(EventHost.systemState ? *EventHost.systemState : state, value); return true;
        case 141: {
            // -1 takes the game data's own language byte again (not the English that a
            // data language slot of 2 or more chose at load); 0 and 1 choose Japanese and English.
            Game_SystemState* global = EventHost.systemState;
            const int32_t language = value == -1 ? -1 : std::clamp(value, 0, 1);
            if (global) global->messageLanguage = language;
            MessageLanguageIndex = language == -1 ? BasicMessageLanguageByte(EventHost.Basic()) : language;
            return true;
        }
        default: return false;
    }
}
}  // namespace

int32_t ReadSystemValue(Game_VariableStore& store, int32_t number) {
    Game_SystemState* state = store.systemState;
    if (!state) return 0;
    if (UnlistedSystemValue(number)) return -1;
    if (const StateField field = StoreField(*state, number)) {
        return field.Read();
    }
    if (EventHost.systemState)
        if (const StateField field = GlobalField(*EventHost.systemState, number)) return field.Read();
    if (IsKeyConfigValue(number)) {
        const Game_SystemState* global = EventHost.systemState;
        return GetKeyConfig((number - 52) % 3, number < 55, global ? &global->keyConfig : nullptr);
    }
    if (int32_t live = 0; ReadLiveValue(*state, number, live)) return live;
    return -1;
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
    if (number == 104 || number == 105) {
        // Only the game's own store scrolls the view; a save snapshot's leaves it.
        if (&store == EventHost.store && EventHost.mapState) WriteScroll(*EventHost.mapState, number == 105, value);
        return;
    }
    if (ApplyLiveValue(*state, number, value)) return;
    if (const StateField field = StoreField(*state, number)) {
        const int32_t before = field.Read();
        // Choice margins exist from version 2.30 on; older games keep their spacing.
        if ((number == 26 || number == 27) && EventHost.CompatibilityVersion() < 230) return;
        if (number == 74) value = value != 0 ? 1 : 0;
        if (number >= 1 && number <= 4 && value == -1) value = WindowPositionDefault(number);
        if ((number == 100 || number == 101) && &store == EventHost.store)
            ApplyVolumeCorrection(LiveRun(), number == 100, value);  // as written; only the field is held at 0
        field.Write(value);
        // The cursor follows the running game's flag: a snapshot's write leaves it.
        if (number == 74) ApplyCursorShown(EventHost.systemState ? *EventHost.systemState : *state);
        if (number == 33) SetDrawQuality(value);
        // A new weight asks the fonts again, unless the very value stored was written.
        if (number == 125 && value != before) FontManager.ClearFontCache();
        // A new fog or panorama number is taken into use at once while the map view exists.
        if (number == 61 && Runtime.fogLink) static_cast<MapView_Fog*>(Runtime.fogLink)->ApplySettings();
        if (number == 66 && Runtime.panoramaLink) static_cast<MapView_Panorama*>(Runtime.panoramaLink)->ApplySettings();
    }
}

namespace {
// The texts kept in the global system state, the run state or the shell, by number; null
// for a number that is not one of them.
std::string* SystemStringField(int32_t number) {
    Game_SystemState* global = EventHost.systemState;
    Game_Runtime& run = LiveRun();
    switch (number) {
        case 20: return &ProxyHost;
        case 21: return &ProxyPort;
        case 25: return &run.messageText;
        case 26: return global ? &global->messagePrefix : nullptr;
        case 27: return global ? &global->messageSuffix : nullptr;
        case 30: return global ? &global->customPanorama : nullptr;
        case 31: return global ? &global->customFog : nullptr;
        case 51: return &SystemStringSlots[0];
        default:
            if (number >= 40 && number <= 49) return &run.texts[size_t(number - 40)];
            return nullptr;
    }
}
}  // namespace

namespace {
// The player (10) or follower 1 to 5 (11 to 15) whose graphic a string names; null when
// there is none.
Game_Character* GraphicStringCharacter(int32_t number) {
    Game_Player* player = EventHost.player;
    if (!player || number < 10 || number > 15) return nullptr;
    if (number == 10) return player;
    const size_t follower = size_t(number - 11);
    return follower < player->followers.size() ? &player->followers[follower] : nullptr;
}

// Strings 62 to 65 and 67: the font name of a slot, or "<<NotFound>>" when the system has
// no such font. The slots live in the game's own system state.
const std::string& FontSlotString(int32_t slot) {
    static const std::string kNotFound = "<<NotFound>>";  // alloc-ok: a constant, made once
    static const std::string kNone;
    const Game_SystemState& s = SystemState;
    if (size_t(slot) < s.fontSlotState.size() && s.fontSlotState[size_t(slot)] == -1) return kNotFound;
    return size_t(slot) < s.fontSlotNames.size() ? s.fontSlotNames[size_t(slot)] : kNone;
}

// Strings 70 and 71: the first pad's instance name and its type; empty without a pad.
std::string FirstPadName() {
    if (MxLib::JoypadCountGet() <= 0) return std::string();
    char16_t instance[MxLib::kJoypadNameUnits + 1] = {};
    if (MxLib::JoypadNameGetW(1, instance, nullptr) != 0) return std::string();
    return WideToUtf8(instance);
}

std::string FirstPadType() {
    static const char* const kNames[] = {"UNKNOWN",         "XBOX_360",       "XBOX_ONE",         "PS_DUAL_SHOCK_3",
                                         "PS_DUAL_SHOCK_4", "PS_DUAL_SENSE",  "SWITCH_JOY_CON_L", "SWITCH_JOY_CON_R",
                                         "SWITCH_PRO_CON",  "SWITCH_HORI_PAD"};
    if (MxLib::JoypadCountGet() <= 0) return std::string();
    const int type = MxLib::JoypadTypeGet(1);
    return type >= 0 && type < int(std::size(kNames)) ? kNames[type] : "?????";
}

// A system string the game, the player or the shell holds as text, or null for one made at
// each read (key names, the call chain, the clipboard, the pad). A number that holds nothing
// reads the empty text.
const std::string* HeldSystemString(int32_t number) {
    static const std::string kNone;
    if (number >= 1 && number <= 6) return nullptr;
    if (number >= 10 && number <= 15) {
        const Game_Character* who = GraphicStringCharacter(number);
        return who ? &who->graphicName : &kNone;
    }
    switch (number) {
        case 33: return &CurrentSoundState().bgmFileName;
        case 34: return &CurrentSoundState().bgsFileName;
        case 52: return &DataFolder;
        case 54: return &LastErrorText;
        case 55:
        case 57:
        case 70:
        case 71: return nullptr;
        case 60: return EventHost.systemState ? &EventHost.systemState->windowTitle : &kNone;
        case 62:
        case 63:
        case 64:
        case 65: return &FontSlotString(number - 62);
        case 67: return &FontSlotString(4);
        default: break;
    }
    const std::string* field = SystemStringField(number);
    return field ? field : &kNone;
}

std::string MadeSystemString(int32_t number) {
    if (number >= 1 && number <= 6) return GetKeyConfigName((number - 1) % 3, number <= 3);
    switch (number) {
        case 55: return FormatCallChain(LiveRun().runnerBeingExecuted.Get(), false);
        case 57: return ClipboardGate.Read(MessageClipboardSettings.clipBoardUse, TestPlayFlag != 0);
        case 70: return FirstPadName();
        case 71: return FirstPadType();
        default: return std::string();
    }
}
}  // namespace

std::string ReadSystemString(int32_t number) {
    if (const std::string* held = HeldSystemString(number)) return *held;
    return MadeSystemString(number);
}

std::string ReadSystemStringHead(int32_t number, size_t bytes) {
    // alloc-ok: at most the bytes asked, read in place
    if (const std::string* held = HeldSystemString(number)) return held->substr(0, bytes);
    // A text made for the read, as the system gives it; memory it cannot have fails the
    // caller's step (a line, or the frame's net).
    std::string made = MadeSystemString(number);  // alloc-ok: made for the read, not a copy
    if (made.size() > bytes) made.resize(bytes);  // alloc-ok: a cut, never a growth
    return made;
}

void WriteSystemString(int32_t number, const std::string& text) {
    if (number < 10 || number > 67) return;
    if (number <= 15) {
        // An escaped backslash, then a doubled slash, is one "/" in a file name.
        if (Game_Character* who = GraphicStringCharacter(number))
            who->SetGraphicName(ReplaceAll(ReplaceAll(text, "\x01\x02\x01", "/"), "//", "/"));
        return;
    }
    switch (number) {
        case 57: ClipboardGate.Write(text, MessageClipboardSettings.clipBoardUse); return;
        case 60:
            if (EventHost.systemState) EventHost.systemState->windowTitle = ExpandTitleOverride(text);
            LiveRun().titleInfoCountdown = -10;
            return;
        case 62:
        case 63:
        case 64:
        case 65: SetFontSlotName(number - 62, text); return;
        case 67: SetFontSlotName(4, text); return;
        // The message and choice texts are the player's own: read only.
        case 25: return;
        default: break;
    }
    if (number >= 40 && number <= 49) return;
    if (std::string* field = SystemStringField(number)) {
        *field = text;
        // A new panorama or fog image is taken by the map view's next update.
        if (number == 30) LiveRun().panoramaChanged = 1;
        if (number == 31) LiveRun().fogChanged = 1;
    }
}

void ResetSystemValues() {
    ClipboardGate = Game_ClipboardGate();
}
