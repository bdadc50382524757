// The test entry's watchdog: a test that runs past its limit ends its process, which prints the
// test's name and the stacks of its threads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/test_watchdog.h"

namespace {

constexpr const char* kHangingTest = "TestWatchdogChild.DISABLED_HangsUntilItsProcessIsEnded";

size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Waits for what never comes. Bounded, so that a child whose watchdog failed still ends: by
// then the parent's own watchdog has ended the parent, naming its test.
[[gnu::noinline]] void HangingTestWaits(std::mutex& mutex, std::condition_variable& never) {
    std::unique_lock<std::mutex> lock(mutex);
    never.wait_for(lock, std::chrono::seconds(TestSupport::kTestSecondsDefault + 30), [] { return false; });
}

// Run only as the child of the test below, under a limit of one second. A second thread waits
// beside the test's own, so the report holds more than one stack.
TEST(TestWatchdogChild, DISABLED_HangsUntilItsProcessIsEnded) {
    std::mutex mutex;
    std::condition_variable never;
    std::thread beside([&] { HangingTestWaits(mutex, never); });
    HangingTestWaits(mutex, never);
    beside.join();
    ADD_FAILURE() << "the watchdog did not end the process";
}

TEST(TestWatchdog, AHungTestEndsItsProcessNamingTheTestWithEveryThreadsStack) {
    // In the process's own folder (the test entry's), without the services no test installed.
    const std::string output = "watchdog_child.txt";
    const int code = TestSupport::RunTestInChild(kHangingTest, {{TestSupport::kTestSecondsVariable, "1"}}, output);
    std::ifstream file(output, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    std::remove(output.c_str());
    EXPECT_EQ(code, TestSupport::kWatchdogExitCode) << text;
    EXPECT_EQ(CountOf(text, std::string("[ WATCHDOG ] ") + kHangingTest + " has run past its limit of 1 s"), 1u)
        << text;
    EXPECT_EQ(CountOf(text, "the watchdog did not end the process"), 0u) << text;
    EXPECT_EQ(CountOf(text, "the process ends now"), 1u) << text;
#ifdef _WIN32
    // Each thread but the watchdog's, the test's marked; the frames named by module and offset
    // (no symbols in the program).
    EXPECT_EQ(CountOf(text, " (the test's):"), 1u) << text;
    EXPECT_GE(CountOf(text, "\nthread "), 2u) << text;
    EXPECT_GE(CountOf(text, ".exe+0x"), 2u) << text;
#else
    if (std::filesystem::exists("/usr/bin/gdb")) {
        // gdb names each thread's frames: both waiting threads are in the waiting function.
        EXPECT_GE(CountOf(text, "HangingTestWaits"), 2u) << text;
        EXPECT_GE(CountOf(text, "\nThread "), 3u) << "the test's, the one beside it, the watchdog's\n" << text;
    } else {
        // Without gdb the test's own thread prints its stack.
        EXPECT_EQ(CountOf(text, "the stack of the test's thread:"), 1u) << text;
        EXPECT_GE(CountOf(text, "(+0x"), 3u) << text;
    }
#endif
}

// The limit comes from the variable when it holds a plain count of seconds; 0 turns it off.
TEST(TestWatchdog, TheLimitIsReadFromItsVariable) {
    const char* was = std::getenv(TestSupport::kTestSecondsVariable);
    const std::string kept = was ? was : "";
    const struct {
        const char* value;
        int seconds;
    } rows[] = {{"", TestSupport::kTestSecondsDefault},
                {"0", 0},
                {"7", 7},
                {"600", 600},
                {"-5", TestSupport::kTestSecondsDefault},
                {"12s", TestSupport::kTestSecondsDefault},
                {"99999999999", TestSupport::kTestSecondsDefault}};
    for (const auto& row : rows) {
#ifdef _WIN32
        _putenv_s(TestSupport::kTestSecondsVariable, row.value);
#else
        setenv(TestSupport::kTestSecondsVariable, row.value, 1);
#endif
        EXPECT_EQ(TestSupport::TestSecondsLimit(), row.seconds) << "'" << row.value << "'";
    }
#ifdef _WIN32
    _putenv_s(TestSupport::kTestSecondsVariable, kept.c_str());
#else
    if (was)
        setenv(TestSupport::kTestSecondsVariable, kept.c_str(), 1);
    else
        unsetenv(TestSupport::kTestSecondsVariable);
#endif
}

}  // namespace
