// The frame loop's pacing on a still screen over the real window, clocks and message pump
// (a desktop, a virtual X server, or SDL's offscreen driver when there is no display): the
// share of one core the player uses while it shows the same frame at 60 frames a second.
// Beside it the same loop with the old waits (sleeps of 1 ms that stop 4 ms early and spin
// the rest, and a last wait that spins on the pump), as the peer to beat. The goal is at
// most 5 % of a core at 60 frames a second.
//
// Then a still scene (a screen of tiles) drawn every frame as the map view draws it: plain,
// under the grey screen filter of the demo's cellar, and under that filter recomputed every
// frame as it was before the filtered picture was kept. The goal: the filtered still scene
// within 1.5 times the plain one's share of a core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"
#include "platform/services.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/frame_loop.h"
#include "runtime/shell/global_objects.h"

namespace {

constexpr int64_t kOldSpinUs = 4000;

// The waits as they were: the layer's clock, but every wait spins its last 4 ms and the
// pacer's last wait spins on the pump.
class OldWaitsClock final : public Game_FrameClock {
public:
    int32_t NowMs() override { return LayerFrameClock().NowMs(); }
    int64_t NowUs() override { return LayerFrameClock().NowUs(); }
    void WaitMs(int32_t ms) override {
        const int64_t end = NowUs() + int64_t(ms) * 1000;
        while (NowUs() < end - kOldSpinUs) {
            if (PumpEnded()) return;
            Platform::Clock().SleepMs(1);
        }
        while (NowUs() < end) {
        }
    }
    bool PumpEnded() override { return LayerFrameClock().PumpEnded(); }
};

bool StartWindow() {
    static bool installed = false;
    if (!installed) {
        // Without a display the offscreen driver stands in: the pump and the waits are the same.
        const char* display = std::getenv("DISPLAY");
        if ((!display || !*display) && !std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Platform::Install(Platform::NativeServices());
        installed = true;
    }
    MxLib::LogEnable(0);
    return MxLib::LibraryStart() == 0;
}

// What each frame draws before it is presented.
using FrameDraw = void (*)();

void NoDraw() {}

void RunStillScreen(benchmark::State& state, Game_FrameClock& clock, FrameDraw draw = NoDraw,
                    FrameDraw prepare = NoDraw) {
    if (!StartWindow()) {
        state.SkipWithError("the window could not open");
        return;
    }
    prepare();
    Game_FramePacer pacer;
    int32_t waitAdjustmentMs = 0;
    pacer.Start(clock, 1);
    pacer.BeginFrame(clock);
    const std::clock_t cpuStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // 60 measured frames a second: the precise pacing the player uses at full speed.
        if (!pacer.Pace(clock, 60, 1.0f, true, waitAdjustmentMs)) {
            state.SkipWithError("the window closed");
            break;
        }
        pacer.BeginFrame(clock);
        draw();
        MxLib::FramePresent();
    }
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    SystemState = Game_SystemState();
    MxLib::LibraryStop();
    MxLib::LogEnable(1);
    if (wall <= 0) return;
    state.counters["core_percent"] = 100.0 * cpu / wall;
    state.counters["fps"] = double(state.iterations()) / wall;
}

void StillScreen(benchmark::State& state) {
    RunStillScreen(state, LayerFrameClock());
}
BENCHMARK(StillScreen)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void StillScreenOldWaits(benchmark::State& state) {
    OldWaitsClock clock;
    RunStillScreen(state, clock);
}
BENCHMARK(StillScreenOldWaits)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- a still scene, plain and under a screen filter ----

MxLib::HANDLE_ID g_tiles[4] = {-1, -1, -1, -1};

// Four 32 x 32 tiles of a few colours each, as a tile set gives them.
void MakeTiles() {
    static constexpr uint32_t kColours[4][3] = {{0x3C8C3C, 0x2E7A2E, 0xC8B464},
                                                {0x5A5A6E, 0x46465A, 0x8C8CA0},
                                                {0x285A8C, 0x3C6EA0, 0xDCE6F0},
                                                {0x8C6E46, 0x785A32, 0x3C8C3C}};
    for (int t = 0; t < 4; ++t) {
        g_tiles[t] = MxLib::ScreenGraphCreate(32, 32, 0);
        MxLib::DrawScreenSet(g_tiles[t]);
        const auto rgb = [](uint32_t c) { return MxLib::ScreenColorFromRgb(c >> 16, (c >> 8) & 0xFF, c & 0xFF); };
        MxLib::FillBoxDraw(0, 0, 32, 32, rgb(kColours[t][0]));
        MxLib::FillBoxDraw(4, 4, 20, 14, rgb(kColours[t][1]));
        MxLib::FillBoxDraw(18, 20, 30, 30, rgb(kColours[t][2]));
    }
    MxLib::DrawScreenSet(MxLib::kScreenBack);
}

void DrawTiles() {
    MxLib::BlendModeSet(0, 255);
    for (int y = 0; y < ScreenHeight; y += 32)
        for (int x = 0; x < ScreenWidth; x += 32) MxLib::GraphDraw(x, y, g_tiles[(x / 32 * 7 + y / 32 * 3) % 4], 0);
}

// The frame as the application draws it: the filter's stage 0 (the screen drawn on), the
// scene, then stages 1 and 2 (the filter, the filtered screen onto the back screen).
void DrawScene() {
    SystemState.ApplyScreenFilter(0);
    MxLib::DrawScreenClearAll();
    DrawTiles();
    SystemState.ApplyScreenFilter(1);
    SystemState.ApplyScreenFilter(2);
}

// The demo cellar's filter: saturation -200, brightness -60, reached at once.
void PrepareFilter() {
    MakeTiles();
    SystemState = Game_SystemState();
    SystemState.SetScreenFilter(1, 0, -200, -60, 0);
}

// The same filter run every frame on the drawn screen, as before the picture was kept.
void DrawSceneRecomputed() {
    MxLib::DrawScreenSet(SystemState.filterScreen);
    MxLib::DrawScreenClearAll();
    DrawTiles();
    MxLib::GraphFilterApply(SystemState.filterScreen, 5, 0, 0, -200, -60);
    MxLib::DrawScreenSet(MxLib::kScreenBack);
    MxLib::BlendModeSet(0, 255);
    MxLib::GraphDraw(0, 0, SystemState.filterScreen, 0);
}

void StillScene(benchmark::State& state) {
    RunStillScreen(state, LayerFrameClock(), DrawScene, MakeTiles);
}
BENCHMARK(StillScene)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void StillFilteredScene(benchmark::State& state) {
    RunStillScreen(state, LayerFrameClock(), DrawScene, PrepareFilter);
}
BENCHMARK(StillFilteredScene)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void StillFilteredSceneRecomputed(benchmark::State& state) {
    RunStillScreen(state, LayerFrameClock(), DrawSceneRecomputed, PrepareFilter);
}
BENCHMARK(StillFilteredSceneRecomputed)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
