#include "runtime/shell/game_application.h"

#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_host.h"
#include "runtime/events/file_operation.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_event.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/screen_layer.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_downloader.h"
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "runtime/shell/map_music_link.h"
#include "runtime/shell/midi_dll.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/test_play_hotkeys.h"
#include "runtime/shell/text_entry_field.h"
#include "runtime/shell/text_input_colors.h"
#include "runtime/shell/title_bar_info.h"

Game_Application* CurrentApplication = nullptr;

namespace {

// Data of this version and below run the interpreter before the player moves.
constexpr int32_t kPlayerFirstFromVersion = 231;
// Replay fast-forward: frame lengths while the first action (and the third) is held.
constexpr int32_t kReplayFastFrameMs = 5;
constexpr int32_t kReplayFastestFrameMs = 1;
// The frame counter of the system state wraps here.
constexpr int32_t kFrameCounterWrap = 10000000;
// Sounds that come back after a state replacement fade in over this many frames.
constexpr int32_t kRestoreFadeFrames = 20;

int32_t AppDataVersion() {
    return BasicInfo.wordSettings.size() > 15 ? BasicInfo.wordSettings[15] : 0;
}

int32_t AppByteSetting(size_t index) {
    return index < BasicInfo.byteSettings.size() ? BasicInfo.byteSettings[index] : 0;
}

void AppStep(const char* step) {
    if (FrameStepHook) FrameStepHook(step);
}

bool AppStopsUpdate() {
    return SaveLoadedFlag || Runtime.stateReplaced || Runtime.runState == -1;
}

void AppCloseWindows(Game_Application& app) {
    app.messageWindow.Close();
    app.choiceWindow.Close();
}

// A save was loaded or the game reset: the windows, the map view, the sound and the
// runners start again from the replaced state.
void AppRebuildAfterReplacement(Game_Application& app) {
    AppStep("restore");
    Runtime.textInputState = 0;
    SystemState.textEntryResult = -1;
    app.choiceWindow.Close();
    GraphicCache.ReleaseAllGraphics();
    app.mapView.Rebuild();
    app.choiceWindow.LoadGraphics();
    app.messageWindow.Close();
    app.messageWindow.LoadCursorGraphic();
    Runtime.stateReplaced = 0;
    SaveLoadedFlag = false;
    RestorePlayingSounds(kRestoreFadeFrames);
    VariableDatabase.systemLink = &SystemDatabase;
    VariableDatabase.userLink = &UserDatabase;
    VariableDatabase.variableLink = &VariableDatabase;
    // Events a ".common" file added since the start are dropped here: their file slots and
    // names go with them, so the file loads again when a command asks for it.
    ReloadCommonEvents(CommonFileSlotMap, CommonEventNameMap);
    VariableStore.PrecompileCommonEvents();
    if (Runtime.reloadMapTiles) {
        Runtime.reloadMapTiles = 0;
        MapState.ReloadMapTiles(MapState.mapNumber);
    }
    SystemState.mainRunner.Setup(true);
    app.commonEventRunners = BuildCommonEventRunners();
    MapRestoringUpdate = true;
    MapState.FrameUpdate();
    MapRestoringUpdate = false;
    if (Runtime.clearAndFlipRequest) {
        Runtime.clearAndFlipRequest = 0;
        MxLib::DrawScreenClearAll();
        MxLib::FramePresent();
    }
}

void AppUpdateWindowsAndEffects(Game_Application& app) {
    AppStep("choice window");
    app.choiceWindow.Update();
    AppStep("message window");
    app.messageWindow.Update();
    AppStep("pictures");
    PictureTable.UpdatePictures();
    AppStep("sound");
    SoundManager.Update();
    AppStep("run state");
    Runtime.FrameUpdate(FrameStep);
    AppStep("screen effects");
    SystemState.UpdateEffects();
}

// The game's update for one frame; false when it stopped early (a save was loaded, the
// state was replaced or the game ends).
bool AppUpdateGame(Game_Application& app) {
    if (AppDataVersion() >= kPlayerFirstFromVersion) {
        AppStep("map state");
        MapState.FrameUpdate();
        AppStep("player movement");
        Player.FrameUpdate(false, true);
        AppStep("map scroll");
        app.mapView.UpdateScroll();
        AppStep("download");
        Downloader.Poll();
        AppStep("main runner");
        SystemState.mainRunner.FrameUpdate();
        AppStep("common events");
        UpdateCommonEventRunners(app.commonEventRunners);
        if (AppStopsUpdate()) return false;
        AppStep("player input");
        Player.FrameUpdate(true, false);
        if (Runtime.pendingPlaceMove) ApplyMapChange(app);
        AppUpdateWindowsAndEffects(app);
        return true;
    }
    AppStep("map state");
    MapState.FrameUpdate();
    AppStep("main runner");
    SystemState.mainRunner.FrameUpdate();
    AppStep("common events");
    UpdateCommonEventRunners(app.commonEventRunners);
    if (AppStopsUpdate()) return false;
    AppStep("player");
    Player.FrameUpdate(true, true);
    if (Runtime.pendingPlaceMove) ApplyMapChange(app);
    AppUpdateWindowsAndEffects(app);
    AppStep("map scroll");
    app.mapView.UpdateScroll();
    AppStep("download");
    Downloader.Poll();
    return true;
}

// The map and everything drawn over it, while no place move empties the screen.
void AppDrawScene(Game_Application& app) {
    AppStep("tone");
    SystemState.DrawColorTone(0, 0, nullptr);
    if (SystemState.mapVisible) {
        AppStep("map view");
        app.mapView.Draw();
    } else {
        AppStep("frozen screen");
        Runtime.DrawCapturedScreen();
    }
    AppStep("tone");
    SystemState.DrawColorTone(1, 0, nullptr);
    SystemState.DrawColorTone(0, 1, nullptr);
    MxLib::DrawModeSet(AppByteSetting(18));
    // One pixel in colour 0 through the multiplying blend settles the blend state before
    // what is drawn over the map.
    MxLib::BlendModeSet(2, 255);
    MxLib::FillBoxDraw(0, 0, 1, 1, 0);
    MxLib::BlendModeSet(0, 255);
    AppStep("filter 1");
    SystemState.ApplyScreenFilter(1);
    AppStep("snapshot");
    if (SystemState.TakeSnapshot(1) == 1) ReleaseImageByName("<MAP_SCREENSHOT>");
    AppStep("pictures 0");
    PictureTable.DrawPictures(0);
    MxLib::DrawBrightnessSet(255, 255, 255);
    AppStep("message window");
    app.messageWindow.Draw();
    AppStep("choice window");
    app.choiceWindow.Draw();
    AppStep("pictures 1");
    PictureTable.DrawPictures(1);
    MxLib::DrawModeSet(0);
    AppStep("flash");
    SystemState.DrawFlash();
    AppStep("transition");
    Runtime.DrawTransition();
    AppStep("text input");
    ApplyTextInputColors(SystemState.mainRunner);
    for (Game_Event& event : MapState.events) event.ApplyTextInputColors();
    for (Game_CommonEventRunner& runner : app.commonEventRunners) runner.ApplyTextInputColors();
}

void AppDraw(Game_Application& app) {
    const int64_t startUs = app.Clock().NowUs();
    AppStep("filter 0");
    SystemState.ApplyScreenFilter(0);
    AppStep("clear");
    MxLib::DrawScreenClearAll();
    app.pacer.drawAccumulator = 0.0f;
    MxLib::DrawModeSet(0);
    if (!Runtime.placeMoveUnderWay) {
        AppDrawScene(app);
    } else {
        AppStep("transition");
        Runtime.DrawTransition();
    }
    UpdateTitleBarInfo();
    AppStep("filter 2");
    SystemState.ApplyScreenFilter(2);
    Runtime.characterGraphicsChanged = 0;
    Runtime.drawTimesUs[0] = app.Clock().NowUs() - startUs;
    app.drawnAndPresentable = true;
}

// The restart command (1001) restarts as the extended operation's restart does: the
// command line it passes is the one the game started with.
void AppRestartProgram(const std::string&) {
    RestartProgram();
}

// The end-game command (175) ends the program where it stands: nothing more of the frame
// runs, so no parallel event after it executes a line or writes a file.
void AppEndGame() {
    ExitRuntime();
    FatalExit(0);
}

}  // namespace

