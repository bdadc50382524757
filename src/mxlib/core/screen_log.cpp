/*
 * Holds one process-wide on-screen log state and a device check that the graphics part installs.
 * Initialising needs that check to report ready. It then resets the state once to defaults: font
 * size 16, no font, font marked lost, display off. Ending deletes the font handle only when it is
 * valid and not lost, then marks the state uninitialised.
 */
#include "mxlib/core/screen_log.h"

#include <atomic>
#include <cstring>

#include "mxlib/core/handle.h"

namespace MxLib {

namespace {
SCREEN_LOG g_screenLog{};
// Kept atomic so that it can be set and read from different threads.
std::atomic<ScreenLogDeviceCheck> g_deviceCheck{nullptr};
}  // namespace

void ScreenLogDeviceCheckSet(ScreenLogDeviceCheck check) {
    g_deviceCheck = check;
}

int ScreenLogDeviceReady() {
    const ScreenLogDeviceCheck check = g_deviceCheck;
    return check && check() != 0 ? 1 : 0;
}

int ScreenLogInit() {
    if (!ScreenLogDeviceReady()) return -1;
    // A second initialisation leaves the existing state, lines included, untouched.
    if (g_screenLog.initialised) return 0;
    std::memset(&g_screenLog, 0, sizeof g_screenLog);
    g_screenLog.initialised = 1;
    g_screenLog.fontSize = 16;
    g_screenLog.fontHandle = -1;
    g_screenLog.fontLost = 1;
    g_screenLog.display = 0;
    return 0;
}

int ScreenLogTerm() {
    // A handle of 0 or below, or one marked lost, is not deleted.
    if (g_screenLog.initialised && g_screenLog.fontHandle > 0 && !g_screenLog.fontLost)
        HandleDelete(g_screenLog.fontHandle, 0, 0);
    g_screenLog.fontLost = 1;
    g_screenLog.fontHandle = -1;
    g_screenLog.initialised = 0;
    return 0;
}

int ScreenLogShownGet() {
    return g_screenLog.display;
}

const SCREEN_LOG& ScreenLogState() {
    return g_screenLog;
}

}  // namespace MxLib
