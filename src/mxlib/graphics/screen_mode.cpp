/*
 * Sets, changes and reads the main screen's mode, and maps positions between the window and the
 * full-screen display, all through the shared GRAPHICS_STATE. ScreenModeSet asks ScreenModeChange
 * for a mode and judges the outcome from the state left behind, because a change may settle on a
 * fall-back mode instead. FullScreenDisplayModeSelect settles fullScreenMode and the chosen
 * display mode. FullScreenFitRectCalc reads them to place the screen on the display, and outside
 * mode 2 both position mappers recompute that rectangle on each call. DisplaySelect's choice is
 * read back when the full-screen display is looked up.
 */
#include "mxlib/graphics/screen_mode.h"

#include <cstdint>

#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// Filled by the font part through ScreenModeFrontHooksGet; each use checks its entry for null
// first.
SCREEN_MODE_FRONT_HOOKS g_screenModeHooks;

// True in window mode, or when fullScreenMode is 0.
bool ScreenIsWindowLike() {
    return WindowStateGet().windowMode == 1 || GraphicsStateGet().fullScreenMode == 0;
}

void ScreenDepthRecord(int colorBits, int refreshRate) {
    GRAPHICS_STATE& s = GraphicsStateGet();
    s.colorBits = colorBits;
    s.refreshRate = refreshRate;
    // The memory-image default colour type follows the depth: 1 for 32 bits, 0 for any other.
    MemImgDefaultColorTypeSet(colorBits == 32 ? 1 : 0);
}

// The display a full-screen choice looks at: the chosen one, else the one the window is on,
// so the picture goes full screen where the player sees it.
const DISPLAY_INFO* ScreenDisplayForFullScreen() {
    // The display list is built here only on first need, whereas DisplaySelect and the count
    // queries call DisplayInfoSetup every time.
    if (!DisplayListBuilt()) DisplayInfoSetup();
    const GRAPHICS_STATE& s = GraphicsStateGet();
    if (s.displayChosen) {
        if (const DISPLAY_INFO* chosen = DisplayInfoGet(s.displayIndex)) return chosen;
    }
    // Without a valid choice, the first display whose rectangle holds the desktop's left-top point
    // wins, with right and bottom edges excluded; if none holds it, the display in use.
    const Platform::DesktopInfo desktop = Platform::Window().Desktop();
    for (int i = 0; i < DisplayListCount(); ++i) {
        const DISPLAY_INFO* d = DisplayInfoGet(i);
        if (d->left <= desktop.left && desktop.left < d->right && d->top <= desktop.top && desktop.top < d->bottom)
            return d;
    }
    return DisplayInUseGet();
}

// The display's current mode; without a list, the screen's own figures.
bool ScreenDisplayCurrent(const DISPLAY_INFO* d, DISPLAY_MODE& out) {
    if (d) {
        out = {d->width, d->height, d->colorBits, d->refreshRate};
        return true;
    }
    // With no display, the platform's screen metrics are used; if those fail too, the mode is
    // kDisplayModeNone and the answer is false, which the callers here do not check.
    Platform::DisplayModeDesc metrics;
    if (!Platform::Displays().ScreenMetrics(metrics)) {
        out = kDisplayModeNone;
        return false;
    }
    out = {metrics.width, metrics.height, metrics.bits, metrics.refreshRate};
    return true;
}

void ScreenChosenModeSet(const DISPLAY_MODE& mode) {
    GRAPHICS_STATE& s = GraphicsStateGet();
    s.chosenModeWidth = mode.width;
    s.chosenModeHeight = mode.height;
    s.chosenModeBits = mode.colorBits;
    s.chosenModeRate = mode.refreshRate;
}

// A null display or an out-of-range index gives kDisplayModeNone rather than failing.
DISPLAY_MODE ScreenModeAt(const DISPLAY_INFO* d, int index) {
    if (!d || index < 0 || index >= int(d->modes.size())) return kDisplayModeNone;
    return d->modes[size_t(index)];
}

