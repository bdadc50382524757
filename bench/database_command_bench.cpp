// Command 250 on variable-database cells: a list of 1,000 lines that add a variable into a
// cell and read the cell back into a variable, over 100 rows, run in its general form and
// pre-compiled, beside the same accesses to a plain vector of rows in the same run. Before
// the timing, both forms and the peer run the list twice and their cells and last reads are
// compared.
#include <cstdint>
#include <string>
#include <vector>

#include "bench_check.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/database_commands.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"

namespace {

constexpr int32_t kDatabaseBenchRows = 100;
constexpr int32_t kDatabaseBenchLines = 1000;

struct DatabaseBenchScene {
    Game_Database variable, system;
    Game_CommonEventList commons;
    Game_VariableStore store;
    Game_Runtime run;

    DatabaseBenchScene() {
        Game_DbType rows;
        rows.fieldCodes = {1000, 1001};
        rows.data.assign(kDatabaseBenchRows, Game_DbData{{0, 0}, {}});
        variable.kind = 1;
        variable.types = {rows};
        variable.typeInfos.resize(1);
        Game_DbType sets;
        sets.fieldCodes = {1000};
        sets.data.assign(16, Game_DbData{{0}, {}});
        system.kind = 2;
        system.types.assign(24, sets);
        system.typeInfos.resize(24);
        EventHost.variableDatabase = &variable;
        EventHost.systemDatabase = &system;
        EventHost.commonEvents = &commons;
        store.Reset();
        EventHost.store = &store;
        run.runState = 1;
        EventHost.run = &run;
        ErrorBoxGameStarted = true;
        InstallDatabaseCommands();
        // Row d: cell += variable 1, then variable 2 = the cell.
        commons.Resize(1);
        std::vector<Game_EventCommand>& list = commons.events[0].commands;
        list.clear();
        for (int32_t i = 0; i < kDatabaseBenchLines / 2; ++i) {
            const int32_t data = i % kDatabaseBenchRows;
            Game_EventCommand write, read;
            write.intArgs = {250, 0, data, 0, 1 << 4, 2000001};
            read.intArgs = {250, 0, data, 0, 1 << 12, 2000002};
            list.push_back(write);
            list.push_back(read);
        }
        Game_EventCommand end;
        end.intArgs = {-1};
        list.push_back(end);
        store.variableSets[0][1] = 3;
    }
    void RunList() {
        Game_CommandRunner runner;
        runner.Start(&commons.events[0].commands, -1, 0);
        run.executedLines = 0;
        runner.FrameUpdate();
    }
};

// The peer's pass: the same adds and reads on a plain vector of rows; returns the last read.
int32_t PlainRowsPass(std::vector<std::vector<int32_t>>& rows, int32_t add) {
    int32_t out = 0;
    for (int32_t i = 0; i < kDatabaseBenchLines / 2; ++i) {
        benchmark::DoNotOptimize(rows.data());
        int32_t& cell = rows[size_t(i % kDatabaseBenchRows)][0];
        cell = int32_t(uint32_t(cell) + uint32_t(add));
        out = cell;
        benchmark::DoNotOptimize(out);
    }
    return out;
}

// Two runs of the list in each form against two passes of the peer: the same cells, and the
// last cell read into variable 2.
TARQ_BENCH_CHECK(BothFormsAndPlainRowsEndTheSame) {
    std::vector<std::vector<int32_t>> rows(kDatabaseBenchRows, std::vector<int32_t>(2, 0));
    PlainRowsPass(rows, 3);
    const int32_t out = PlainRowsPass(rows, 3);
    for (const bool prepared : {false, true}) {
        DatabaseBenchScene scene;
        if (prepared) scene.store.PrecompileCommonEvents();
        scene.RunList();
        scene.RunList();
        const char* form = prepared ? "pre-compiled" : "general";
        if (scene.store.variableSets[0][2] != out)
            return {false,
                    std::string(form) + " form: variable 2 holds " + std::to_string(scene.store.variableSets[0][2])};
        for (int32_t d = 0; d < kDatabaseBenchRows; ++d)
            if (scene.variable.types[0].data[size_t(d)].ints[0] != rows[size_t(d)][0])
                return {false, std::string(form) + " form: row " + std::to_string(d) + " differs"};
    }
    return {true, "the same " + std::to_string(kDatabaseBenchRows) + " cells and last read (" + std::to_string(out) +
                      ") in both forms and the plain rows"};
}

void BM_DatabaseCommandGeneral(benchmark::State& state) {
    DatabaseBenchScene scene;
    scene.RunList();
    if (scene.store.variableSets[0][2] == 0) state.SkipWithError("the lines did not run");
    for (auto _ : state) scene.RunList();
    benchmark::DoNotOptimize(scene.store.variableSets[0][2]);
    state.SetItemsProcessed(state.iterations() * kDatabaseBenchLines);
}
BENCHMARK(BM_DatabaseCommandGeneral);

void BM_DatabaseCommandPrepared(benchmark::State& state) {
    DatabaseBenchScene scene;
    scene.store.PrecompileCommonEvents();
    if (scene.commons.events[0].commands[0].intArgs[0] != 250100) state.SkipWithError("the lines were not prepared");
    for (auto _ : state) scene.RunList();
    benchmark::DoNotOptimize(scene.store.variableSets[0][2]);
    state.SetItemsProcessed(state.iterations() * kDatabaseBenchLines);
}
BENCHMARK(BM_DatabaseCommandPrepared);

// The peer: the same adds and reads on a plain vector of rows.
void BM_DatabasePlainRows(benchmark::State& state) {
    std::vector<std::vector<int32_t>> rows(kDatabaseBenchRows, std::vector<int32_t>(2, 0));
    for (auto _ : state) benchmark::DoNotOptimize(PlainRowsPass(rows, 3));
    state.SetItemsProcessed(state.iterations() * kDatabaseBenchLines);
}
BENCHMARK(BM_DatabasePlainRows);

}  // namespace

TARQ_BENCH_MAIN();
