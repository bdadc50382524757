#pragma once
// A shell test in a game folder of its own: the folder is the current directory, the
// platform is the headless one, the run state is running, the error box's hooks record
// what the box does, every shell global the box touches is put back afterwards, and the
// system state is the one the process starts with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/runner_link.h"
#include "support/temp_folder.h"

namespace ShellTestSupport {

// A runner as the error texts and the waiters see it.
class FakeRunner : public Game_LinkedRunner {
public:
    FakeRunner(int32_t mapEvent = -1, int32_t commonEvent = -1, int32_t line = 0)
        : mapEventId(mapEvent), commonEventId(commonEvent), lineIndex(line) {}
    int32_t MapEventId() const override { return mapEventId; }
    int32_t CommonEventId() const override { return commonEventId; }
    int32_t LineIndex() const override { return lineIndex; }
    const Game_LinkedRunner* Caller() const override { return caller; }
    const Game_LinkedRunner* Child() const override { return child; }
    void ReleaseMessageWait() override { waiting = false; }
    void SetDownloadWait(bool on) override { downloadWait = on; }
    void ReportChoice(int32_t indent, int32_t index) override {
        choiceIndent = indent;
        choiceIndex = index;
        waiting = false;
    }

    int32_t mapEventId;
    int32_t commonEventId;
    int32_t lineIndex;
    const Game_LinkedRunner* caller = nullptr;
    const Game_LinkedRunner* child = nullptr;
    bool waiting = true;
    int32_t choiceIndent = -99;
    int32_t choiceIndex = -99;
    bool downloadWait = false;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope_ = std::make_unique<Platform::HeadlessPlatform::Scope>(platform_);
        previousDir_ = Platform::Files().CurrentDirectory();
        root_ = TestSupport::MakeTempFolder("shell_test");
        ASSERT_TRUE(Platform::Files().SetCurrentDirectory(root_));
        Runtime = Game_Runtime();
        Runtime.runState = 1;
        // A game run earlier in the process leaves its system state (window places, the
        // main runner, filters); each test starts from the one the process starts with.
        SystemState = Game_SystemState(Game_SystemState::kProgramStart);
        ErrorBoxGameStarted = true;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        ExeFolder.clear();
        DebugText.clear();
        LastErrorText.clear();
        CurrentMapEventId = CurrentCommonEventId = CurrentLineIndex = 0;
        MessageLanguageIndex = 0;
    }
    void TearDown() override {
        MessageLanguageIndex = 1;
        CurrentMapEventId = CurrentCommonEventId = CurrentLineIndex = 0;
        ExeFolder.clear();
        DebugText.clear();
        LastErrorText.clear();
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        ErrorBoxGameStarted = false;
        Runtime = Game_Runtime();
        Platform::Files().SetCurrentDirectory(previousDir_);
        TestSupport::RemoveTree(root_);
        scope_.reset();
    }
    std::string Read(const std::string& path) {
        return TestSupport::PathExists(path) ? TestSupport::ReadWholeFile(path) : "<missing>";
    }

    Platform::HeadlessPlatform platform_;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope_;
    std::string previousDir_;
    std::string root_;
};

}  // namespace ShellTestSupport