void ScreenSelectLargest(const DISPLAY_INFO* d) {
    const GRAPHICS_STATE& s = GraphicsStateGet();
    // areaA tracks the largest of all modes, areaB the largest of the screen's colorBits, and
    // areaC the largest that also matches refreshRate (a rate of 0 matches any). Strict
    // comparisons keep the first mode of each largest area.
    int64_t areaA = 0, areaB = 0, areaC = 0;
    int indexA = -1, indexB = -1, indexC = -1;
    const int count = d ? int(d->modes.size()) : 0;
    for (int i = 0; i < count; ++i) {
        const DISPLAY_MODE& m = d->modes[size_t(i)];
        const int64_t area = int64_t(m.width) * m.height;
        if (area > areaA) areaA = area, indexA = i;
        if (m.colorBits != s.colorBits) continue;
        if (area > areaB) areaB = area, indexB = i;
        if (s.refreshRate != 0 && m.refreshRate != s.refreshRate) continue;
        if (area > areaC) areaC = area, indexC = i;
    }
    // When a mode of the screen's depth is as large as the largest of all, it is taken. Example:
    // 1920 x 1080 at 32 bits (index 0) and at 16 bits (index 1), with colorBits 16, makes areaA
    // and areaB both 2073600, so index 1 is taken. With no candidate the code falls back to index
    // 0, which ScreenModeAt turns into kDisplayModeNone for an empty list.
    const int chosen = areaA <= areaB ? indexB : areaA <= areaC ? indexC : indexA;
    ScreenChosenModeSet(ScreenModeAt(d, chosen < 0 ? 0 : chosen));
}

}  // namespace

SCREEN_MODE_FRONT_HOOKS& ScreenModeFrontHooksGet() {
    return g_screenModeHooks;
}

int ScreenModeSet(int width, int height, int colorBits, int refreshRate) {
    GRAPHICS_STATE& s = GraphicsStateGet();
    // The 320 x 240 emulation overrides any requested size, even a non-positive one.
    if (s.emulation320x240) {
        width = 320;
        height = 240;
    } else if (width <= 0 || height <= 0) {
        return -1;
    }
    // A depth of 0 means 16 bits; any depth other than 8, 16 or 32 is refused.
    if (colorBits == 0) colorBits = 16;
    if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
    // Before the library starts, the figures are only recorded for that start, and the call
    // succeeds.
    if (!LibSystemStateGet().initialised) {
        MainScreenSizeSet(width, height);
        ScreenDepthRecord(colorBits, refreshRate);
        return 0;
    }
    int oldW = 0, oldH = 0;
    MainScreenSizeGet(&oldW, &oldH);
    const int oldBits = ScreenColorBitsGet(), oldRate = s.refreshRate;
    // The change's own return value is not used: success is judged from the state it leaves.
    ScreenModeChange(width, height, colorBits, 0, refreshRate, 0);
    int nowW = 0, nowH = 0;
    MainScreenSizeGet(&nowW, &nowH);
    const bool windowLike = ScreenIsWindowLike();
    // A full screen needs only the requested size; a window-like screen also needs the requested
    // depth and rate.
    if (nowW == width && nowH == height) {
        if (!windowLike) return 0;
        if (s.colorBits == colorBits && s.refreshRate == refreshRate) return 0;
    }
    // Any result other than the 640 x 480 fall-back is -1, and so is no change at all (the old
    // mode restored). At 640 x 480 a full screen gives -2; a window-like one gives -2 only for the
    // 16-bit, rate 0 fall-back, and the 32-bit one gives -1.
    const bool unchanged = nowW == oldW && nowH == oldH && s.colorBits == oldBits && s.refreshRate == oldRate;
    if (unchanged || nowW != 640 || nowH != 480) return -1;
    if (!windowLike) return -2;
    return s.colorBits == 16 && s.refreshRate == 0 ? -2 : -1;
}

