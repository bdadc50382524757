// One frame's message step with nothing queued (the conflict guard around the pump, the
// pump's housekeeping) beside the bare poll of the same window, and the guard's
// enter/leave beside a plain mutex, in one run.
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "mxlib/core/conflict_guard.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "platform/headless.h"

namespace {

void BM_WindowPollOnly(benchmark::State& state) {
    Platform::HeadlessPlatform platform;
    Platform::WindowDesc desc;
    platform.window.Open(desc);
    std::vector<Platform::WindowEvent> events;
    for (auto _ : state) {
        events.clear();
        platform.window.PollEvents(events);
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_WindowPollOnly);

void BM_MessageLoopStepEmpty(benchmark::State& state) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    MxLib::LogEnable(0);
    if (MxLib::LibraryStart() != 0) {
        state.SkipWithError("start-up failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(MxLib::MessageLoopStep());
    MxLib::LibraryStop();
    MxLib::LogEnable(1);
}
BENCHMARK(BM_MessageLoopStepEmpty);

void BM_ConflictGuardEnterLeave(benchmark::State& state) {
    static MxLib::CONFLICT_GUARD guard;
    for (auto _ : state) {
        MxLib::ConflictGuardEnter(&guard);
        MxLib::ConflictGuardLeave(&guard);
    }
    MxLib::ConflictGuardTerm(&guard);
}
BENCHMARK(BM_ConflictGuardEnterLeave);

void BM_MutexLockUnlock(benchmark::State& state) {
    static std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}
BENCHMARK(BM_MutexLockUnlock);

}  // namespace

BENCHMARK_MAIN();
