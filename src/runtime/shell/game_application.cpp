#include "runtime/shell/game_application.h"

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/midi_dll.h"
#include "runtime/shell/sound_manager.h"

Game_Application* CurrentApplication = nullptr;

namespace {

// Data of this version and below run the interpreter before the player moves.
constexpr int32_t kPlayerFirstFromVersion = 231;
// Replay fast-forward: frame lengths while the first action (and the third) is held.
constexpr int32_t kReplayFastFrameMs = 5;
constexpr int32_t kReplayFastestFrameMs = 1;

int32_t AppDataVersion() {
    return BasicInfo.wordSettings.size() > 15 ? BasicInfo.wordSettings[15] : 0;
}

bool AppStopsUpdate() {
    return SaveLoadedFlag || Runtime.stateReplaced || Runtime.runState == -1;
}

void AppCloseWindows(Game_Application& app) {
    app.messageWindow.Close();
    app.choiceWindow.Close();
}

// A save was loaded or the game reset: the windows, the map view and the runners start
// again from the replaced state.
void AppRebuildAfterReplacement(Game_Application& app) {
    Runtime.textInputState = 0;
    SystemState.textEntryResult = -1;
    app.choiceWindow.Close();
    app.mapView.Rebuild();
    app.messageWindow.Close();
    Runtime.stateReplaced = 0;
    SaveLoadedFlag = false;
    SystemState.mainRunner.Setup(true);
    app.commonEventRunners = BuildCommonEventRunners();
    MapState.FrameUpdate();
}

void AppUpdateWindowsAndEffects(Game_Application& app) {
    app.choiceWindow.Update();
    app.messageWindow.Update();
    SoundManager.Update();
    Runtime.FrameUpdate(FrameStep);
}

void AppDraw(Game_Application& app) {
    MxLib::DrawScreenClearAll();
    app.pacer.drawAccumulator = 0.0f;
    if (!Runtime.placeMoveUnderWay) app.mapView.Draw();
    app.drawnAndPresentable = true;
}

}  // namespace

Game_Application::Game_Application() {
    CurrentApplication = this;
    pacer.drawAccumulator = 1.0f;
}

Game_Application::~Game_Application() {
    if (CurrentApplication == this) CurrentApplication = nullptr;
}

void Game_Application::CreateMaskAndWindows() {
    messageWindow.Close();
    choiceWindow.Close();
}

void Game_Application::RunMode() {
    if (Runtime.runState == 1) FrameLoop(*this);
}

void ApplyMapChange(Game_Application& app) {
    Runtime.pendingPlaceMove = 0;
    bool changed = false;
    if (Runtime.pendingMap != MapState.mapNumber) {
        SoundManager.ReleaseIdleSounds(false);
        MapState.SetupEvents(Runtime.pendingMap);
        if (Runtime.runState == -1) return;
        MapState.StartMapMusic();
        changed = true;
    }
    Player.PlaceAndCenter(Runtime.pendingX, Runtime.pendingY);
    if (changed) {
        Player.ResetAnimation();
        Player.GatherFollowers();
    }
    MapState.pageRefreshRequested = true;
    MapState.FrameUpdate();
    if (changed) {
        app.mapView.Rebuild();
        app.commonEventRunners = BuildCommonEventRunners();
    }
}

void UpdateFrame(Game_Application& app) {
    if (MapState.mapNumber == -1) ApplyMapChange(app);
    if (Runtime.runState == -1) return;
    if (Runtime.stateReplaced) AppRebuildAfterReplacement(app);
    if (Runtime.tileFlagsStale) {
        Runtime.tileFlagsStale = 0;
        app.mapView.RebuildTileFlags(false);
    }
    if (AppDataVersion() >= kPlayerFirstFromVersion) {
        MapState.FrameUpdate();
        Player.FrameUpdate(false, true);
        app.mapView.UpdateScroll();
        SystemState.mainRunner.FrameUpdate();
        UpdateCommonEventRunners(app.commonEventRunners);
        if (AppStopsUpdate()) return;
        Player.FrameUpdate(true, false);
        if (Runtime.pendingPlaceMove) ApplyMapChange(app);
        AppUpdateWindowsAndEffects(app);
    } else {
        MapState.FrameUpdate();
        SystemState.mainRunner.FrameUpdate();
        UpdateCommonEventRunners(app.commonEventRunners);
        if (AppStopsUpdate()) return;
        Player.FrameUpdate(true, true);
        if (Runtime.pendingPlaceMove) ApplyMapChange(app);
        AppUpdateWindowsAndEffects(app);
        app.mapView.UpdateScroll();
    }
    app.mapView.SetScrollOrigin(MapState.displayX / 4, MapState.displayY / 4);
    if (Runtime.characterGraphicsChanged) app.mapView.ReloadEventGraphics();
    app.drawnAndPresentable = false;
    if (app.pacer.drawThisFrame && !Runtime.drawingHeld) AppDraw(app);
    Runtime.characterGraphicsChanged = 0;
}

void FrameLoop(Game_Application& app) {
    Game_FrameClock& clock = app.Clock();
    app.pacer.Start(clock, FrameStep);
    app.mapView.Rebuild();
    app.commonEventRunners = BuildCommonEventRunners();
    if (clock.PumpEnded()) return;
    StartFramePolling();
    for (;;) {
        if (!app.pacer.Pace(clock, UpdateRateSampler.rate, SystemState.DrawRateFactor(), app.drawnAndPresentable,
                            Runtime.frameWaitAdjustmentMs))
            return;
        app.pacer.BeginFrame(clock);
        if (app.drawnAndPresentable) MxLib::FramePresent();
        PollInput();
        if (ReplayPlaying && ReplayFinished) {
            ReplayPlaying = ReplayFinished = false;
            Runtime.runState = 0;
            AppCloseWindows(app);
            return;
        }
        for (size_t i = Runtime.frameStampsUs.size() - 1; i > 0; --i)
            Runtime.frameStampsUs[i] = Runtime.frameStampsUs[i - 1];
        Runtime.frameStampsUs[0] = clock.NowUs();
        UpdateFrame(app);
        ++app.framesRun;
        if (app.frameLimit != 0 && app.framesRun >= app.frameLimit) Runtime.runState = -1;
        if (Runtime.runState == -1) return;
        UpdateRateSampler.CountFrame(clock.NowMs());
        if (Runtime.runState != 1) {
            AppCloseWindows(app);
            MidiDll::Instance().Stop();
            SoundManager.StopEffects(0);
            SoundManager.ReleaseIdleSounds(true);
            return;
        }
        app.pacer.frameTimeMs = app.pacer.baseFrameTimeMs;
        if (ReplayPlaying && InputState.decideLive)
            app.pacer.frameTimeMs = InputState.subLive ? kReplayFastestFrameMs : kReplayFastFrameMs;
        if (ReplayPlaying && InputState.cancelLive) ReplayFinished = true;
    }
}