std::function<void(const char* step)> FrameStepHook;

Game_Application::Game_Application() {
    CurrentApplication = this;
    // A runner stopped during a transition ends it through the run state.
    EventHost.stopTransition = [] { Runtime.StopTransition(); };
    InstallTextEntryHooks(true);
    RestartProgramHook = RestartProgram;
    ProgramControl.restartProgram = AppRestartProgram;
    ProgramControl.endGame = AppEndGame;
    pacer.drawAccumulator = SystemState.DrawRateFactor();
}

Game_Application::~Game_Application() {
    if (CurrentApplication == this) {
        CurrentApplication = nullptr;
        EventHost.stopTransition = nullptr;
        InstallTextEntryHooks(false);
        RestartProgramHook = nullptr;
        ProgramControl.restartProgram = nullptr;
        ProgramControl.endGame = nullptr;
    }
}

void Game_Application::CreateMaskAndWindows() {
    messageWindow.LoadCursorGraphic();
    choiceWindow.LoadGraphics();
    const Game_ScreenLayer& layer = ScreenLayer();
    if (layer.maskScreenCreate) layer.maskScreenCreate();
    if (layer.maskScreenUseSet) layer.maskScreenUseSet(0);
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
    Player.ResetAnimation();
    MapState.pageRefreshRequested = true;
    // The player's next update takes the party's shadow from the system state again.
    Player.loadedShadow = -1;
    MapState.FrameUpdate();
    if (changed) {
        GraphicCache.ReleaseAllGraphics();
        app.mapView.Rebuild(true);
        // Parallel common events run on across maps: only a list that a load or a reload
        // emptied is built again.
        if (app.commonEventRunners.empty()) app.commonEventRunners = BuildCommonEventRunners();
    }
    Player.GatherFollowers();
}

