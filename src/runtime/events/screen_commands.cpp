/*
 * Gives the screen colour command (151) and the transition commands (160 to 162) their handlers,
 * and the helpers they share. Command 151 reads a colour as packed percentages or from three
 * variables, turns each percentage into a tone value and starts a flash or a tone change. A
 * transition is set up into the host's system state and the runtime, then the screen is captured
 * into the old-screen buffer with drawing held, then started, which releases the hold.
 */
#include "runtime/events/screen_commands.h"

#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_transfer.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

size_t ScreenArgCount(const Game_CommandRunner& r) {
    return r.currentLine->intArgs.size();
}

Game_SystemState& HostSystemState() {
    // Without a host system state, the global one is used.
    return EventHost.systemState ? *EventHost.systemState : SystemState;
}

bool CmdScreenColor(Game_CommandRunner& r) {
    const uint32_t option = uint32_t(CommandArg(r, 1));
    int32_t red = 0, green = 0, blue = 0;
    // With fewer than four arguments, the option packs red, green and blue in its three low bytes:
    // 0xC86400 gives red 0, green 100 and blue 200.
    if (ScreenArgCount(r) < 4) {
        red = int32_t(option & 0xFF);
        green = int32_t((option >> 8) & 0xFF);
        blue = int32_t((option >> 16) & 0xFF);
    } else {
        red = r.ReadIntValue(CommandArg(r, 3));
        green = r.ReadIntValue(CommandArg(r, 4));
        blue = r.ReadIntValue(CommandArg(r, 5));
    }
    const int32_t frames = r.ReadIntValue(CommandArg(r, 2));
    red = ScreenColorPercentToTone(red);
    green = ScreenColorPercentToTone(green);
    blue = ScreenColorPercentToTone(blue);
    // Bit 24 of the option picks a flash over a tone change.
    if (option & 0x1000000)
        StartFlash(red, green, blue, frames);
    else
        StartColorTone(red, green, blue, frames);
    return true;
}

bool CmdTransitionSetup(Game_CommandRunner& r) {
    Game_SystemState& s = HostSystemState();
    const int32_t image = CommandArg(r, 1);
    const uint32_t option = uint32_t(CommandArg(r, 2));
    // The wait flag is bit 16 of the option, whichever source the frame count comes from.
    const int32_t frames = ScreenArgCount(r) >= 4 ? r.ReadIntValue(CommandArg(r, 3)) : int32_t(option & 0xFFFF);
    const int32_t waits = (option >> 16) & 1;
    s.transitionImage = image;
    s.transitionValue = frames;
    s.transitionMode = uint8_t(waits);
    EventHost.Run().LoadTransitionImage(image, frames, waits);
    return true;
}

bool CmdTransitionCapture(Game_CommandRunner&) {
    return CaptureTransitionScreen();
}

bool CmdTransitionStart(Game_CommandRunner&) {
    Game_Runtime& run = EventHost.Run();
    if (!run.drawingHeld) CaptureTransitionScreen();
    // The capture above also refuses while a transition runs, so nothing is captured or started
    // then.
    if (run.transitionRunning) return false;
    StartPreparedTransition();
    return true;
}

}  // namespace

int32_t ScreenColorPercentToTone(int32_t percent) {
    // The product is taken in 64 bits so a large percentage cannot overflow: 150 gives 50 * 255 /
    // 100 = 127.
    return int32_t((int64_t(percent) - 100) * 255 / 100);
}

bool CaptureTransitionScreen() {
    Game_Runtime& run = EventHost.Run();
    if (run.windowOpen || run.transitionRunning) return false;
    run.drawingHeld = 1;
    MxLib::DrawScreenToGraphCopy(0, 0, ScreenWidth, ScreenHeight, run.oldScreenBuffer);
    return true;
}

void StartPreparedTransition() {
    Game_Runtime& run = EventHost.Run();
    run.drawingHeld = 0;
    run.transitionRunning = 1;
    run.transitionCounter = run.preparedLength;
    // The running image is deleted only when a different image replaces it.
    if (run.runningTransitionImage != run.preparedImage) MxLib::GraphDelete(run.runningTransitionImage);
    run.runningTransitionMode = run.plainFade;
    run.runningTransitionImage = run.preparedImage;
    run.runningTransitionLength = run.preparedLength;
    run.drawnRemaining = run.preparedLength;
}

void InstallScreenCommands() {
    SetCommandHandler(151, CmdScreenColor);
    SetCommandHandler(160, CmdTransitionSetup);
    SetCommandHandler(161, CmdTransitionCapture);
    SetCommandHandler(162, CmdTransitionStart);
}
