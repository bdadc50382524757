// The restart seam starts this very program again: a copy of the test program, given a
// filter that selects no test and a report file in a folder whose name holds a blank, writes
// that report.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/command_line.h"
#include "platform/services.h"
#include "support/temp_folder.h"

namespace ProgramRestartTests {

class ProgramRestart : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
    }
    void TearDown() override { Platform::Install(previous_); }
    Platform::Services previous_;
};

TEST_F(ProgramRestart, TheProgramStartsAgainWithItsCommandLine) {
    const std::string folder = TestSupport::MakeTempFolder("restart seam");
    ASSERT_FALSE(folder.empty());
    const std::string report = folder + "/again.json";
    ASSERT_TRUE(
        Platform::StartProgramAgain("--gtest_filter=NoSuchSuite.NoSuchTest \"--gtest_output=json:" + report + "\""));
    // The copy runs by itself; its report shows it started and read both arguments.
    std::string text;
    for (int i = 0; i < 600 && text.find("\"tests\"") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = TestSupport::ReadWholeFile(report);
    }
    EXPECT_NE(text.find("\"tests\": 0"), std::string::npos) << text;
    // The copy may still be ending; its folder goes once it is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TestSupport::RemoveTree(folder);
}

}  // namespace ProgramRestartTests
