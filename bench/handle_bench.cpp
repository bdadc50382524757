// Handle validation beside a plain table index. Before the timing, both find the same record
// for every handle the walk visits.
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "mxlib/core/handle.h"

namespace {

constexpr int kType = 31;
constexpr int kCount = 4096;

// Builds the kCount handles of kType once, keeps each one's record in creation order in `table`,
// and draws a walk of random handle positions from a fixed seed, so every run visits the same
// sequence.
struct Fixture {
    std::vector<MxLib::HANDLE_ID> handles;
    std::vector<MxLib::HANDLE_HEADER*> table;
    std::vector<uint32_t> order;
    Fixture() {
        MxLib::HandleManageInit(kType, sizeof(MxLib::HANDLE_HEADER), kCount, nullptr, nullptr, nullptr, "Bench");
        for (int i = 0; i < kCount; ++i) {
            handles.push_back(MxLib::HandleAdd(kType, 0, -1));
            table.push_back(MxLib::HandleLookup(handles.back()));
        }
        std::mt19937 rng(7);
        // 65536 entries, so the benchmarks' `i & 0xFFFF` cycles through all of them: at i = 65536
        // the walk starts again at order[0].
        order.resize(1 << 16);
        for (auto& o : order) o = rng() % kCount;
    }
};

// A function-local static, built on first use and then shared by the check and every benchmark, so
// the handle type is set up only once.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The plain index: the handle's index bits into the table of records.
MxLib::HANDLE_HEADER* PlainIndex(const Fixture& f, MxLib::HANDLE_ID handle) {
    // Assumes handle i's index bits equal its position in `table`; the check before the timing
    // confirms this for every handle the walk visits.
    const uint32_t index = uint32_t(handle) & MxLib::kHandleIndexMask;
    return index < f.table.size() ? f.table[index] : nullptr;
}

TARQ_BENCH_CHECK(LookupAndPlainIndexFindTheSameRecords) {
    Fixture& f = Shared();
    for (uint32_t o : f.order) {
        MxLib::HANDLE_HEADER* record = MxLib::HandleLookup(f.handles[o]);
        // A null from the lookup also fails the check, so a plain index that is null on both sides
        // cannot pass as a match.
        if (record == nullptr || record != PlainIndex(f, f.handles[o]))
            return {false, "handle " + std::to_string(o) + " finds another record"};
    }
    return {true, "the same record for each of the walk's " + std::to_string(f.order.size()) + " handles"};
}

void BM_HandleLookup(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        // DoNotOptimize keeps the lookup's result live, so the call is not dropped.
        benchmark::DoNotOptimize(MxLib::HandleLookup(f.handles[f.order[i & 0xFFFF]]));
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HandleLookup);

void BM_PlainIndex(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainIndex(f, f.handles[f.order[i & 0xFFFF]]));
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainIndex);

// As callers use them: the record found is then read.
void BM_HandleLookupAndRead(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        MxLib::HANDLE_HEADER* record = MxLib::HandleLookup(f.handles[f.order[i & 0xFFFF]]);
        // The record's field is read as well, so the load of the record itself is timed; a null
        // record gives 0.
        benchmark::DoNotOptimize(record ? record->recordSize : 0u);
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_HandleLookupAndRead);

void BM_PlainIndexAndRead(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        MxLib::HANDLE_HEADER* record = PlainIndex(f, f.handles[f.order[i & 0xFFFF]]);
        benchmark::DoNotOptimize(record ? record->recordSize : 0u);
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainIndexAndRead);

}  // namespace

TARQ_BENCH_MAIN();
