#pragma once
// Before any timing, each pair of a benchmark runs once on the same input and the two results
// are compared: a ratio of two different computations says nothing. Every check prints one
// line saying what was compared and under which rule the two agree; a check that fails ends
// the program before the first timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace BenchCheck {

// What a check found: whether the sides agree, and in words how (or how not).
struct Outcome {
    bool same = false;
    std::string how;
};

struct Entry {
    const char* name;
    std::function<Outcome()> run;
};
inline std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}
struct Registrar {
    Registrar(const char* name, std::function<Outcome()> run) { Entries().push_back({name, std::move(run)}); }
};

// Runs every check; false when one failed.
inline bool RunAll() {
    bool all = true;
    for (const Entry& e : Entries()) {
        const Outcome o = e.run();
        std::printf("check %s: %s: %s\n", e.name, o.same ? "same" : "DIFFERENT", o.how.c_str());
        all = all && o.same;
    }
    std::fflush(stdout);
    return all;
}

inline Outcome Bytes(const void* a, const void* b, size_t size, const char* what) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    const auto at = std::mismatch(x, x + size, y).first - x;
    if (size_t(at) == size) return {true, "the same " + std::to_string(size) + " bytes of " + what};
    return {false, std::string(what) + " first differ at byte " + std::to_string(at)};
}

// Two pictures of 0xXXRRGGBB pixels compared on their colour bytes (the fourth byte is not
// compared: an x8r8g8b8 destination leaves it undefined). Equal when no channel differs by more
// than `tolerance`; the line says how many pixels differ and by how much at most.
inline Outcome Rgb(const uint32_t* ours, const uint32_t* peer, size_t count, int tolerance, const std::string& rule) {
    size_t off = 0;
    int worst = 0;
    for (size_t i = 0; i < count; ++i) {
        int d = 0;
        for (int shift = 0; shift < 24; shift += 8)
            d = std::max(d, std::abs(int(ours[i] >> shift & 0xFF) - int(peer[i] >> shift & 0xFF)));
        if (d != 0) ++off;
        worst = std::max(worst, d);
    }
    char line[200];
    std::snprintf(line, sizeof line, "%zu pixels, %.1f%% differ, by at most %d", count,
                  count ? 100.0 * double(off) / double(count) : 0.0, worst);
    std::string how = line;
    if (!rule.empty()) how += " (" + rule + ")";
    return {worst <= tolerance, how};
}

// As Rgb, for pictures whose sides sample at slightly different points (the edges of a turned
// or scaled picture): equal when at most `share` of the pixels differ by more than `tolerance`.
inline Outcome RgbShare(const uint32_t* ours, const uint32_t* peer, size_t count, int tolerance, double share,
                        const std::string& rule) {
    size_t beyond = 0;
    for (size_t i = 0; i < count; ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(ours[i] >> shift & 0xFF) - int(peer[i] >> shift & 0xFF)) > tolerance) {
                ++beyond;
                break;
            }
    char line[200];
    std::snprintf(line, sizeof line, "%zu pixels, %.2f%% differ by more than %d (at most %.2f%% allowed: %s)", count,
                  count ? 100.0 * double(beyond) / double(count) : 0.0, tolerance, 100.0 * share, rule.c_str());
    return {double(beyond) <= share * double(count), line};
}

}  // namespace BenchCheck

#define TARQ_BENCH_CHECK_JOIN2(a, b) a##b
#define TARQ_BENCH_CHECK_JOIN(a, b) TARQ_BENCH_CHECK_JOIN2(a, b)
// TARQ_BENCH_CHECK(name) { ...; return BenchCheck::Outcome{...}; }
#define TARQ_BENCH_CHECK(name)                                                            \
    static BenchCheck::Outcome TARQ_BENCH_CHECK_JOIN(BenchCheck_, name)();                \
    static const BenchCheck::Registrar TARQ_BENCH_CHECK_JOIN(benchCheckRegistrar_, name)( \
        #name, &TARQ_BENCH_CHECK_JOIN(BenchCheck_, name));                                \
    static BenchCheck::Outcome TARQ_BENCH_CHECK_JOIN(BenchCheck_, name)()

// The checks, then the benchmarks; a failed check ends the run with status 1.
#define TARQ_BENCH_MAIN()                                                 \
    int main(int argc, char** argv) {                                     \
        if (!BenchCheck::RunAll()) return 1;                              \
        benchmark::Initialize(&argc, argv);                               \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                              \
        benchmark::Shutdown();                                            \
        return 0;                                                         \
    }
