// A common event of 1,000,000 loop passes of variable operations, run to its end once
// pre-compiled, once in its general form and once bound as a map event's page is, beside
// Lua 5.4 running the same loop over a table. Each pass is five lines: four calculations
// and the loop end (Lua: four statements and the loop step). Rates are executed lines
// (statements) per second. Before the timing, each form's variables after the loop are
// compared with Lua's.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_check.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_operation.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"

namespace {

constexpr int32_t kVarOpBenchPasses = 1000000;
constexpr int64_t kVarOpBenchLinesPerPass = 5;

// The general loop commands, as far as this loop needs them: a counted loop and its end.
bool VarOpBenchCountedLoop(Game_CommandRunner& r) {
    const int32_t count = r.ReadIntValue(r.currentLine->intArgs[1]);
    r.loopIndents.push_back(r.currentLine->indent);
    r.loopCounts.push_back(count - 1);
    return true;
}
bool VarOpBenchLoopEnd(Game_CommandRunner& r) {
    if (r.loopCounts.empty()) return true;
    if (r.loopCounts.back() <= 0) {
        r.loopIndents.pop_back();
        r.loopCounts.pop_back();
        return true;
    }
    r.loopCounts.back() -= 1;
    const auto& lines = *r.Commands();
    const int32_t k = r.currentLine->indent;
    do --r.lineIndex;
    while (r.lineIndex > 0 && lines[size_t(r.lineIndex)].indent != k);
    return true;
}

Game_EventCommand VarOpBenchLine(std::vector<int32_t> args, int8_t indent) {
    Game_EventCommand line;
    line.intArgs = std::move(args);
    line.indent = indent;
    return line;
}

struct VarOpBenchWorld {
    Game_Database system;
    Game_CommonEventList commons;
    Game_VariableStore store;
    Game_Runtime run;

