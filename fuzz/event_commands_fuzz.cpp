// Command lists come from map files and common events: loops, labels, branches, calls,
// messages, choices and comments with any arguments, indents, texts and jump targets must
// run without a crash or a read outside the list, and every runner must stop within its
// step budget. The windows answer at random between frames.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "event_fuzz_support.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_commands.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/choice_window.h"
#include "runtime/presentation/message_window.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

// Bytes past the end read as 0.
class CommandsFuzzInput {
public:
    CommandsFuzzInput(const uint8_t* data, size_t size) : provider_(data, size) {}
    bool Empty() { return provider_.remaining_bytes() == 0; }
    uint8_t Byte() { return provider_.ConsumeIntegral<uint8_t>(); }
    int32_t Int() { return provider_.ConsumeIntegral<int32_t>(); }

private:
    FuzzedDataProvider provider_;
};

constexpr int32_t kCommandsFuzzCodes[] = {-1,  101, 102, 104, 105, 106, 107, 111, 112,  124,  170, 171,
                                          172, 173, 174, 175, 176, 177, 178, 179, 180,  201,  202, 210,
                                          211, 212, 213, 230, 231, 240, 241, 242, 260,  270,  280, 281,
                                          290, 300, 401, 402, 420, 421, 498, 499, 1001, 1002, 0};

// A small value, a variable code near a range boundary, an event code or raw bits.
int32_t CommandsFuzzValue(CommandsFuzzInput& in) {
    static constexpr int32_t kBases[] = {0,      1,      -1,     1100000,  1600000, 2000000, 3000000,   9190000,
                                         500000, 600100, 999999, 15000000, 1 << 24, 0x1234,  2000000000};
    const uint8_t pick = in.Byte();
    if (pick >= 224) return in.Int();
    return kBases[pick % std::size(kBases)] + int32_t(in.Byte() % 16) - 4;
}

std::string CommandsFuzzText(CommandsFuzzInput& in) {
    static const char* const kTexts[] = {"",
                                         "L",
                                         "\\v[0]",
                                         "MessageBox:hi",
                                         "PictureWatch:ON=3",
                                         "ValWatch:ON=1100001",
                                         "ValWatch:OFF=1600002",
                                         "x.common",
                                         "../up.common",
                                         "name",
                                         "a\nb"};
    const uint8_t pick = in.Byte();
    if (pick < 240) return kTexts[pick % std::size(kTexts)];
    std::string raw;
    for (int n = in.Byte() % 8; n > 0; --n) raw += char(in.Byte());
    return raw;
}

// A player faced with box after box closes the window, which ends the run: the game's data
// may ask for thousands of boxes (a call chain 500 deep whose parameters go to slots that
// refuse them), each of which a player would have to close.
constexpr int kCommandsFuzzBoxLimit = 200;
int CommandsFuzzBoxes = 0;

struct CommandsFuzzWorld : EventFuzz::Scene {
    Game_MapState map;
    Game_Player player;
    Game_SystemState systemState;
    Game_BasicInfo basic;
    Game_MessageWindow messageWindow;
    Game_ChoiceWindow choiceWindow;

    CommandsFuzzWorld() : Scene(0) {
        map.mapNumber = 1;
        for (int id : {0, 3}) {
            Game_MapEventData data;
            data.id = id;
            data.pages.resize(2);
            map.mapData.events.push_back(data);
            Game_Event event;
            event.id = id;
            event.definition = data;
            map.events.push_back(event);
        }
        EventHost.mapState = &map;
        EventHost.player = &player;
        EventHost.systemState = &systemState;
        EventHost.basicInfo = &basic;
        // The ".common" call loads into the loaded common events.
        EventHost.commonEvents = nullptr;
        LoadedCommonEvents.Resize(4);
        // As the game installs them: a ".common" load prepares the new common events.
        InstallEventCommands();
        ErrorBoxHooksInstalled().windowClosing = [] { return ++CommandsFuzzBoxes > kCommandsFuzzBoxLimit; };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CommandsFuzzWorld world;
    LoadedCommonEvents.Resize(4);
    world.store->Reset();
    Runtime = Game_Runtime();
    Runtime.runState = 1;
    ValueWatchList.clear();
    PictureWatchList.clear();
    CommonEventNameMap = {{"name", 2}};
    CommonFileSlotMap.clear();
    DeleteErrorLog();
    DebugText.clear();
    CommandsFuzzBoxes = 0;  // every box adds to it
    CommandsFuzzInput in(data, size);
    TestPlayFlag = in.Byte() & 1;
    DebugWindowOpen = in.Byte() & 1;
    // The lists: the runner's own, and those of common events 0 to 3 and map event 3.
    std::vector<std::vector<Game_EventCommand>> lists(5);
    for (auto& list : lists) {
        const size_t count = in.Byte() % 24;
        for (size_t n = 0; n < count && !in.Empty(); ++n) {
            Game_EventCommand line;
            line.intArgs = {kCommandsFuzzCodes[in.Byte() % std::size(kCommandsFuzzCodes)]};
            for (int i = in.Byte() % 9; i > 0; --i) line.intArgs.push_back(CommandsFuzzValue(in));
            line.indent = int8_t(in.Byte() % 6 == 0 ? in.Byte() : in.Byte() % 4);
            for (int i = in.Byte() % 4; i > 0; --i) line.stringArgs.push_back(CommandsFuzzText(in));
            const uint8_t targets = in.Byte();
            if (targets >= 200)
                for (int i = targets % 12; i > 0; --i) line.jumpTargets.push_back(int32_t(int8_t(in.Byte())));
            if (in.Byte() >= 240) line.routes.resize(1);
            list.push_back(std::move(line));
        }
    }
    for (size_t e = 0; e < 4; ++e) {
        LoadedCommonEvents.events[e].commands = lists[e + 1];
        LoadedCommonEvents.events[e].returnSlot = int32_t(in.Byte() % 12) - 1;
    }
    world.map.events[1].commands = lists[4];
    world.map.events[1].definition.pages[1].commands = lists[3];
    Game_CommandRunner runner;
    runner.Setup(in.Byte() & 1);
    runner.ownCommands = lists[0];
    runner.Start(&runner.ownCommands, int32_t(in.Byte() % 3) * 3 - 3, int32_t(in.Byte() % 5) - 1);
    for (int frame = 0; frame < 6 && runner.IsRunning() && Runtime.runState > 0; ++frame) {
        // A small budget keeps endless lists short; the budget path runs too.
        Runtime.executedLines = kExecutedLineLimit - 3000;
        runner.FrameUpdate();
        const uint8_t answer = in.Byte();
        world.messageWindow.Update();
        world.choiceWindow.Update();
        if (answer & 1) world.choiceWindow.Choose(int32_t(answer >> 1) % 5 - 1);
        if (answer & 2) world.messageWindow.Close();
    }
    return 0;
}
