#pragma once
// Tests of event commands: the fixture's objects, the real handlers of the flow and message
// commands, a test "add" command on code 121 (args[1] += ReadIntValue(args[2])), and the
// windows' stand-ins that answer messages and choices.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "runtime/events/command_runner.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/presentation/choice_window.h"
#include "runtime/presentation/message_window.h"
#include "runtime/shell/global_objects.h"

namespace EventCommandSupport {

inline Game_EventCommand Ln(std::initializer_list<int32_t> args, int8_t indent = 0,
                            std::initializer_list<std::string> texts = {}) {
    Game_EventCommand line;
    line.intArgs = args;
    line.indent = indent;
    line.stringArgs = texts;
    return line;
}

inline Game_EventCommand EndLine() {
    return Ln({-1});
}

// The test command: variable args[1] grows by the value of args[2].
inline bool TestAddCommand(Game_CommandRunner& r) {
    const auto& a = r.currentLine->intArgs;
    r.WriteIntValue(a[1], r.ReadIntValue(a[1]) + r.ReadIntValue(a[2]));
    return true;
}

// Normal variable i and its code.
constexpr int32_t V(int32_t i) {
    return 2000000 + i;
}

inline const std::vector<int32_t>& InstalledCodes() {
    static const std::vector<int32_t> codes = {101, 102, 104, 105, 106, 107, 111, 112, 121, 170, 171, 172, 173, 174,
                                               175, 176, 177, 178, 179, 180, 201, 202, 210, 211, 213, 230, 231, 300,
                                               401, 402, 420, 421, 498, 499, 1001, 1002};
    return codes;
}

class EventCommandTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        InstallFlowCommands();
        InstallMessageCommands();
        SetCommandHandler(121, TestAddCommand);
        FrameStep = 1;
        // The test-play debug window is a process-wide state that tests outside this fixture
        // open too: each command test starts with it closed and empty.
        DebugWindowOpen = 0;
        DebugTextChanged = 0;
        DebugText.clear();
        // The windows read their images from the system database when they are built: the
        // key-wait cursor (data 0), the choice frame (1) and cursor (2), none of them set.
        system.types[10] = WindowImageType(3);
        messageWindow.emplace();
        choiceWindow.emplace();
    }
    void TearDown() override {
        choiceWindow.reset();
        messageWindow.reset();
        for (int32_t code : InstalledCodes()) SetCommandHandler(code, nullptr);
        ProgramControl = Game_ProgramControl();
        TitleReturnReason = 0;
        TestPlayFlag = 0;
        PictureWatchList.clear();
        EventHostTest::TearDown();
    }
    int32_t Var(int32_t i) { return store->ReadIntVariable(V(i), nullptr); }
    void SetVar(int32_t i, int32_t value) { store->WriteIntVariable(V(i), value, nullptr); }
    // Starts `lines` (an end line added) on a runner of its own.
    Game_CommandRunner& Begin(Game_CommandRunner& r, std::vector<Game_EventCommand> lines, int32_t mapEvent = -1,
                              int32_t commonEvent = -1) {
        r.Setup(false);
        r.ownCommands = std::move(lines);
        r.ownCommands.push_back(EndLine());
        r.Start(&r.ownCommands, mapEvent, commonEvent);
        return r;
    }
    // Runs frames until the runner is idle or `limit` frames have passed; the frames run.
    int Finish(Game_CommandRunner& r, int limit = 100) {
        int frames = 0;
        while (r.IsRunning() && frames < limit) {
            run.executedLines = 0;
            r.FrameUpdate();
            ++frames;
        }
        return frames;
    }
    void Frame(Game_CommandRunner& r) {
        run.executedLines = 0;
        r.FrameUpdate();
    }

    // System database type 10 as a game has it: a file name and a frame count per entry.
    static Game_DbType WindowImageType(int rows) {
        Game_DbType type = EventTestSupport::MakeDbType(0, 1, rows);
        type.fieldCodes = {2000, 1000};
        for (Game_DbData& entry : type.data) entry.ints = {1};
        return type;
    }

    // Built in SetUp, once the databases they read exist.
    std::optional<Game_MessageWindow> messageWindow;
    std::optional<Game_ChoiceWindow> choiceWindow;
};

}  // namespace EventCommandSupport
