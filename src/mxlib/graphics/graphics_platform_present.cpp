// The software present of a finished frame, the front-screen refresh timer, and the window
// part's hooks that this layer answers.
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/present.h"
#include "mxlib/graphics/screen_mode.h"
#include "platform/services.h"

namespace MxLib {

namespace {

int PresentScreenModeChangeHook() {
    // Only the window mode changed: the restart is forced.
    return ScreenModeChange(-1, -1, -1, 1, -1, 0);
}

int PresentDrawScreenGetHook() {
    return GraphicsScreenStateGet().drawScreen;
}

int PresentVSyncWaitGetHook() {
    return GraphicsScreenStateGet().vsyncNoWait ? 0 : 1;
}

void PresentVSyncWaitSetHook(int wait) {
    GraphicsScreenStateGet().vsyncNoWait = wait ? 0 : 1;
}

void PresentGdiUseSetHook(int use) {
    GdiUseFlagSet(use);
}

int PresentDeviceRecoverHook() {
    Gfx_DeviceLostCheck();
    return 0;
}

void PresentTimerSet() {
    Platform::Displays().TimerSet(kFrontScreenTimerMs, &FrontScreenTimerProc, nullptr);
}

}  // namespace

int Gfx_FramePresent() {
    GRAPHICS_SCREEN_STATE& s = GraphicsScreenStateGet();
    if (s.hardwareActive) {
        const GFX_BACKEND* backend = GfxBackendGet(GraphicsApiType);
        return backend && backend->FramePresent ? backend->FramePresent() : 0;
    }
    if (!MemImgIsValid(&s.softScreen)) return 0;
    const MEMIMG_PIXELS* store = s.softScreen.store;
    if (store->colorType != 0 && store->colorType != 1) return 0;

    const WINDOW_STATE& w = WindowStateGet();
    GRAPHICS_PLATFORM_STATE& p = GraphicsPlatformStateGet();
    PRESENT_PLACEMENT_INPUT in;
    GraphicsScreenSizeGet(&in.mainWidth, &in.mainHeight);
    in.windowMode = w.windowMode;
    in.fullScreenMode = s.fullScreenMode;
    in.scaleX = w.scaleX;
    in.scaleY = w.scaleY;
    in.emulation320x240 = s.emulation320x240;
    in.clientWidth = w.clientRect.right - w.clientRect.left;
    in.clientHeight = w.clientRect.bottom - w.clientRect.top;
    if (w.windowMode == 0) FullScreenFitRectCalc();
    in.fitLeft = s.fitLeft, in.fitTop = s.fitTop, in.fitRight = s.fitRight, in.fitBottom = s.fitBottom;
    in.displayWidth = s.chosenModeWidth;
    in.displayHeight = s.chosenModeHeight;
    in.blackFillCountdown = p.blackFillCountdown;
    PRESENT_PLACEMENT placed;
    PresentPlacementCalc(in, placed);
    // The screen image is read only inside its own size: one left from before a size
    // change is never shown stretched over the new size.
    if (placed.srcWidth > s.softScreen.width || placed.srcHeight > s.softScreen.height) return 0;

    if (!s.vsyncNoWait) Platform::Displays().VBlankWait();
    if (placed.clientSizeReapply && w.mainWindow) WindowSizeApply();
    p.blackFillCountdown = placed.blackFillCountdown;
    if (!placed.draw && !placed.blackFill) return 0;

    Platform::PresentRequest request;
    request.source.pixels = s.softScreen.pixels;
    request.source.width = s.softScreen.width;
    request.source.height = s.softScreen.height;
    request.source.pitch = store->pitch;
    request.source.format = store->colorType == 1 ? Platform::PixelFormat::XRGB8888 : Platform::PixelFormat::RGB565;
    if (placed.draw) {
        request.srcWidth = placed.srcWidth;
        request.srcHeight = placed.srcHeight;
        request.dstX = placed.dstX, request.dstY = placed.dstY;
        request.dstWidth = placed.dstWidth, request.dstHeight = placed.dstHeight;
    }
    request.blackFill = placed.blackFill != 0;
    request.fillWidth = placed.fillWidth;
    request.fillHeight = placed.fillHeight;
    Platform::Displays().Present(request);
    return 0;
}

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

void FrontScreenTimerProc(void* user) {
    Platform::Displays().TimerKill();
    const GRAPHICS_SCREEN_STATE& s = GraphicsScreenStateGet();
    if (s.drawScreen != kScreenFront || s.drawScreenFace != 0) return;
    if (WindowStateGet().active) {
        const auto present = WindowPartHooksGet().FramePresentForWindow;
        if (present)
            present();
        else
            FramePresentForWindow();
    }
    PresentTimerSet();
}

int FramePresentForWindow() {
    return Gfx_FramePresent();
}

void GraphicsPlatformWindowHooksInstall() {
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    if (!hooks.FullScreenModeGet) hooks.FullScreenModeGet = &FullScreenModeGet;
    if (!hooks.MainScreenSizeGet) hooks.MainScreenSizeGet = &GraphicsScreenSizeGet;
    if (!hooks.ScreenColorBitsGet) hooks.ScreenColorBitsGet = &GraphicsScreenColorBitsGet;
    if (!hooks.ScreenModeChange) hooks.ScreenModeChange = &PresentScreenModeChangeHook;
    if (!hooks.FramePresentForWindow) hooks.FramePresentForWindow = &FramePresentForWindow;
    if (!hooks.WindowToScreenPos) hooks.WindowToScreenPos = &WindowToScreenPos;
    if (!hooks.DeviceRecoverCheck) hooks.DeviceRecoverCheck = &PresentDeviceRecoverHook;
    if (!hooks.Direct3DDeviceExists) hooks.Direct3DDeviceExists = &Gfx_DeviceExists;
    if (!hooks.DirectDrawObjectExists) hooks.DirectDrawObjectExists = &DirectDrawObjectExists;
    if (!hooks.DrawScreenGet) hooks.DrawScreenGet = &PresentDrawScreenGetHook;
    if (!hooks.VSyncWaitGet) hooks.VSyncWaitGet = &PresentVSyncWaitGetHook;
    if (!hooks.VSyncWaitSet) hooks.VSyncWaitSet = &PresentVSyncWaitSetHook;
    if (!hooks.GdiUseGet) hooks.GdiUseGet = &GdiUseFlagGet;
    if (!hooks.GdiUseSet) hooks.GdiUseSet = &PresentGdiUseSetHook;
}

}  // namespace MxLib
