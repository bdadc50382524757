/*
 * Runs one turn of the main window's message loop and the per-frame upkeep that follows it. The
 * loop first takes a close the layer posted, then pumps the platform's messages and handles polled
 * events. It repeats while the previous pass took something, or while the window is inactive and
 * may not run in the background. While it waits like that, it sleeps, repaints now and then, and
 * keeps memory, network, sound, deferred deletes and async requests going. Afterwards the same
 * services run once more, and the result tells the caller whether the window is closing.
 */
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/library.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/network.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/thread.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// A call that finds the close state set stops its loop after this many passes.
constexpr int kClosingPassLimit = 10;

// True when the window is inactive or minimised and may not run in the background, which is the
// case in which the pump waits instead of returning.
bool InactiveAndForeground(const WINDOW_STATE& w) {
    return (!w.active || w.minimised) && !w.runInBackground;
}

}  // namespace

int MessagePump() {
    // Reached from inside key input processing (a key query): return at once.
    if (KeyInputProcessingMarked()) return 0;
    WINDOW_STATE& w = WindowStateGet();
    const LIB_SYSTEM_STATE& system = LibSystemStateGet();
    // Marks the pump as running for the whole call; it is cleared just before the return, on every
    // path.
    w.inPump = 1;
    // With no window, neither the loop nor the upkeep runs, and the result only reflects
    // windowClosing.
    if (!system.noWindow && w.mainWindow) {
        Platform::WindowService& window = Platform::Window();
        const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
        std::vector<Platform::WindowEvent> events;
        bool processed = false;
        for (int pass = 0;; ++pass) {
            // A window waiting inactive keeps the loop going even when a pass took nothing. It
            // stops waiting once a close is posted or an activation is counted.
            const bool waitingInactive = InactiveAndForeground(w) && !w.closePosted && w.activationCount == 0;
            // Pass 0 always runs unless the window is closing. For example, if pass 0 takes 3
            // events and pass 1 takes none, the loop stops at the top of pass 2.
            if (!waitingInactive && ((pass > 0 && !processed) || w.windowClosing)) break;

            if (InactiveAndForeground(w)) {
                SleepMs(1);
                // Repaints at most once per kRepaintIntervalMs while waiting, restarting the
                // interval from the time of the present.
                if (w.repaintPending && ClockMs() - w.repaintTime > kRepaintIntervalMs) {
                    if (hooks.FramePresentForWindow) hooks.FramePresentForWindow();
                    w.repaintTime = ClockMs();
                    w.repaintPending = 0;
                }
            }

            // A close the layer posted comes first, as the oldest message.
            int taken = 0;
            if (!w.windowClosing && WindowClosePendingTake()) ++taken;
            if (!w.windowClosing) taken += window.PumpMessages();
            // A window that delivers no events to the sink still queues them for polling.
            events.clear();
            if (!w.windowClosing) window.PollEvents(events);
            for (const Platform::WindowEvent& event : events) {
                ++taken;
                // Stops at the first event WindowEventTake refuses; that event still counts toward
                // taken.
                if (!WindowEventTake(event)) break;
            }
            processed = taken > 0;

            if (InactiveAndForeground(w)) {
                // Sound keeps being fed while the pump waits for the window to come back.
                MemFrameUpdate();
                NetMessagePump(1);
                if (hooks.SoundPumpWork) hooks.SoundPumpWork();
                if (hooks.SysMemPoolsTrim) hooks.SysMemPoolsTrim();
                HandleDeferredDeleteRun(0);
                AsyncProcessMainThreadRequests();
                SleepMs(1);
            }

            // Only the window's own thread loops for more passes; a call from any other thread
            // ends after one pass.
            if (w.windowClosing || CoreThreadId() != w.windowThreadId) break;
            // While a close is under way, pass 9 (the tenth pass) is the last one.
            if (w.closeState != kCloseStateNone && pass + 1 >= kClosingPassLimit) break;
        }

        // The cursor update only runs on the window thread, the same check that limits the loop
        // above.
        if (CoreThreadId() == w.windowThreadId) FullScreenCursorUpdate();
        if (!w.closePosted) ActivationStockReplay();
        if (hooks.SoundPumpWork) hooks.SoundPumpWork();
        if (hooks.SysMemPoolsTrim) hooks.SysMemPoolsTrim();
        // Once the window is closing, deferred deletes and main-thread async requests are no
        // longer run.
        if (!w.windowClosing) {
            HandleDeferredDeleteRun(0);
            AsyncProcessMainThreadRequests();
        }
        if (hooks.MusicPumpWork) hooks.MusicPumpWork();
        KeyboardStateRefresh(0);
        JoypadVibrationProcess();
        NetMessagePump(1);
        MemFrameUpdate();
        if (hooks.SoundDeviceChangeWork) hooks.SoundDeviceChangeWork();
        KeyInputProcessMarked();
    }
    // Reads windowClosing after all the work, so a close that arrived during this call already
    // returns -1.
    const int result = w.windowClosing ? -1 : 0;
    w.inPump = 0;
    return result;
}

int MessageLoopStep() {
    ConflictGuardEnter();
    const int result = MessagePump();
    ConflictGuardLeave();
    return result;
}

}  // namespace MxLib
