// The demo game run headless by the game main for 3,600 frames (a minute of play) without
// pacing: start-up, the title, the replayed walk, talk, choice and map change, then the cellar. Reports
// the frames a second of the frame loop alone (from the first presented frame to the last);
// the goal is 1,200 (20 times real time) on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "platform/headless.h"
#include "runtime/shell/demo_run.h"

namespace {

constexpr uint64_t kFrames = 3600;

void DemoHeadless(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tarq_demo_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    // The title's "Start" and a typed name, then the walk.
    std::vector<DemoRun::Hold> script = {{120, 0}, {1, DemoRun::kDecide}, {60, 0}, {1, DemoRun::kDecide}, {20, 0},
                                         {40, 0, u"Tarq\r"}, {40, 0}, {1, DemoRun::kDecide}, {40, 0}, {60, 0}, {32, DemoRun::kRight}, {4, DemoRun::kUp}, {20, 0},
                                         {1, DemoRun::kDecide}, {60, 0}, {1, DemoRun::kDecide}, {40, 0},
                                         {1, DemoRun::kDecide}, {60, 0}, {90, DemoRun::kRight}, {120, 0},
                                         {32, DemoRun::kDown}};
    // Then back and forth in the cellar until the minute is over.
    for (int i = 0; i < 40; ++i) {
        script.push_back({40, DemoRun::kRight});
        script.push_back({40, DemoRun::kLeft});
    }
    double fps = 0;
    for (auto _ : state) {
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        DemoRun::Session session(folder.string(), TARQ_SOURCE_DIR "/demo");
        if (!session.Built()) {
            state.SkipWithError(session.BuildError().c_str());
            break;
        }
        std::chrono::steady_clock::time_point first, last;
        uint64_t presented = 0;
        session.Run(kFrames, DemoRun::ReplayOf(script), [&](uint64_t n, const DemoRun::Frame&) {
            last = std::chrono::steady_clock::now();
            if (n == 1) first = last;
            presented = n;
        }, false);
        const double seconds = std::chrono::duration<double>(last - first).count();
        if (presented > 1 && seconds > 0) fps = double(presented - 1) / seconds;
    }
    std::filesystem::remove_all(folder);
    state.counters["fps"] = fps;
}
BENCHMARK(DemoHeadless)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
