#pragma once
// What the window part asks of the parts started after it (graphics, sound, movie, input).
// Each part fills its entries when it starts; an entry left null answers as that part's
// absence would: no device, nothing playing, window-like screen.
#include <cstdint>

#include "platform/window.h"

namespace MxLib {

inline constexpr int kTouchRecordPointMax = 16;
// The draw-screen ids the window code compares against.
inline constexpr int kScreenBack = -2;
inline constexpr int kScreenFront = -4;

// One touch message: its time and the points still down, in draw-screen coordinates.
struct TOUCH_INPUT_POINT {
    int id = 0;
    int device = 0;
    int x = 0;
    int y = 0;
};
struct TOUCH_INPUT_RECORD {
    int64_t timeUs = 0;
    int pointCount = 0;
    TOUCH_INPUT_POINT points[kTouchRecordPointMax] = {};
};

struct WINDOW_PART_HOOKS {
    // Graphics.
    int (*FullScreenModeGet)() = nullptr;  // null: 0, the desktop-covering window
    // Fills in the desktop of the display the game chose and returns 1; 0 (out untouched)
    // when none is chosen. null: none is.
    int (*ChosenDisplayDesktopGet)(Platform::DesktopInfo* out) = nullptr;
    int (*MainScreenSizeGet)(int* width, int* height) = nullptr;  // null: 640 x 480
    int (*ScreenColorBitsGet)() = nullptr;                        // null: 32
    int (*ScreenModeChange)() = nullptr;                          // restarts graphics for a new window mode; null: 0
    // 1 while a screen-mode change runs, with the draw size from before it; null: 0.
    int (*ScreenModeChangingGet)(int* previousWidth, int* previousHeight) = nullptr;
    int (*FramePresentForWindow)() = nullptr;
    int (*GraphRestoreHandlerIsSet)() = nullptr;                             // null: no handler
    int (*WindowToScreenPos)(int x, int y, int* outX, int* outY) = nullptr;  // -1 fails
    int (*ScreenToWindowPos)(int x, int y, int* outX, int* outY) = nullptr;  // the way back; -1 fails
    int (*DeviceRecoverCheck)() = nullptr;
    // Exclusive full-screen output on (1) or off (0).
    int (*FullScreenOutputSet)(int on) = nullptr;
    int (*Direct3DDeviceExists)() = nullptr;
    int (*DirectDrawObjectExists)() = nullptr;
    int (*GraphicsStartingOrPresenting)() = nullptr;  // the inactive wait is never needed then
    int (*DrawScreenGet)() = nullptr;                 // null: -2, the back screen
    int (*MaskScreenUseGet)() = nullptr;
    void (*MaskScreenUseSet)(int use) = nullptr;
    int (*VSyncWaitGet)() = nullptr;
    void (*VSyncWaitSet)(int wait) = nullptr;
    int (*GdiUseGet)() = nullptr;
    void (*GdiUseSet)(int use) = nullptr;
    // Gives back the Direct3D 9 system-memory textures and surfaces left unused for a while.
    void (*SysMemPoolsTrim)() = nullptr;

    // Sound and movie.
    void (*MoviesPause)() = nullptr;
    void (*MoviesResume)() = nullptr;
    void (*SoundsPause)() = nullptr;
    void (*SoundsResume)() = nullptr;
    void (*SoftSoundPlayersPause)() = nullptr;
    void (*SoftSoundPlayersResume)() = nullptr;
    // The sound module's share of each message-pump pass: streaming and finished sounds.
    void (*SoundPumpWork)() = nullptr;
    // Its later shares of a pass that is not waiting: music, then a change of output device.
    void (*MusicPumpWork)() = nullptr;
    void (*SoundDeviceChangeWork)() = nullptr;
    // The media control's notice of MIDI playback.
    int (*MciNotify)() = nullptr;

    // Input and text input.
    void (*InputDevicesReacquire)() = nullptr;
    void (*ImeRefresh)() = nullptr;
    int (*ImeWanted)() = nullptr;  // null: the IME stays off
    void (*JoypadVibrationApply)() = nullptr;
    void (*JoypadReinit)() = nullptr;
    int (*MousePositionGet)(int* x, int* y) = nullptr;
    void (*MouseInputLogStock)(int button, int x, int y) = nullptr;
    void (*MouseClickLogStock)(int button, int x, int y, int up, int spare) = nullptr;
    void (*TouchInputAdd)(const TOUCH_INPUT_RECORD& record) = nullptr;
};

WINDOW_PART_HOOKS& WindowPartHooksGet();

}  // namespace MxLib
