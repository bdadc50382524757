// Activation of the main window: the stock of changes met while the pump dispatches, what
// becoming active or inactive does to the other parts, and the inactive wait.
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// The minimised note of an activation change: the high word of its wParam.
constexpr int kActivationMinimisedShift = 16;
// From this operating-system code on, leaving exclusive full screen restores the desktop.
constexpr int kOsCodeDesktopRestore = 264;
// The show command used when the inactive full-screen path minimises the window.
constexpr int kShowMinimised = 6;

// A part that has not started leaves its hook null, and then its step is skipped.
void Call(void (*hook)()) {
    if (hook) hook();
}

void MediaPause() {
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    Call(hooks.MoviesPause);
    Call(hooks.SoundsPause);
    Call(hooks.SoftSoundPlayersPause);
}

void MediaResume() {
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    Call(hooks.MoviesResume);
    Call(hooks.SoundsResume);
    Call(hooks.SoftSoundPlayersResume);
}

// Becoming active: returns 0.
int BecomeActive() {
    // Input-method refresh comes first on every activation, whatever the screen mode.
    WINDOW_STATE& w = WindowStateGet();
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    Call(hooks.ImeRefresh);
    const bool windowLike = WindowIsWindowLike() != 0;
    if (windowLike && hooks.DeviceRecoverCheck) hooks.DeviceRecoverCheck();
    if (!windowLike) {
        // Before the library is initialised, full-screen output is not switched on and media is
        // not resumed. Once it is, resuming does not depend on runInBackground.
        if (LibSystemStateGet().initialised) {
            if (hooks.FullScreenOutputSet) hooks.FullScreenOutputSet(1);
            // This clears the mark BecomeInactive set when it minimised the window for DirectDraw.
            w.minimisedByDeactivation = 0;
            MediaResume();
        }
    } else {
        // With runInBackground set, the inactive path never paused anything, so there is nothing
        // to resume.
        if (!w.runInBackground) MediaResume();
        if (WindowIsDesktopCovering() && w.mainWindow && !w.windowDestroyed) Platform::Window().SetTopmost(true);
    }
    Call(hooks.InputDevicesReacquire);
    return 0;
}

// Becoming inactive: -1 when the window has to close (full screen lost with nothing to
// restore the graphics afterwards).
int BecomeInactive() {
    WINDOW_STATE& w = WindowStateGet();
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    // Every call on the platform window below is guarded by this, so a destroyed or absent window
    // is never touched.
    const bool usable = w.mainWindow && !w.windowDestroyed;
    auto likeWindowed = [&] {
        if (!w.runInBackground) {
            MediaPause();
            Call(hooks.InputDevicesReacquire);
        }
    };
    // Windowed and desktop-covering screens only pause media, unless they run in the background,
    // and drop topmost; they never ask to close.
    if (WindowIsWindowLike()) {
        likeWindowed();
        if (WindowIsDesktopCovering() && usable) Platform::Window().SetTopmost(false);
        return 0;
    }
    // Full-screen output is switched off before the desktop mode is restored.
    if (hooks.FullScreenOutputSet) hooks.FullScreenOutputSet(0);
    const bool device = hooks.Direct3DDeviceExists && hooks.Direct3DDeviceExists();
    // Example: code 263 with a Direct3D device keeps the display mode and the window as they are;
    // code 264, or no device at all, restores the mode and minimises.
    if (w.osVersionCode >= kOsCodeDesktopRestore || !device) {
        // The desktop gets its own mode back while the game waits minimised.
        Platform::Displays().RestoreMode();
        if (usable) Platform::Window().Show(kShowMinimised);
    }
    if (hooks.DirectDrawObjectExists && hooks.DirectDrawObjectExists()) {
        if (usable) Platform::Window().SetDesktopComposition(true);
        // Without a restore handler the window cannot recover its graphics, so it posts a close
        // and returns -1 instead of waiting.
        if (!hooks.GraphRestoreHandlerIsSet || !hooks.GraphRestoreHandlerIsSet()) {
            LogPutUtf16(u"復元関数が登録されていないため終了します\n");
            WindowClosePost();
            return -1;
        }
        // Here media is paused even with runInBackground set, and the mark tells BecomeActive to
        // clear it when the window comes back.
        MediaPause();
        w.minimisedByDeactivation = 1;
        return 0;
    }
    // Full screen with no DirectDraw object falls back to the windowed handling.
    likeWindowed();
    return 0;
}

}  // namespace