int ScreenModeChange(int width, int height, int colorBits, int forceA, int refreshRate, int forceB) {
    GRAPHICS_STATE& s = GraphicsStateGet();
    const LIB_SYSTEM_STATE& lib = LibSystemStateGet();
    // screenModeChanging stays 1 for the whole call and is cleared on every return.
    s.screenModeChanging = 1;
    DrawBatchFlush();
    int curW = 0, curH = 0;
    MainScreenSizeGet(&curW, &curH);
    const int curBits = ScreenColorBitsGet(), curRate = s.refreshRate;
    // A value of -1 in any figure keeps the current one. With all four unchanged and neither force
    // flag set, the call returns at once, without logging.
    if (width == -1) width = curW;
    if (height == -1) height = curH;
    if (colorBits == -1) colorBits = curBits;
    if (refreshRate == -1) refreshRate = curRate;
    int result = 0;
    if (width == curW && height == curH && colorBits == curBits && refreshRate == curRate && !forceA && !forceB) {
        s.screenModeChanging = 0;
        return 0;
    }
    LogPutUtf16(u"画面モード変更処理を開始します\n");
    LogIndentIn();
    // The default font is kept only when graphics are running and the font part has set its hook.
    const bool fontKept = s.initialised && g_screenModeHooks.DefaultFontRemember && g_screenModeHooks.DefaultFontRemember();
    s.previousWidth = curW;
    s.previousHeight = curH;
    // This exit and the failed restart below keep the indent: only a finished change takes it back.
    if (!lib.initialised && !lib.initialising) {
        s.screenModeChanging = 0;
        return 0;
    }
    // Graphics are ended only when running; the new size and depth are recorded before the first
    // restart reads them.
    if (s.initialised) GraphicsTerminate();
    MainScreenSizeSet(width, height);
    // The requested full-screen mode takes effect at this restart.
    s.fullScreenMode = s.fullScreenModeRequested;
    ScreenDepthRecord(colorBits, refreshRate);

    // The fonts end and start again with graphics: the kept default-font settings wait for the
    // font part's start, and each fall-back start takes them again (a start that failed after
    // the fonts began has used them up).
    auto restart = [&] {
        if (fontKept && g_screenModeHooks.DefaultFontRestore) g_screenModeHooks.DefaultFontRestore();
        return GraphicsInit();
    };
    int started = restart();
    // Fall-backs in order: a failed 320 x 240 retries as 640 x 480 with the emulation asked for
    // (Emulation320x240Set accepts that only before the library is initialised); then the mode in
    // place before the call; then 640 x 480 at 16 bits; then 640 x 480 at 32 bits.
    if (started < 0 && width == 320 && height == 240) {
        MainScreenSizeSet(640, 480);
        Emulation320x240Set(1);
        started = restart();
    }
    if (started < 0) {
        MainScreenSizeSet(curW, curH);
        ScreenDepthRecord(curBits, curRate);
        started = restart();
    }
    if (started < 0) {
        MainScreenSizeSet(640, 480);
        ScreenDepthRecord(16, 0);
        started = restart();
    }
    if (started < 0) {
        MainScreenSizeSet(640, 480);
        // Depth and rate are set directly here, so the memory-image default colour type stays 0,
        // where ScreenDepthRecord would make it 1 for 32 bits.
        s.colorBits = 32;
        s.refreshRate = 0;
        MemImgDefaultColorTypeSet(0);
        started = restart();
    }
    if (started < 0) {
        LogPutUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
        s.screenModeChanging = 0;
        return -1;
    }
    // A window-like result takes the window style again once a main window exists.
    if (ScreenIsWindowLike() && WindowStateGet().mainWindow) WindowStyleApply(1);
    if (fontKept && g_screenModeHooks.DefaultFontRestore) g_screenModeHooks.DefaultFontRestore();
    LogIndentOut();
    LogPutUtf16(u"画面モード変更処理は正常に終了しました\n");
    // Messages are pumped and draw targets rebound before the changing flag drops; result is 0 on
    // this path.
    if (WindowStateGet().mainWindow) MessagePump();
    DrawTargetsRebind();
    s.screenModeChanging = 0;
    return result;
}

// Accepted only before the library is initialised, and -1 after. Turning it on requests 320 x 240
// at the current depth and rate and sets full-screen scaling mode 1; turning it off clears only
// the flag.
int Emulation320x240Set(int flag) {
    if (LibSystemStateGet().initialised) return -1;
    GRAPHICS_STATE& s = GraphicsStateGet();
    s.emulation320x240 = flag;
    if (flag) {
        ScreenModeSet(320, 240, s.colorBits, s.refreshRate);
        s.fullScreenScalingMode = 1;
    }
    return 0;
}

int FullScreenResolutionModeSet(int mode) {
    GRAPHICS_STATE& s = GraphicsStateGet();
    // Nothing happens when both the requested and the current mode already equal mode.
    if (s.fullScreenModeRequested == mode && s.fullScreenMode == mode) return 0;
    s.fullScreenModeRequested = s.fullScreenMode = mode;
    // Only in full screen does the mode apply at once, through a forced change that keeps size,
    // depth and rate; in window mode it waits for the next selection or change.
    if (WindowStateGet().windowMode == 0) {
        if (WindowStateGet().mainWindow) WindowStyleApply(1);
        ScreenModeChange(-1, -1, -1, 0, -1, 1);
    }
    return 0;
}

int FullScreenModeGet() {
    return GraphicsStateGet().fullScreenMode;
}

int FullScreenScalingModeSet(int mode, int second) {
    GraphicsStateGet().fullScreenScalingMode = mode;
    return 0;
}

// Gives 1 only in full screen with a full-screen mode other than 0.
int FullScreenScaledGet() {
    return WindowStateGet().windowMode == 0 && GraphicsStateGet().fullScreenMode != 0 ? 1 : 0;
}

