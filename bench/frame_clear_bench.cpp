// Clearing a 640x480 XRGB frame, as the start-up window does every frame, beside memset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

static void ClearWithFill(benchmark::State& state) {
    std::vector<uint32_t> pixels(640 * 480);
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0x00336699u);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size() * 4));
}
BENCHMARK(ClearWithFill);

static void ClearWithMemset(benchmark::State& state) {
    std::vector<uint32_t> pixels(640 * 480);
    for (auto _ : state) {
        std::memset(pixels.data(), 0x33, pixels.size() * 4);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size() * 4));
}
BENCHMARK(ClearWithMemset);

BENCHMARK_MAIN();