void ActivationStock(uintptr_t wParam, intptr_t lParam, int fromActivateApp, int fromLoop) {
    WINDOW_STATE& w = WindowStateGet();
    // Changes are stocked only while the pump dispatches and the window is not being created. When
    // the ring is full, or outside the pump, the change is processed at once, so it is never lost.
    if (w.inPump && !w.creatingWindow && w.activationCount < kActivationStockMax) {
        ACTIVATION_STOCK_ENTRY& entry = w.activationStock[w.activationWrite];
        entry.wParam = wParam;
        entry.lParam = lParam;
        entry.fromActivateApp = fromActivateApp;
        entry.spare = fromLoop;
        // The ring keeps arrival order: the write index here and the read index in the replay both
        // advance modulo kActivationStockMax, and the count tracks how many entries are waiting.
        w.activationWrite = (w.activationWrite + 1) % kActivationStockMax;
        ++w.activationCount;
        return;
    }
    WindowActivateProcess(wParam, lParam, fromActivateApp, fromLoop);
}

void ActivationStockReplay() {
    WINDOW_STATE& w = WindowStateGet();
    // The count is read again on each pass, so a change stocked while an entry is being processed
    // is replayed in the same call.
    while (w.activationCount > 0) {
        const ACTIVATION_STOCK_ENTRY entry = w.activationStock[w.activationRead];
        // The entry is copied and taken off the ring before it is processed, so processing can
        // stock new entries without overwriting it.
        w.activationRead = (w.activationRead + 1) % kActivationStockMax;
        --w.activationCount;
        WindowActivateProcess(entry.wParam, entry.lParam, entry.fromActivateApp, entry.spare);
    }
}

int WindowActivateProcess(uintptr_t wParam, intptr_t /*lParam*/, int /*fromActivateApp*/, int /*fromLoop*/) {
    WINDOW_STATE& w = WindowStateGet();
    const int wasProcessing = w.inActivationProcessing;
    // The previous flag is restored on return, so a nested call leaves the outer call's value in
    // place.
    w.inActivationProcessing = 1;
    const bool lowWord = (wParam & 0xFFFF) != 0;
    int result = 0;
    // While the window is being created, only the low word sets the flag, and no pause or resume
    // runs.
    if (w.creatingWindow) {
        w.active = lowWord ? 1 : 0;
    } else {
        // Example: wParam 0x10001 (low word 1, high word 1) counts as inactive, while 1 counts as
        // active. Only a change from the stored flag runs BecomeActive or BecomeInactive.
        const int active = lowWord && ((wParam >> kActivationMinimisedShift) & 0xFFFF) == 0 ? 1 : 0;
        if (active != w.active) {
            w.active = active;
            result = active ? BecomeActive() : BecomeInactive();
            // Vibration is skipped when BecomeInactive returned -1 because the window is closing.
            if (const auto apply = WindowPartHooksGet().JoypadVibrationApply; apply && result == 0) apply();
        }
    }
    w.inActivationProcessing = wasProcessing;
    return result;
}

int InactiveWaitNeeded() {
    const WINDOW_STATE& w = WindowStateGet();
    const auto graphicsBusy = WindowPartHooksGet().GraphicsStartingOrPresenting;
    // Each check below returns 0 before the next: busy graphics, then painting, then active and
    // not minimised, then running in the background. The wait is needed only when all four fail.
    if (graphicsBusy && graphicsBusy()) return 0;
    if (w.inPaint) return 0;
    if (w.active && !w.minimised) return 0;
    if (w.runInBackground) return 0;
    return 1;
}

int WindowInactiveWait() {
    const WINDOW_STATE& w = WindowStateGet();
    if (!InactiveWaitNeeded() || w.windowClosing || !w.mainWindow) return 0;
    // Flags are read again after each pump pass, because the events the pump dispatches are what
    // change them. A nonzero pump result ends the wait with -1.
    for (;;) {
        if (MessagePump() != 0) return -1;
        if (w.active && !w.minimised) return 0;
    }
}

}  // namespace MxLib
