// The dispatcher on pre-compiled lines: an endless loop of "variable += a + b" (210010 and
// 498000), run for 100,000 lines per pass up to the step budget, beside the same additions
// in a plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/bound_value.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"

namespace {

constexpr int32_t kRunnerBenchLines = 100000;

void BM_DispatchFastAddLoop(benchmark::State& state) {
    static Game_Database system;
    Game_DbType rows;
    rows.fieldCodes = {1000};
    rows.data.assign(16, Game_DbData{{0}, {}});
    system.types.assign(24, rows);
    system.typeInfos.resize(24);
    static Game_CommonEventList commons;
    EventHost.systemDatabase = &system;
    EventHost.commonEvents = &commons;
    static Game_VariableStore store;
    store.Reset();
    EventHost.store = &store;
    // Each pass ends at the line budget, whose error box stays silent: the interpreter runs
    // on a run state of its own while the game's (the global one) is not running.
    static Game_Runtime run;
    run.runState = 1;
    EventHost.run = &run;
    ErrorBoxGameStarted = true;
    store.variableSets[0][1] = 2;
    store.variableSets[0][2] = 3;

    std::vector<Game_EventCommand> list(3);
    list[0].intArgs = {210010};
    list[0].boundValues = {BindVariableSet(0, 0), BindVariableSet(0, 1), BindVariableSet(0, 2)};
    list[1].intArgs = {498000};
    list[1].jumpTargets = {-1};
    list[2].intArgs = {-1};
    Game_CommandRunner runner;
    runner.Start(&list, -1, -1);
    for (auto _ : state) {
        run.executedLines = kExecutedLineLimit - kRunnerBenchLines;
        runner.waitFrames = 0;
        runner.FrameUpdate();
    }
    benchmark::DoNotOptimize(store.variableSets[0][0]);
    state.SetItemsProcessed(state.iterations() * kRunnerBenchLines);
}
BENCHMARK(BM_DispatchFastAddLoop);

// The peer: the same additions, one per step, through the same three cells.
void BM_PlainAddLoop(benchmark::State& state) {
    std::vector<int32_t> cells{0, 2, 3};
    for (auto _ : state) {
        for (int32_t i = 0; i < kRunnerBenchLines / 2; ++i) {
            benchmark::DoNotOptimize(cells.data());
            cells[0] = int32_t(uint32_t(cells[0]) + uint32_t(cells[1]) + uint32_t(cells[2]));
        }
    }
    benchmark::DoNotOptimize(cells[0]);
    state.SetItemsProcessed(state.iterations() * kRunnerBenchLines);
}
BENCHMARK(BM_PlainAddLoop);

}  // namespace

BENCHMARK_MAIN();