int FullScreenDisplayModeSelect() {
    GRAPHICS_STATE& s = GraphicsStateGet();
    // Unset figures default to 640 x 480 and 16 bits before anything is chosen. A mode outside 0
    // to 3 returns with no choice made.
    if (s.mainWidth <= 0 || s.mainHeight <= 0) MainScreenSizeSet(640, 480);
    if (s.colorBits == 0) ScreenDepthRecord(16, s.refreshRate);
    s.fullScreenMode = s.fullScreenModeRequested;
    if (s.fullScreenMode > 3 || s.fullScreenMode < 0) return 0;
    const DISPLAY_INFO* d = ScreenDisplayForFullScreen();
    DISPLAY_MODE current;
    // The blocks run in order and each may hand over to the next: 2 falls to 1 when no mode is a
    // whole multiple of the screen, 1 falls to 3 when the display is too small, and 0 takes the
    // display's current mode.
    if (s.fullScreenMode == 2) {
        int kAny = 0, kBits = 0, kRate = 0;
        int iAny = -1, iBits = -1, iRate = -1;
        const int count = d ? int(d->modes.size()) : 0;
        for (int i = 0; i < count; ++i) {
            const DISPLAY_MODE& m = d->modes[size_t(i)];
            // Only modes that are the same whole multiple k of the screen on both axes count. Each
            // tier keeps its smallest k, and a match at k = 1 with depth and rate ends the search.
            if (m.width % s.mainWidth != 0 || m.height % s.mainHeight != 0) continue;
            const int k = m.width / s.mainWidth;
            if (k != m.height / s.mainHeight || k < 1) continue;
            if (iAny < 0 || k < kAny) kAny = k, iAny = i;
            if (m.colorBits != s.colorBits) continue;
            if (iBits < 0 || k < kBits) kBits = k, iBits = i;
            if (s.refreshRate != 0 && m.refreshRate != s.refreshRate) continue;
            if (iRate < 0 || k < kRate) kRate = k, iRate = i;
            if (kRate == 1) break;
        }
        if (iRate >= 0) {
            ScreenChosenModeSet(d->modes[size_t(iRate)]);
            // Mode 2 stays only for k = 1; a larger multiple becomes mode 3 with that mode chosen.
            // For a 640 x 480 screen and a matching 1280 x 960, k is 2, so the result is mode 3.
            s.fullScreenMode = kRate == 1 ? 2 : 3;
            return 0;
        }
        if (iBits >= 0 || iAny >= 0) {
            ScreenChosenModeSet(ScreenModeAt(d, iBits >= 0 ? iBits : iAny));
            s.fullScreenMode = 3;
            return 0;
        }
        s.fullScreenMode = 1;
    }
    if (s.fullScreenMode == 1) {
        ScreenDisplayCurrent(d, current);
        // The current mode is kept only when it holds the screen on both axes.
        if (current.width >= s.mainWidth && current.height >= s.mainHeight) {
            ScreenChosenModeSet(current);
            return 0;
        }
        s.fullScreenMode = 3;
    }
    if (s.fullScreenMode == 3) {
        ScreenSelectLargest(d);
        return 0;
    }
    ScreenDisplayCurrent(d, current);
    ScreenChosenModeSet(current);
    return 0;
}

int FullScreenFitRectCalc() {
    GRAPHICS_STATE& s = GraphicsStateGet();
    const int mode = s.fullScreenMode;
    // Mode 2 leaves the fit rectangle as it was.
    if (mode != 0 && mode != 1 && mode != 3) return 0;
    int64_t dw = 0, dh = 0;
    // Mode 3 fits to the chosen mode; modes 0 and 1 fit to the display's current mode.
    if (mode == 3) {
        dw = s.chosenModeWidth;
        dh = s.chosenModeHeight;
    } else {
        DISPLAY_MODE current;
        ScreenDisplayCurrent(ScreenDisplayForFullScreen(), current);
        dw = current.width;
        dh = current.height;
    }
    if (s.mainWidth <= 0 || s.mainHeight <= 0) MainScreenSizeSet(640, 480);
    const int64_t w = s.mainWidth, h = s.mainHeight;
    // The fit takes the display height first, then its width if that comes out too wide, keeping
    // proportions and centring. Example: a 640 x 480 screen on 1920 x 1080 gives width 1080 * 640
    // / 480 = 1440, so left 240, top 0, right 1680 and bottom 1080.
    int64_t fw = dh * w / h, fh = dh;
    if (fw >= dw) {
        fw = dw;
        fh = dw * h / w;
    }
    s.fitLeft = int((dw - fw) / 2);
    s.fitTop = int((dh - fh) / 2);
    s.fitRight = s.fitLeft + int(fw);
    s.fitBottom = s.fitTop + int(fh);
    return 0;
}

