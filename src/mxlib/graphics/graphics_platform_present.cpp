// The software present of a finished frame and the front-screen refresh timer.
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/present.h"
#include "mxlib/graphics/screen_mode.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// Arms the front-screen refresh timer for kFrontScreenTimerMs with FrontScreenTimerProc as its
// callback. The callback comes back here after each tick, so the refresh keeps repeating for as
// long as the callback allows.
void PresentTimerSet() {
    Platform::Displays().TimerSet(kFrontScreenTimerMs, &FrontScreenTimerProc, nullptr);
}

}  // namespace

// Shows the finished frame. An active hardware back end presents the frame itself. Otherwise
// PresentPlacementCalc places the main screen image in the window or the full screen, and the
// result goes to the display service. Every software path returns 0, including those that show
// nothing.
int Gfx_FramePresent() {
    GRAPHICS_STATE& s = GraphicsStateGet();
    if (s.hardwareActive) {
        const GFX_BACKEND* backend = GfxBackendGet(GraphicsApiType);
        return backend && backend->FramePresent ? backend->FramePresent() : 0;
    }
    // Both screen images must be valid, and the main store must be colorType 0 or 1. These are the
    // two types mapped below to RGB565 and XRGB8888; anything else skips the frame.
    if (!MemImgIsValid(&s.mainScreen) || !MemImgIsValid(&s.auxScreen)) return 0;
    const MEMIMG_PIXELS* store = s.mainScreen.store;
    if (store->colorType != 0 && store->colorType != 1) return 0;

    const WINDOW_STATE& w = WindowStateGet();
    GRAPHICS_PLATFORM_STATE& p = GraphicsPlatformStateGet();
    PRESENT_PLACEMENT_INPUT in;
    MainScreenSizeGet(&in.mainWidth, &in.mainHeight);
    in.windowMode = w.windowMode;
    in.fullScreenMode = s.fullScreenMode;
    // Through the window part: a maximised window that stretches takes its fit rate.
    WindowScaleGet(&in.scaleX, &in.scaleY);
    in.emulation320x240 = s.emulation320x240;
    in.clientWidth = w.clientRect.right - w.clientRect.left;
    in.clientHeight = w.clientRect.bottom - w.clientRect.top;
    // In full screen (windowMode 0) the fit rectangle is recomputed before it is copied, so
    // placement uses the current mode's fit.
    if (w.windowMode == 0) FullScreenFitRectCalc();
    in.fitLeft = s.fitLeft, in.fitTop = s.fitTop, in.fitRight = s.fitRight, in.fitBottom = s.fitBottom;
    in.displayWidth = s.chosenModeWidth;
    in.displayHeight = s.chosenModeHeight;
    // The black-fill countdown goes into the placement and comes back out of it. The new value is
    // stored below even when the frame then draws nothing.
    in.blackFillCountdown = p.blackFillCountdown;
    PRESENT_PLACEMENT placed;
    PresentPlacementCalc(in, placed);
    // The screen image is read only inside its own size: one left from before a size
    // change is never shown stretched over the new size.
    if (placed.srcWidth > s.mainScreen.width || placed.srcHeight > s.mainScreen.height) return 0;

    // The wait for vertical blank comes before any window resize or blit, unless vsync is switched
    // off.
    if (!s.vsyncOff) GfxVBlankWait();
    if (placed.clientSizeReapply && w.mainWindow) WindowSizeApply();
    p.blackFillCountdown = placed.blackFillCountdown;
    // With neither a picture nor a black fill chosen, nothing is sent, though the countdown has
    // already been stored.
    if (!placed.draw && !placed.blackFill) return 0;

    Platform::PresentRequest request;
    request.source.pixels = s.mainScreen.pixels;
    request.source.width = s.mainScreen.width;
    request.source.height = s.mainScreen.height;
    request.source.pitch = store->pitch;
    request.source.format = store->colorType == 1 ? Platform::PixelFormat::XRGB8888 : Platform::PixelFormat::RGB565;
    // Without draw, the source and destination rectangle fields keep their defaults and only the
    // black fill is asked for.
    if (placed.draw) {
        request.srcWidth = placed.srcWidth;
        request.srcHeight = placed.srcHeight;
        request.dstX = placed.dstX, request.dstY = placed.dstY;
        request.dstWidth = placed.dstWidth, request.dstHeight = placed.dstHeight;
    }
    // The full-screen scaling mode: 0 smooth, 1 nearest pixel; a window always takes the nearest.
    request.smooth = w.windowMode == 0 && s.fullScreenScalingMode == 0;
    request.blackFill = placed.blackFill != 0;
    request.fillWidth = placed.fillWidth;
    request.fillHeight = placed.fillHeight;
    Platform::Displays().Present(request);
    return 0;
}

// Ends a change of draw screen. The Direct3D back ends handle it themselves. The software renderer
// only arms the refresh timer, and only when the front screen becomes the target.
int Gfx_DrawScreenSetFinish(int drawScreen) {
    switch (GraphicsApiType) {
        case kGraphicsApiD3D9:
        case kGraphicsApiD3D11: {
            const GFX_BACKEND* backend = GfxBackendGet(GraphicsApiType);
            return backend && backend->DrawScreenSetFinish ? backend->DrawScreenSetFinish(drawScreen) : 0;
        }
        case kGraphicsApiSoftware:
            if (drawScreen == kScreenFront) PresentTimerSet();
            return 0;
        default: return 0;
    }
}

// The timer is killed first. If the front screen (surface 0) is no longer the draw target, the
// refresh stops until the timer is armed again. Otherwise an active window presents, and the timer
// is re-armed either way, so an inactive window skips frames but keeps ticking.
void FrontScreenTimerProc(void* user) {
    Platform::Displays().TimerKill();
    const DRAW_SETTINGS& d = DrawSettingsGet();
    if (d.drawScreen != kScreenFront || d.surfaceIndex[0] != 0) return;
    if (WindowStateGet().active) FramePresentForWindow();
    PresentTimerSet();
}

}  // namespace MxLib
