// The shell's per-use helpers beside their standard peers in the same run: the game's
// random generator against std::minstd_rand0 (the same recurrence without the cap), the
// integer text ring against std::to_chars, and Base64 and URL encoding of 64 KB. Before the
// timing, each pair's results over the values the benchmark walks are compared.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "platform/headless.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/text_utilities.h"

namespace {

constexpr int kCheckedValues = 1000000;

// The values the integer text benchmarks walk: steps of 7919, wrapping (a run passes the range).
int32_t NextValue(int32_t value) {
    return int32_t(uint32_t(value) + 7919u);
}

// The game's generator is the minimal-standard recurrence that skips values above its cap.
TARQ_BENCH_CHECK(GameRandomIsMinstdRand0BelowTheCap) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    GameRandom(2, 12345);
    std::minstd_rand0 generator(12345);
    int skipped = 0;
    for (int i = 0; i < kCheckedValues; ++i) {
        uint32_t peer = generator();
        for (; peer > 2000000000u; peer = generator()) ++skipped;
        if (uint32_t(GameRandom(0)) != peer) return {false, "draw " + std::to_string(i) + " differs"};
    }
    return {true, "the same " + std::to_string(kCheckedValues) + " draws, " + std::to_string(skipped) +
                      " values of std::minstd_rand0 above the cap skipped"};
}

TARQ_BENCH_CHECK(IntToTextIsToChars) {
    int32_t value = -1234567;
    char buffer[16];
    for (int i = 0; i < kCheckedValues; ++i, value = NextValue(value)) {
        *std::to_chars(buffer, buffer + sizeof buffer - 1, value).ptr = 0;
        if (std::strcmp(IntToText(value), buffer) != 0)
            return {false, std::string("the text of ") + buffer + " differs"};
    }
    return {true, "the same text of " + std::to_string(kCheckedValues) + " values"};
}

void BM_GameRandom(benchmark::State& state) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    GameRandom(2, 12345);
    for (auto _ : state) benchmark::DoNotOptimize(GameRandom(0));
}
BENCHMARK(BM_GameRandom);

void BM_MinstdRand0(benchmark::State& state) {
    std::minstd_rand0 generator(12345);
    for (auto _ : state) benchmark::DoNotOptimize(generator());
}
BENCHMARK(BM_MinstdRand0);

void BM_IntToText(benchmark::State& state) {
    int32_t value = -1234567;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IntToText(value));
        value = NextValue(value);
    }
}
BENCHMARK(BM_IntToText);

void BM_ToChars(benchmark::State& state) {
    int32_t value = -1234567;
    char buffer[16];
    for (auto _ : state) {
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        *end = 0;
        benchmark::DoNotOptimize(buffer);
        value = NextValue(value);
    }
}
BENCHMARK(BM_ToChars);

std::vector<uint8_t> BenchBytes() {
    std::vector<uint8_t> bytes(64 * 1024);
    uint32_t x = 1;
    for (auto& b : bytes) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return bytes;
}

void BM_EncodeBase64(benchmark::State& state) {
    const auto bytes = BenchBytes();
    for (auto _ : state) benchmark::DoNotOptimize(EncodeBase64(bytes.data(), bytes.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_EncodeBase64);

void BM_UrlEncode(benchmark::State& state) {
    const auto bytes = BenchBytes();
    const std::string text(bytes.begin(), bytes.end());
    for (auto _ : state) benchmark::DoNotOptimize(UrlEncode(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_UrlEncode);

}  // namespace

TARQ_BENCH_MAIN();
