// The layer's tagged allocation beside the C library's, on the same mixed-size traffic. Before
// the timing, each side runs the traffic once writing every block whole, and every block must
// still hold its bytes when it is freed: both hand out blocks of the asked size that no other
// live block overlaps.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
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

// One pass of the traffic with every block filled with its step's byte; the number of blocks
// found changed when freed.
size_t DamagedBlocks(const std::function<void*(size_t)>& allocate, const std::function<void(void*)>& release) {
    const auto& sizes = Sizes();
    std::vector<void*> live(kLive, nullptr);
    std::vector<size_t> step(kLive, 0);
    size_t damaged = 0;
    auto intact = [&](size_t slot) {
        const auto* bytes = static_cast<const uint8_t*>(live[slot]);
        const size_t size = sizes[step[slot] % kSizes];
        for (size_t b = 0; b < size; ++b)
            if (bytes[b] != uint8_t(step[slot] * 31 + 7)) return false;
        return true;
    };
    for (size_t i = 0; i < kSizes + kLive; ++i) {
        const size_t slot = i % kLive;
        if (live[slot] != nullptr && !intact(slot)) ++damaged;
        release(live[slot]);
        live[slot] = nullptr;
        if (i >= kSizes) continue;
        live[slot] = allocate(sizes[i]);
        step[slot] = i;
        if (live[slot] == nullptr) return kSizes;
        std::memset(live[slot], uint8_t(i * 31 + 7), sizes[i]);
    }
    return damaged;
}

TARQ_BENCH_CHECK(EverySideKeepsEveryBlock) {
    const size_t ours =
        DamagedBlocks([](size_t size) { return MxLib::MemAllocDefault(uint32_t(size), __FILE__, __LINE__); },
                      [](void* p) { MxLib::MemFree(p); });
    const size_t peer = DamagedBlocks(std::malloc, std::free);
    return {ours == 0 && peer == 0, std::to_string(kSizes) + " blocks written whole; changed before their free: " +
                                        std::to_string(ours) + " of ours, " + std::to_string(peer) + " of malloc's"};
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

TARQ_BENCH_MAIN();
