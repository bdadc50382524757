// Clearing a 640x480 XRGB frame, as the start-up window does every frame, beside memset. The
// two do not write the same values (memset repeats one byte, the frame's colour has three):
// memset stands for the fastest write of the same bytes. Before the timing, each side's frame
// is checked whole.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bench_check.h"

namespace {

constexpr size_t kClearPixels = 640 * 480;
constexpr uint32_t kClearColour = 0x00336699u;

void FillClear(std::vector<uint32_t>& pixels) {
    std::fill(pixels.begin(), pixels.end(), kClearColour);
}
void MemsetClear(std::vector<uint32_t>& pixels) {
    std::memset(pixels.data(), 0x33, pixels.size() * 4);
}

TARQ_BENCH_CHECK(EachSideWritesTheWholeFrame) {
    std::vector<uint32_t> filled(kClearPixels, 0xFFFFFFFFu), set(kClearPixels, 0xFFFFFFFFu);
    FillClear(filled);
    MemsetClear(set);
    const bool same = std::all_of(filled.begin(), filled.end(), [](uint32_t p) { return p == kClearColour; }) &&
                      std::all_of(set.begin(), set.end(), [](uint32_t p) { return p == 0x33333333u; });
    return {same, "every one of the " + std::to_string(kClearPixels * 4) +
                      " bytes written by both, the frame's colour by the fill, one byte value by memset"};
}

void ClearWithFill(benchmark::State& state) {
    std::vector<uint32_t> pixels(kClearPixels);
    for (auto _ : state) {
        FillClear(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size() * 4));
}
BENCHMARK(ClearWithFill);

void ClearWithMemset(benchmark::State& state) {
    std::vector<uint32_t> pixels(kClearPixels);
    for (auto _ : state) {
        MemsetClear(pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size() * 4));
}
BENCHMARK(ClearWithMemset);

}  // namespace

TARQ_BENCH_MAIN();
