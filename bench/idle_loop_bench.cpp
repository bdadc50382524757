// The frame loop's pacing on a still screen over the real window, clocks and message pump
// (a desktop, a virtual X server, or SDL's offscreen driver when there is no display): the
// share of one core the player uses while it shows the same frame at 60 frames a second.
// Beside it the same loop with the old waits (sleeps of 1 ms that stop 4 ms early and spin
// the rest, and a last wait that spins on the pump), as the peer to beat. The goal is at
// most 5 % of a core at 60 frames a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/graphics/graphics_state.h"
#include "platform/services.h"
#include "runtime/shell/frame_loop.h"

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

void RunStillScreen(benchmark::State& state, Game_FrameClock& clock) {
    if (!StartWindow()) {
        state.SkipWithError("the window could not open");
        return;
    }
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
        MxLib::FramePresent();
    }
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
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

}  // namespace

BENCHMARK_MAIN();