int WindowToScreenPos(int x, int y, int* screenX, int* screenY) {
    GRAPHICS_STATE& s = GraphicsStateGet();
    // A mode outside 0 to 3 returns 0 without writing the outputs; in mode 2, positions pass
    // through unchanged.
    if (s.fullScreenMode > 3 || s.fullScreenMode < 0) return 0;
    if (s.fullScreenMode == 2) {
        if (screenX) *screenX = x;
        if (screenY) *screenY = y;
        return 0;
    }
    FullScreenFitRectCalc();
    const int64_t fw = s.fitRight - s.fitLeft, fh = s.fitBottom - s.fitTop;
    // An empty fit rectangle (no display mode known) maps nothing.
    if (fw <= 0 || fh <= 0) return -1;
    int w = 0, h = 0;
    MainScreenSizeGet(&w, &h);
    // Positions are scaled back with truncation: with the 1440 x 1080 fit, x = 960 gives (960 -
    // 240) * 640 / 1440 = 320.
    if (screenX) *screenX = int((int64_t(x) - s.fitLeft) * w / fw);
    if (screenY) *screenY = int((int64_t(y) - s.fitTop) * h / fh);
    return 0;
}

int ScreenToWindowPos(int x, int y, int* windowX, int* windowY) {
    GRAPHICS_STATE& s = GraphicsStateGet();
    if (s.fullScreenMode > 3 || s.fullScreenMode < 0) return 0;
    if (s.fullScreenMode == 2) {
        if (windowX) *windowX = x;
        if (windowY) *windowY = y;
        return 0;
    }
    FullScreenFitRectCalc();
    const int64_t fw = s.fitRight - s.fitLeft, fh = s.fitBottom - s.fitTop;
    int w = 0, h = 0;
    MainScreenSizeGet(&w, &h);
    if (fw <= 0 || fh <= 0 || w <= 0 || h <= 0) return -1;
    // The first display pixel that maps back onto the screen pixel: the way back truncates,
    // so a position taken there reads back as itself at any scale of 1 or more.
    const auto up = [](int64_t value, int64_t scaled, int64_t size) {
        // Rounds up only for positive products. Example: x = 1 gives 1440 / 640 = 2 with a
        // remainder, so 3, then 243 after the offset. That maps back to (243 - 240) * 640 / 1440 =
        // 1, while 242 maps to 0.
        const int64_t product = value * scaled;
        return product / size + (product > 0 && product % size != 0 ? 1 : 0);
    };
    if (windowX) *windowX = int(up(x, fw, w) + s.fitLeft);
    if (windowY) *windowY = int(up(y, fh, h) + s.fitTop);
    return 0;
}

int DisplaySelect(int index) {
    if (DisplayInfoSetup() < 0) return -1;
    // A negative index picks the display under the cursor; -1 when the cursor position is
    // unavailable or lies on no display.
    if (index < 0) {
        int x = 0, y = 0;
        if (!Platform::Displays().CursorPosition(x, y)) return -1;
        index = -1;
        for (int i = 0; i < DisplayListCount(); ++i) {
            const DISPLAY_INFO* d = DisplayInfoGet(i);
            if (d->left <= x && x < d->right && d->top <= y && y < d->bottom) {
                index = i;
                break;
            }
        }
        if (index < 0) return -1;
    }
    // The choice is only recorded; it is read at the next full-screen display lookup.
    if (index >= DisplayListCount()) return -1;
    GRAPHICS_STATE& s = GraphicsStateGet();
    s.displayIndex = index;
    s.displayChosen = 1;
    return 0;
}

int DisplayCountGet() {
    if (DisplayInfoSetup() < 0) return -1;
    return DisplayListCount();
}

int DisplayModeCountGet(int display) {
    // -1 when the list cannot be set up or the index names no display.
    if (DisplayInfoSetup() < 0) return -1;
    const DISPLAY_INFO* d = DisplayInfoGet(display);
    return d ? int(d->modes.size()) : -1;
}

DISPLAY_MODE* DisplayModeGet(DISPLAY_MODE* out, int modeIndex, int display) {
    *out = kDisplayModeNone;
    // out already holds kDisplayModeNone, so a failed setup or a bad index returns that.
    if (DisplayInfoSetup() < 0) return out;
    *out = ScreenModeAt(DisplayInfoGet(display), modeIndex);
    return out;
}

}  // namespace MxLib