    VarOpBenchWorld() {
        Game_DbType rows;
        rows.fieldCodes = {1000};
        rows.data.assign(16, Game_DbData{{0}, {}});
        system.types.assign(24, rows);
        system.typeInfos.resize(24);
        EventHost.systemDatabase = &system;
        EventHost.commonEvents = &commons;
        EventHost.store = &store;
        // The budget's error box between the frames stays silent: the interpreter runs on a
        // run state of its own while the game's is not running.
        run.runState = 1;
        EventHost.run = &run;
        ErrorBoxGameStarted = true;
        InstallVariableOperationCommand();
        SetCommandHandler(179, VarOpBenchCountedLoop);
        SetCommandHandler(498, VarOpBenchLoopEnd);
    }
    enum class Form { Precompiled, General, Bound };
    void Build(Form form) {
        // Every value stays within the variables' range: the sides would part at an overflow.
        const int32_t add = 1 << 8, mul = 2 << 12, diff = 1 << 12, mod = 4 << 12;
        commons.events.assign(1, Game_CommonEvent());
        commons.events[0].commands = {
            VarOpBenchLine({179, 2000010}, 0),  // the count is variable 10: literals stop at 999999
            VarOpBenchLine({121, 2000000, 2000001, 2000002, add}, 1),   // v0 += v1 + v2
            VarOpBenchLine({121, 2000003, 2000000, 3, mul}, 1),         // v3 = v0 * 3
            VarOpBenchLine({121, 2000004, 2000003, 2000001, diff}, 1),  // v4 = v3 - v1
            VarOpBenchLine({121, 2000005, 2000000, 7, mod}, 1),         // v5 = v0 mod 7
            VarOpBenchLine({498}, 0),
            VarOpBenchLine({-1}, 0),
        };
        store.Reset();
        if (form == Form::Precompiled) store.PrecompileCommonEvents();
        if (form == Form::Bound) BindEventLines(commons.events[0].commands);
    }
    // Runs the event to its end, frame by frame; the lines it executed.
    int64_t RunToEnd() {
        store.variableSets[0].assign(16, 0);
        store.variableSets[0][1] = 2;
        store.variableSets[0][2] = 3;
        store.variableSets[0][10] = kVarOpBenchPasses;
        Game_CommandRunner runner;
        runner.Start(&commons.events[0].commands, -1, 0);
        int64_t lines = 0;
        while (runner.IsRunning()) {
            run.executedLines = 0;
            runner.waitFrames = 0;
            runner.FrameUpdate();
            lines += run.executedLines;
        }
        return lines;
    }
};

VarOpBenchWorld& VarOpBench() {
    static VarOpBenchWorld world;
    return world;
}

void VarOpBenchReport(benchmark::State& state, int64_t linesPerRun) {
    state.counters["lines_per_second"] =
        benchmark::Counter(double(linesPerRun) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CommonEventLoopPrecompiled(benchmark::State& state) {
    VarOpBenchWorld& world = VarOpBench();
    world.Build(VarOpBenchWorld::Form::Precompiled);
    for (auto _ : state) benchmark::DoNotOptimize(world.RunToEnd());
    benchmark::DoNotOptimize(world.store.variableSets[0][4]);
    VarOpBenchReport(state, kVarOpBenchPasses * kVarOpBenchLinesPerPass);
}
BENCHMARK(BM_CommonEventLoopPrecompiled)->Unit(benchmark::kMillisecond);

void BM_CommonEventLoopGeneral(benchmark::State& state) {
    VarOpBenchWorld& world = VarOpBench();
    world.Build(VarOpBenchWorld::Form::General);
    for (auto _ : state) benchmark::DoNotOptimize(world.RunToEnd());
    benchmark::DoNotOptimize(world.store.variableSets[0][4]);
    VarOpBenchReport(state, kVarOpBenchPasses * kVarOpBenchLinesPerPass);
}
BENCHMARK(BM_CommonEventLoopGeneral)->Unit(benchmark::kMillisecond);

// The same lines as a map event's page runs them: bound, with the general forms' limits.
void BM_MapEventLoopBound(benchmark::State& state) {
    VarOpBenchWorld& world = VarOpBench();
    world.Build(VarOpBenchWorld::Form::Bound);
    for (auto _ : state) benchmark::DoNotOptimize(world.RunToEnd());
    benchmark::DoNotOptimize(world.store.variableSets[0][4]);
    VarOpBenchReport(state, kVarOpBenchPasses * kVarOpBenchLinesPerPass);
}
BENCHMARK(BM_MapEventLoopBound)->Unit(benchmark::kMillisecond);

// The peer: Lua 5.4 running the same loop over a table of variables.
const char kVarOpBenchLua[] =
    "local v = {0, 2, 3, 0, 0, 0}\n"
    "for i = 1, 1000000 do\n"
    "  v[1] = v[1] + (v[2] + v[3])\n"
    "  v[4] = v[1] * 3\n"
    "  v[5] = v[4] - v[2]\n"
    "  v[6] = v[1] % 7\n"
    "end\n"
    "return v[1], v[4], v[5], v[6]\n";

// Variables 0, 3, 4 and 5 after the loop, as each side leaves them.
std::string VarOpBenchOurs(VarOpBenchWorld::Form form) {
    VarOpBenchWorld& world = VarOpBench();
    world.Build(form);
    world.RunToEnd();
    const auto& v = world.store.variableSets[0];
    return std::to_string(v[0]) + " " + std::to_string(v[3]) + " " + std::to_string(v[4]) + " " + std::to_string(v[5]);
}
std::string VarOpBenchLuaResult() {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    std::string out = "Lua failed";
    if (luaL_loadstring(lua, kVarOpBenchLua) == LUA_OK && lua_pcall(lua, 0, 4, 0) == LUA_OK) {
        out.clear();
        for (int i = -4; i < 0; ++i) out += std::to_string(lua_tointeger(lua, i)) + (i < -1 ? " " : "");
    }
    lua_close(lua);
    return out;
}
BenchCheck::Outcome VarOpBenchCheck(VarOpBenchWorld::Form form) {
    const std::string ours = VarOpBenchOurs(form), lua = VarOpBenchLuaResult();
    return {ours == lua, "variables after the loop: ours " + ours + ", Lua " + lua};
}
TARQ_BENCH_CHECK(CommonEventLoopPrecompiled) {
    return VarOpBenchCheck(VarOpBenchWorld::Form::Precompiled);
}
TARQ_BENCH_CHECK(CommonEventLoopGeneral) {
    return VarOpBenchCheck(VarOpBenchWorld::Form::General);
}
TARQ_BENCH_CHECK(MapEventLoopBound) {
    return VarOpBenchCheck(VarOpBenchWorld::Form::Bound);
}

void BM_LuaLoop(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, kVarOpBenchLua) != LUA_OK) {
        state.SkipWithError(lua_tostring(lua, -1));
        lua_close(lua);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(lua, -1);
        if (lua_pcall(lua, 0, 4, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(lua, -2));
        lua_pop(lua, 4);
    }
    lua_close(lua);
    VarOpBenchReport(state, kVarOpBenchPasses * kVarOpBenchLinesPerPass);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);

}  // namespace

TARQ_BENCH_MAIN();