void UpdateFrame(Game_Application& app) {
    if (MapState.mapNumber == -1) ApplyMapChange(app);
    if (Runtime.runState == -1) return;
    if (Runtime.stateReplaced) AppRebuildAfterReplacement(app);
    // A game may write the counter: the step wraps as 32-bit integers do.
    SystemState.animationCounter = EventAdd(SystemState.animationCounter, 1) % kFrameCounterWrap;
    if (Runtime.tileFlagsStale) {
        Runtime.tileFlagsStale = 0;
        app.mapView.RebuildTileFlags(SystemState.mapDrawMode == 1);
    }
    const bool updated = AppUpdateGame(app);
    // A load judged during the update replaces the game now that no runner runs. The common
    // events' runners go before the save comes in, as the map events do: one that waits for
    // typed text hands its text back to the game it ran in, not to the loaded one.
    if (SaveLoadPending()) app.commonEventRunners.clear();
    ApplyPendingSaveLoad();
    if (!updated) return;
    AppStep("save writes");
    ErrorBoxHooksInstalled().flushPendingSaveWrites();
    // The update's duration takes the newest stamp's place for the title bar.
    Runtime.frameStampsUs[0] = app.Clock().NowUs() - Runtime.frameStampsUs[0];
    app.mapView.SetScrollOrigin(MapState.displayX / 4, MapState.displayY / 4);
    if (Runtime.characterGraphicsChanged) app.mapView.ReloadEventGraphics();
    app.drawnAndPresentable = false;
    if (app.pacer.drawThisFrame && !Runtime.drawingHeld) AppDraw(app);
    if (DebugTextChanged == 1) {
        AppStep("debug window");
        ErrorBoxHooksInstalled().refreshDebugWindow();
        DebugTextChanged = 0;
    }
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
        if (app.afterFrame) app.afterFrame(app);
        ++app.framesRun;
        if (app.frameLimit != 0 && app.framesRun >= app.frameLimit) Runtime.runState = -1;
        if (Runtime.runState == -1) return;
        HandleTestPlayHotkeys();
        FrameRateSampler(true, clock.NowMs());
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
