#pragma once
// A test that runs past its limit ends its process: the watchdog prints the test's name and the
// stack of every thread of the process, then ends it, so a wait that never ends shows where it
// waits instead of holding its share until the share's own limit.
#include <memory>
#include <string>

namespace TestSupport {

// Seconds a single test may run: TARQ_TEST_SECONDS when set (0 turns the watchdog off), else
// kTestSecondsDefault.
inline constexpr int kTestSecondsDefault = 90;
inline constexpr const char* kTestSecondsVariable = "TARQ_TEST_SECONDS";
int TestSecondsLimit();
// What the process ends with when the watchdog ends it.
inline constexpr int kWatchdogExitCode = 3;

// The suites whose tests legitimately take longer than a plain test's limit (a whole game
// played through its frames, under the sanitizers and a loaded machine: up to 97 s measured;
// both Direct3D back ends started in one process under Wine: up to 40 s alone): theirs is
// kSlowSuiteFactor times as long.
inline constexpr const char* kSlowSuites[] = {"DemoGameTest", "QuadRowCopyDifferential", "D3D9ModelPictureTest"};
inline constexpr int kSlowSuiteFactor = 3;

class TestWatchdog {
public:
    // Starts watching the tests gtest runs from now on (a listener of its own), each given
    // `seconds` (kSlowSuites' tests kSlowSuiteFactor times as long); no thread when `seconds`
    // is 0.
    explicit TestWatchdog(int seconds);
    ~TestWatchdog();
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace TestSupport
