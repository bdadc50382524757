/*
 * Implements the run state's resets, its handoffs to waiting event runners, mouse confinement, and
 * the per-frame transition counting and drawing. FrameUpdate lowers the counters each frame, and
 * DrawTransition reads drawnRemaining to fade the buffers that CreateTransitionBuffers makes. When
 * the count runs out, DrawTransition calls StopTransition, unless a place move is under way; in
 * that case it captures the screen and runs the fade once more. A waiter handle whose Get gives no
 * runner is reset instead of called.
 */
#include "runtime/shell/game_runtime.h"

#include <algorithm>

#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "platform/services.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/shell/global_objects.h"

Game_Runtime::Game_Runtime() {
    // Without an installed system-info service, osVersion keeps its default value.
    if (auto* info = Platform::Installed().systemInfo) info->OsVersion(osVersion);
    // Reset runs here too, so a freshly built object already has its (R) fields set from the
    // loaded basic data.
    Reset();
}

void Game_Runtime::Reset() {
    messageText.clear();
    messageWaitMode = -1;
    messageWindowKind = 99;
    choiceLayout = {};
    choiceIndent = -1;
    reservedEvent = -1;
    windowOpen = 0;
    messageWaiter.Reset();
    choiceWaiter.Reset();
    messageCloseFlag = 0;
    chosenIndex = -1;
    choiceFlags = {};
    systemValues = {};
    musicEntryVolume = 0;
    soundEntryVolume = 0;
    // Data of version 202 and older lay their text out the old way.
    const bool oldData = BasicInfo.wordSettings.size() > 15 && BasicInfo.wordSettings[15] <= 202;
    oldTextMode = oldData ? std::array<int32_t, 2>{1, -1} : std::array<int32_t, 2>{0, 0};
    tileDrawCache.fill(-99999);
}

void Game_Runtime::SetMessageWaiter(int32_t mode, const Game_RunnerHandle& runner) {
    messageWaitMode = mode;
    messageWaiter = runner;
}

void Game_Runtime::ReleaseMessageWaiter() {
    // Only a mode 1 waiter is released; any other mode leaves the waiter recorded and untouched.
    if (messageWaitMode != 1) return;
    if (auto* runner = messageWaiter.Get()) runner->ReleaseMessageWait();
    else messageWaiter.Reset();
}

void Game_Runtime::SetChoiceWaiter(int32_t indent, const Game_RunnerHandle& runner) {
    choiceIndent = indent;
    choiceWaiter = runner;
}

void Game_Runtime::ReportChoice(int32_t index) {
    if (auto* runner = choiceWaiter.Get()) runner->ReportChoice(choiceIndent, index);
    else choiceWaiter.Reset();
}

void Game_Runtime::InitSoundSlotCounts() {
    for (int kind = 0; kind < 3; ++kind) {
        // Database types 1 to 3 map to kinds 0 to 2; for example, 25 entries give 15. A type with
        // fewer than ten entries gives a negative count.
        soundEntriesPerKind[size_t(kind)] = SystemDatabase.DataCount(kind + 1) - 10;
        namedSlotCursors[size_t(kind)] = 0;
    }
}

void Game_Runtime::ConfineMouse(int32_t confine) {
    // For example, 5 becomes 1 and -3 becomes 0, while -1 leaves the stored switch as it is.
    if (confine != -1) mouseConfinementSwitch = std::clamp(confine, 0, 1);
    // Full screen, the switch off, or the setting off each release the cursor.
    if (WindowModeFlag == 0 || mouseConfinementSwitch == 0 || mouseConfinementSetting == 0) {
        MxLib::MouseClipSet(nullptr);
        return;
    }
    const MxLib::WindowRect& client = MxLib::WindowStateGet().clientRect;
    double rateX = 1, rateY = 1;
    MxLib::WindowScaleGet(&rateX, &rateY);
    // The area is the game's picture scaled to the window; for example, client left 100, width 640
    // and rate 1.5 give a right edge of 1060, and int() truncates any fraction.
    const MxLib::WindowRect area{client.left, client.top, client.left + int(ScreenWidth * rateX),
                                 client.top + int(ScreenHeight * rateY)};
    MxLib::MouseClipSet(&area);
}

