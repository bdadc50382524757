// The runtime's per-frame input poll over headless devices, beside the one keyboard read
// of the layer that it makes, so the poll's own work shows as the difference.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "mxlib/core/system_services.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/input_system.h"
#include "platform/headless.h"
#include "runtime/shell/input_state.h"

namespace {

class InputPollBench {
public:
    InputPollBench() {
        platform_.input.AddJoystick(Platform::kJoystickHasPov);
        platform_.input.SetKey(0x26, true);  // Up held: the repeat runs
        platform_.input.SetKey(0x5A, true);  // Z held: decide
        MxLib::WindowStateGet().windowThreadId = MxLib::CoreThreadId();
        MxLib::WindowStateGet().active = 1;
        MxLib::InputSystemInit();
        ResetInputState();
    }
    ~InputPollBench() {
        MxLib::InputSystemTerm();
        MxLib::InputSystemReset();
    }
    // The layer reads a device at most once a millisecond: each frame is a new one.
    void NextFrame() { platform_.clock.AdvanceUs(16667); }

private:
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
};

void BM_PollInput(benchmark::State& state) {
    InputPollBench bench;
    for (auto _ : state) {
        bench.NextFrame();
        PollInput();
        benchmark::DoNotOptimize(InputState.dir4Repeat);
    }
}
BENCHMARK(BM_PollInput);

void BM_KeyboardReadOnly(benchmark::State& state) {
    InputPollBench bench;
    uint8_t keys[256];
    for (auto _ : state) {
        bench.NextFrame();
        MxLib::KeyboardStateGetAll(keys);
        benchmark::DoNotOptimize(keys[44]);
    }
}
BENCHMARK(BM_KeyboardReadOnly);

}  // namespace

BENCHMARK_MAIN();
