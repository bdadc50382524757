// One frame's message step with nothing queued (the conflict guard around the pump, the
// pump's housekeeping) beside the bare poll of the same window, and the guard's
// enter/leave beside a plain mutex, in one run. The guard and the mutex are timed in both states
// a process can be in: before the library has ever started (one thread) and with the library
// running, as in the player; the second is the player's figure. Before the timing, both keep a
// counter that two threads raise together exact.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_check.h"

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

void BM_ConflictGuardEnterLeave(benchmark::State& state);
void BM_MutexLockUnlock(benchmark::State& state);
BENCHMARK(BM_ConflictGuardEnterLeave)->ArgName("library_running")->Arg(0);
BENCHMARK(BM_MutexLockUnlock)->ArgName("library_running")->Arg(0);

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
BENCHMARK(BM_ConflictGuardEnterLeave)->ArgName("library_running")->Arg(1);
BENCHMARK(BM_MutexLockUnlock)->ArgName("library_running")->Arg(1);

// Two threads raising one counter inside the lock: every raise counts. In a child process, so
// that this process has never had a second thread when the one-thread forms are timed.
template <class Enter, class Leave>
BenchCheck::Outcome CounterCheck(Enter enter, Leave leave, const char* what) {
    constexpr int kRaises = 200000;
    const pid_t child = fork();
    if (child == 0) {
        int counter = 0;
        auto raise = [&] {
            for (int i = 0; i < kRaises; ++i) {
                enter();
                counter = counter + 1;
                leave();
            }
        };
        std::thread other(raise);
        raise();
        other.join();
        _exit(counter == 2 * kRaises ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child) return {false, std::string(what) + ": no child process"};
    const bool exact = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {exact, std::string(what) + (exact ? ": " : ": not ") + "all " + std::to_string(2 * kRaises) +
                       " raises of two threads counted"};
}
TARQ_BENCH_CHECK(ConflictGuardCounts) {
    static MxLib::CONFLICT_GUARD guard;
    return CounterCheck([] { MxLib::ConflictGuardEnter(&guard); }, [] { MxLib::ConflictGuardLeave(&guard); },
                        "conflict guard");
}
TARQ_BENCH_CHECK(MutexCounts) {
    static std::mutex mutex;
    return CounterCheck([] { mutex.lock(); }, [] { mutex.unlock(); }, "std::mutex");
}

// The library running around the timing (argument 1), as in the player, or never started yet
// in this process (0: these run before any benchmark starts it).
struct LibraryState {
    Platform::HeadlessPlatform platform;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope;
    bool started = false;
    explicit LibraryState(int64_t running) {
        if (!running) return;
        scope = std::make_unique<Platform::HeadlessPlatform::Scope>(platform);
        MxLib::LogEnable(0);
        started = MxLib::LibraryStart() == 0;
    }
    ~LibraryState() {
        if (started) MxLib::LibraryStop();
        if (scope) MxLib::LogEnable(1);
    }
};

void BM_ConflictGuardEnterLeave(benchmark::State& state) {
    const LibraryState library(state.range(0));
    if (state.range(0) && !library.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    static MxLib::CONFLICT_GUARD guard;
    for (auto _ : state) {
        MxLib::ConflictGuardEnter(&guard);
        MxLib::ConflictGuardLeave(&guard);
    }
}

void BM_MutexLockUnlock(benchmark::State& state) {
    const LibraryState library(state.range(0));
    if (state.range(0) && !library.started) {
        state.SkipWithError("start-up failed");
        return;
    }
    static std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
}

}  // namespace

TARQ_BENCH_MAIN();