void Game_Runtime::FrameUpdate(int32_t frameStep) {
    // A game may start a transition of any length: the steps wrap as 32-bit integers do.
    transitionCounter = std::max(EventSub(transitionCounter, frameStep), -10);
    drawnRemaining = std::max(EventSub(transitionCounter, frameStep), -10);
    // Passing -1 keeps the switch, so only the window mode and the setting are read again.
    if (MxLib::WindowIsActive()) ConfineMouse(-1);
}

namespace {

// The soft edge of a blend-image transition, in blend values.
constexpr int kTransitionBorderRange = 64;

}  // namespace

void Game_Runtime::CreateTransitionBuffers() {
    for (int32_t* buffer : {&oldScreenBuffer, &capturedScreen})
        if (*buffer > 0) MxLib::GraphDelete(*buffer);
    reservedEvent = -1;
    // A scale of 0 or below counts as 1.
    const int32_t scale = std::max(1, ScreenScale);
    // The size is rounded down to a multiple of the scale; for example, 641 at scale 2 gives 640.
    const int32_t width = ScreenWidth / scale * scale;
    const int32_t height = ScreenHeight / scale * scale;
    oldScreenBuffer = MxLib::GraphCreateBlank(width, height, 0);
    capturedScreen = MxLib::GraphCreateBlank(width, height, 0);
}

void Game_Runtime::DrawTransition() {
    if (!transitionRunning) return;
    MxLib::DrawBrightnessSet(255, 255, 255);
    // The fade draws while drawnRemaining is 0 or more; FrameUpdate floors it at -10, so it leaves
    // this branch.
    if (drawnRemaining >= 0 && runningTransitionLength > 0) {
        // The product is taken in 64 bits so a large remaining count cannot overflow; for example,
        // remaining 10 of length 20 gives 127.
        const int32_t fade = int32_t(int64_t(255) * drawnRemaining / runningTransitionLength);
        // A non-zero mode fades the old screen as a whole; mode 0 wipes it through the blend
        // image, with 255 - fade as the threshold and a soft edge of kTransitionBorderRange.
        if (runningTransitionMode != 0) {
            MxLib::BlendModeSet(1, fade);
            MxLib::GraphDraw(0, 0, oldScreenBuffer, 0);
        } else {
            MxLib::BlendModeSet(1, 255);
            MxLib::BlendGraphDraw(0, 0, oldScreenBuffer, 0, runningTransitionImage, 255 - fade,
                                  kTransitionBorderRange);
        }
        return;
    }
    if (placeMoveUnderWay) {
        // The old picture has faded to an empty screen: that screen now fades into the new map.
        MxLib::DrawScreenToGraphCopy(0, 0, ScreenWidth, ScreenHeight, oldScreenBuffer);
        // Both counters restart at the full length, so the second fade runs as long as the first.
        placeMoveUnderWay = 0;
        drawingHeld = 0;
        transitionCounter = runningTransitionLength;
        drawnRemaining = runningTransitionLength;
        return;
    }
    StopTransition();
}

void Game_Runtime::StopTransition() {
    placeMoveUnderWay = 0;
    transitionRunning = 0;
    runningTransitionMode = -1;
    // An image that is the prepared one stays loaded; any other is deleted when valid, and the
    // field returns to -1.
    if (runningTransitionImage != preparedImage) {
        if (runningTransitionImage >= 0) MxLib::GraphDelete(runningTransitionImage);
        runningTransitionImage = -1;
    }
}

void Game_Runtime::DrawCapturedScreen() {
    MxLib::BlendModeSet(0, 255);
    MxLib::GraphDraw(0, 0, capturedScreen, 0);
}
