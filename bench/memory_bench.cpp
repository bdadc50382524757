// The layer's tagged allocation beside the C library's, on the same mixed-size traffic.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "mxlib/core/memory.h"

namespace {

constexpr size_t kLive = 4096;
constexpr size_t kSizes = 1 << 16;

// Mostly small blocks, some medium, a few large: the layer's usual mix.
const std::vector<uint32_t>& Sizes() {
    static const std::vector<uint32_t> sizes = [] {
        std::mt19937 rng(42);
        std::vector<uint32_t> s(kSizes);
        for (auto& size : s) {
            const uint32_t r = rng() % 1000;
            size = r < 800 ? 8 + rng() % 256 : r < 990 ? 256 + rng() % 8192 : 8192 + rng() % 200000;
        }
        return s;
    }();
    return sizes;
}

void BM_MemAllocFree(benchmark::State& state) {
    const auto& sizes = Sizes();
    std::vector<void*> live(kLive, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        void*& slot = live[i % kLive];
        MxLib::MemFree(slot);
        slot = MxLib::MemAllocDefault(sizes[i % kSizes], __FILE__, __LINE__);
        benchmark::DoNotOptimize(slot);
        ++i;
    }
    for (void* p : live) MxLib::MemFree(p);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MemAllocFree);

void BM_MallocFree(benchmark::State& state) {
    const auto& sizes = Sizes();
    std::vector<void*> live(kLive, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        void*& slot = live[i % kLive];
        std::free(slot);
        slot = std::malloc(sizes[i % kSizes]);
        benchmark::DoNotOptimize(slot);
        ++i;
    }
    for (void* p : live) std::free(p);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MallocFree);

}  // namespace

BENCHMARK_MAIN();
