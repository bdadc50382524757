// Integer reads and writes of the variable store per code range, beside the same reads and
// writes of a plain array in the same run. Each pass walks 1,024 indices of its range. Before
// the timing, the normal variables and the array are written and read the same way, and compared.
#include <cstdint>
#include <string>
#include <vector>

#include "bench_check.h"
#include "platform/headless.h"
#include "platform/services.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/map_state.h"

namespace {

struct StoreBenchWorld {
    Game_Database user, variable, system;
    Game_CommonEventList commons;
    Game_MapState map;
    Game_VariableStore* store = nullptr;

    StoreBenchWorld() {
        // System values read the platform's clock (the calendar's daylight saving), as in the
        // player, which always runs on an installed platform.
        static Platform::HeadlessPlatform platform;
        Platform::Install(platform.Services());
        Game_DbType rows;
        rows.fieldCodes = {1000, 1001, 1002, 1003};
        Game_DbData entry;
        entry.ints.assign(4, 1);
        entry.strings.clear();
        rows.data.assign(1024, entry);
        user.types = {rows};
        variable.types = {rows};
        system.types.assign(24, rows);
        for (auto* db : {&user, &variable, &system}) db->typeInfos.resize(db->types.size());
        commons.Resize(16);
        map.mapNumber = 1;
        EventHost.userDatabase = &user;
        EventHost.variableDatabase = &variable;
        EventHost.systemDatabase = &system;
        EventHost.commonEvents = &commons;
        EventHost.mapState = &map;
        static Game_VariableStore instance;
        instance.Reset();
        store = &instance;
        EventHost.store = store;
        for (int32_t e = 0; e < 103; ++e) store->WriteIntVariable(1000000 + e * 10 + 9, e, nullptr);
    }
};

StoreBenchWorld& World() {
    static StoreBenchWorld world;
    return world;
}

// The first code of each range; index i of a pass reads base + step * (i mod span).
struct StoreBenchRange {
    int32_t base;
    int32_t step;
    int32_t span;
};

constexpr StoreBenchRange kStoreBenchRanges[] = {
    {0, 1, 1024},           // 0: literal
    {2000000, 1, 1024},     // 1: normal variable
    {2300000, 1, 1024},     // 2: reserve variable 3
    {1000000, 1, 1024},     // 3: map-event self variable
    {15000000, 1, 1000},    // 4: common-event self variable (slots 5-9 read 0)
    {1100000000, 1, 1024},  // 5: variable database cell (field 0-3 of data 0-9)
    {8000000, 1, 1024},     // 6: random number
    {9000000, 1, 1024},     // 7: system value
};

void BM_ReadIntVariable(benchmark::State& state) {
    auto& world = World();
    const StoreBenchRange range = kStoreBenchRanges[state.range(0)];
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < 1024; ++i) {
        int32_t offset = (i % range.span) * range.step;
        if (range.base == 1100000000) offset = (i % 10) * 100 + i % 4;
        codes.push_back(range.base + offset);
    }
    for (auto _ : state) {
        int32_t sum = 0;
        for (int32_t code : codes) sum += world.store->ReadIntVariable(code, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(codes.size()));
}
BENCHMARK(BM_ReadIntVariable)->DenseRange(0, 7)->ArgName("range");

void BM_WriteIntVariable(benchmark::State& state) {
    auto& world = World();
    const StoreBenchRange range = kStoreBenchRanges[state.range(0)];
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < 1024; ++i) {
        int32_t offset = (i % range.span) * range.step;
        if (range.base == 1100000000) offset = (i % 10) * 100 + i % 4;
        if (range.base == 15000000) offset = (i % 10) * 100 + (i % 5);
        codes.push_back(range.base + offset);
    }
    int32_t value = 0;
    for (auto _ : state) {
        for (int32_t code : codes) world.store->WriteIntVariable(code, ++value, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(codes.size()));
}
// Literals and random numbers take no writes; system values go to their own store.
BENCHMARK(BM_WriteIntVariable)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(7)->ArgName("range");

// The walk of the peer: normal variables 0-1023, whose codes index the array.
std::vector<int32_t> PlainCodes() {
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < 1024; ++i) codes.push_back(2000000 + i);
    return codes;
}

// Two write passes, then every value read back: the store and the array hold the same values.
TARQ_BENCH_CHECK(NormalVariablesHoldWhatTheArrayHolds) {
    auto& world = World();
    std::vector<int32_t> values(100000, 1);
    int32_t storeValue = 0, plainValue = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t code : PlainCodes()) {
            world.store->WriteIntVariable(code, ++storeValue, nullptr);
            values[size_t(code - 2000000)] = ++plainValue;
        }
    for (int32_t code : PlainCodes())
        if (world.store->ReadIntVariable(code, nullptr) != values[size_t(code - 2000000)])
            return {false, "variable " + std::to_string(code) + " differs"};
    return {true, "the same 1,024 values after two write passes"};
}

// The peer: the same walk over a plain array, indexed through the same code list so the
// compiler cannot turn the loop into a vector sum.
void BM_PlainArrayRead(benchmark::State& state) {
    std::vector<int32_t> values(100000, 1);
    const std::vector<int32_t> codes = PlainCodes();
    for (auto _ : state) {
        int32_t sum = 0;
        for (int32_t code : codes) {
            benchmark::DoNotOptimize(code);
            sum += values[size_t(code - 2000000)];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(codes.size()));
}
BENCHMARK(BM_PlainArrayRead);

void BM_PlainArrayWrite(benchmark::State& state) {
    std::vector<int32_t> values(100000, 1);
    const std::vector<int32_t> codes = PlainCodes();
    int32_t value = 0;
    for (auto _ : state) {
        for (int32_t code : codes) {
            benchmark::DoNotOptimize(code);
            values[size_t(code - 2000000)] = ++value;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(codes.size()));
}
BENCHMARK(BM_PlainArrayWrite);

}  // namespace

TARQ_BENCH_MAIN();
