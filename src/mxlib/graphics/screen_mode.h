#pragma once
// Screen modes and displays: the main screen's size, depth and refresh rate, the restart of
// the graphics part when they change (falling back to 640 x 480), the full-screen display
// mode and fit rectangle, and the choice of display.
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

// What a screen-mode change asks of the parts that keep state across the restart of the
// graphics part. A null entry does nothing.
struct SCREEN_MODE_FRONT_HOOKS {
    // The default font's state (face, size, thickness, character set, edge, italic, type and
    // spacing), kept across the restart; Remember answers 1 when it kept one. Restore hands it
    // back: before the restart for the fonts' next start, and after it for what that start
    // leaves out. The font part fills both when it starts; until then the restart keeps no font.
    int (*DefaultFontRemember)() = nullptr;
    void (*DefaultFontRestore)() = nullptr;
};
SCREEN_MODE_FRONT_HOOKS& ScreenModeFrontHooksGet();

int ScreenModeSet(int width, int height, int colorBits, int refreshRate);
int ScreenModeChange(int width, int height, int colorBits, int forceA, int refreshRate, int forceB);
int Emulation320x240Set(int flag);
int FullScreenResolutionModeSet(int mode);
int FullScreenModeGet();
int FullScreenScalingModeSet(int mode, int second);
int FullScreenScaledGet();
int FullScreenDisplayModeSelect();
int FullScreenFitRectCalc();
int WindowToScreenPos(int x, int y, int* screenX, int* screenY);
int ScreenToWindowPos(int x, int y, int* windowX, int* windowY);
int DisplaySelect(int index);
int DisplayCountGet();
int DisplayModeCountGet(int display);
DISPLAY_MODE* DisplayModeGet(DISPLAY_MODE* out, int modeIndex, int display);

}  // namespace MxLib
