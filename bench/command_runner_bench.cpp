// The dispatcher on pre-compiled lines: an endless loop of "variable += a + b" (210010 and
// 498000), run for 100,000 lines per pass up to the step budget, beside the same additions
// in a plain loop. Before the timing, both sides' additions pass by pass are compared.
#include <cstdint>
#include <string>
#include <vector>

#include "bench_check.h"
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

// The runner on the loop, over a store whose cells 1 and 2 hold 2 and 3.
struct RunnerLoop {
    Game_CommandRunner runner;
    std::vector<Game_EventCommand> list;

    RunnerLoop() {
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

        list.resize(3);
        list[0].intArgs = {210010};
        list[0].boundValues = {BindVariableSet(0, 0), BindVariableSet(0, 1), BindVariableSet(0, 2)};
        list[1].intArgs = {498000};
        list[1].jumpTargets = {-1};
        list[2].intArgs = {-1};
        runner.Start(&list, -1, -1);
    }
    // One pass: kRunnerBenchLines - 1 lines (the budget's last line is not run).
    void Pass() {
        EventHost.run->executedLines = kExecutedLineLimit - kRunnerBenchLines;
        runner.waitFrames = 0;
        runner.FrameUpdate();
    }
    int32_t Sum() const { return EventHost.store->variableSets[0][0]; }
};

// The peer's pass: the same additions, one per step, through the same three cells.
void PlainPass(std::vector<int32_t>& cells) {
    for (int32_t i = 0; i < kRunnerBenchLines / 2; ++i) {
        benchmark::DoNotOptimize(cells.data());
        cells[0] = int32_t(uint32_t(cells[0]) + uint32_t(cells[1]) + uint32_t(cells[2]));
    }
}

// Each side's additions, pass by pass. The line budget stops a pass before the line that would
// reach it, so a pass of the runner runs kRunnerBenchLines - 1 lines: its additions alternate
// 50,000 and 49,999 while the plain loop's passes make 50,000 each. Every sum must be the
// additions made times 5.
TARQ_BENCH_CHECK(RunnerAndPlainLoopAddTheSame) {
    RunnerLoop loop;
    std::vector<int32_t> cells{0, 2, 3};
    std::string passes;
    bool same = true;
    int64_t made = 0, plainMade = 0;
    for (int pass = 0; pass < 4; ++pass) {
        const int32_t before = loop.Sum();
        loop.Pass();
        PlainPass(cells);
        const int32_t added = (loop.Sum() - before) / 5;
        made += added;
        plainMade += kRunnerBenchLines / 2;
        passes += (pass ? ", " : "") + std::to_string(added);
        same = same && (loop.Sum() - before) % 5 == 0 && added == (pass % 2 == 0 ? 50000 : 49999);
    }
    same = same && int64_t(loop.Sum()) == made * 5 && int64_t(cells[0]) == plainMade * 5;
    return {same, "additions per pass: " + passes + " (the plain loop's: " + std::to_string(kRunnerBenchLines / 2) +
                      " each); each sum is its additions times 5"};
}

void BM_DispatchFastAddLoop(benchmark::State& state) {
    RunnerLoop loop;
    for (auto _ : state) loop.Pass();
    benchmark::DoNotOptimize(loop.Sum());
    state.SetItemsProcessed(state.iterations() * (kRunnerBenchLines - 1));
}
BENCHMARK(BM_DispatchFastAddLoop);

void BM_PlainAddLoop(benchmark::State& state) {
    std::vector<int32_t> cells{0, 2, 3};
    for (auto _ : state) PlainPass(cells);
    benchmark::DoNotOptimize(cells[0]);
    state.SetItemsProcessed(state.iterations() * kRunnerBenchLines);
}
BENCHMARK(BM_PlainAddLoop);

}  // namespace

TARQ_BENCH_MAIN();
