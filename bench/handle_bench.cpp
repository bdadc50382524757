// Handle validation beside a plain table index.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "mxlib/core/handle.h"

namespace {

constexpr int kType = 31;
constexpr int kCount = 4096;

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
        order.resize(1 << 16);
        for (auto& o : order) o = rng() % kCount;
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_HandleLookup(benchmark::State& state) {
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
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
        const uint32_t index = uint32_t(f.handles[f.order[i & 0xFFFF]]) & MxLib::kHandleIndexMask;
        benchmark::DoNotOptimize(index < f.table.size() ? f.table[index] : nullptr);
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
        const uint32_t index = uint32_t(f.handles[f.order[i & 0xFFFF]]) & MxLib::kHandleIndexMask;
        MxLib::HANDLE_HEADER* record = index < f.table.size() ? f.table[index] : nullptr;
        benchmark::DoNotOptimize(record ? record->recordSize : 0u);
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainIndexAndRead);

}  // namespace

BENCHMARK_MAIN();
