#pragma once
// The application object the game main builds once and drives from its main loop: the map
// view, the message and choice windows, the frame pacing and a two-entry mode table by run
// state (0 idle, 1 the frame loop). Each frame updates the whole game in a fixed order and
// draws it.
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/events/common_event_runner.h"
#include "runtime/map/map_view.h"
#include "runtime/presentation/choice_window.h"
#include "runtime/presentation/message_window.h"
#include "runtime/shell/frame_loop.h"

class Game_Application {
public:
    MapView mapView;
    Game_MessageWindow messageWindow;
    Game_ChoiceWindow choiceWindow;
    Game_FramePacer pacer;
    bool drawnAndPresentable = false;
    // The parallel common events' runners, built with the first map and again after a load;
    // they run on across map changes.
    std::vector<Game_CommonEventRunner> commonEventRunners;
    // The clock the frame loop paces on; the layer's unless a test sets its own.
    Game_FrameClock* clock = nullptr;
    // Frames run by the frame loop since the application was built, and the bound after
    // which the run state becomes -1 (0: none; headless runs set it).
    uint64_t framesRun = 0;
    uint64_t frameLimit = 0;
    // Called after each frame's update and drawing when set (tests look at the frame).
    std::function<void(Game_Application&)> afterFrame;

    Game_Application();
    ~Game_Application();
    Game_Application(const Game_Application&) = delete;
    Game_Application& operator=(const Game_Application&) = delete;

    // Window graphics and the mask, at every (re)start.
    void CreateMaskAndWindows();
    // The mode-table entry of the run state: 1 the frame loop, anything else idle.
    void RunMode();

    Game_FrameClock& Clock() { return clock ? *clock : LayerFrameClock(); }
};

// Runs frames until the run state leaves 1 or the message pump reports the end.
void FrameLoop(Game_Application& app);
// One frame of game update and drawing.
void UpdateFrame(Game_Application& app);
// Carries out the pending place move of the run state.
void ApplyMapChange(Game_Application& app);

// Each step of the frame's update and drawing reports its name here when set, so tests
// can follow the order.
extern std::function<void(const char* step)> FrameStepHook;

// The application while one exists (the windows' commands reach it); null otherwise.
extern Game_Application* CurrentApplication;
