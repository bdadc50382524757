#pragma once
// A test of the interpreter or the variable store with objects of its own: a map (number
// 4) with events 0 and 53, a player with five followers, a system state, three small
// databases, three common events, a store, a fresh run state that runs, and the error
// boxes read back from the error log they write.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/data/database.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace EventTestSupport {

struct ShownError {
    std::string title, message, location;
    bool operator==(const ShownError&) const = default;
    friend void PrintTo(const ShownError& e, std::ostream* os) {
        *os << "{\"" << e.title << "\", \"" << e.message << "\", \"" << e.location << "\"}";
    }
};

// The error boxes shown so far, as "Game_ErrorLog.txt" in the current folder holds them:
// title, message and location, each ended by CR LF (the message may hold line breaks of
// its own), then a rule line.
class ShownErrorLog {
public:
    std::vector<ShownError> Read() const {
        std::vector<ShownError> shown;
        auto file = Platform::Files().Open("Game_ErrorLog.txt", Platform::OpenMode::Read);
        if (!file) return shown;
        std::string bytes(size_t(file->Size()), '\0');
        file->Read(bytes.data(), int64_t(bytes.size()));
        const std::string rule = "--------------------\r\n";
        for (size_t at = 0; at < bytes.size();) {
            const size_t end = bytes.find(rule, at);
            if (end == std::string::npos || end < at + 2) break;
            const std::string entry = bytes.substr(at, end - 2 - at);
            at = end + rule.size();
            const size_t first = entry.find("\r\n");
            const size_t last = entry.rfind("\r\n");
            if (first == std::string::npos || first == last) continue;
            shown.push_back(
                {entry.substr(0, first), entry.substr(first + 2, last - first - 2), entry.substr(last + 2)});
        }
        return shown;
    }
    size_t size() const { return Read().size(); }
    bool empty() const { return Read().empty(); }
    ShownError operator[](size_t i) const { return Read().at(i); }
    void clear() { DeleteErrorLog(); }
};

// The location line while no runner runs and the execution point is the fixture's.
inline const char kIdleLocation[] = "処理地点:【行 0 】";

// A database type: integer fields first, then string fields; `rows` entries.
inline Game_DbType MakeDbType(int ints, int strings, int rows) {
    Game_DbType type;
    type.fieldCodes.clear();
    for (int i = 0; i < ints; ++i) type.fieldCodes.push_back(1000 + i);
    for (int i = 0; i < strings; ++i) type.fieldCodes.push_back(2000 + i);
    Game_DbData entry;
    entry.ints.assign(size_t(ints), 0);
    entry.strings.assign(size_t(strings), std::string());
    type.data.assign(size_t(rows), entry);
    return type;
}

class EventHostTest : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataTestSupport::DataFolderTest::SetUp();
        savedHost_ = EventHost;
        // Every test starts from an empty command table and installs what it runs, so an
        // installation left by another test (or made once for all) changes nothing here.
        ClearCommandHandlers();
        CommonEventsChangedHook = nullptr;
        DeleteErrorLog();
        ResetSystemValues();
        Runtime = Game_Runtime();
        Runtime.runState = 1;
        // A game run that ended inside a load's frame leaves the frame's mark behind.
        SaveLoadedFlag = false;
        ErrorBoxGameStarted = true;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        CurrentMapEventId = CurrentCommonEventId = -1;
        CurrentLineIndex = 0;

        user.kind = 0;
        user.types = {MakeDbType(2, 1, 3)};
        user.types[0].data[1].ints = {11, 12};
        user.types[0].data[1].strings = {"user text"};
        variable.kind = 1;
        variable.types = {MakeDbType(1, 1, 2)};
        variable.types[0].data[1].ints = {21};
        system.kind = 2;
        system.types.assign(24, MakeDbType(1, 0, 1));
        system.types[14] = MakeDbType(1, 0, 100);  // normal variables: 100
        system.types[17] = MakeDbType(1, 0, 50);   // reserve set 3: 50
        system.types[0].data[0].ints = {31};
        for (auto* db : {&user, &variable, &system}) db->typeInfos.resize(db->types.size());
        commons.events.resize(3);
        for (int i = 0; i < 3; ++i) commons.events[size_t(i)].id = i;
        basic.wordSettings[15] = 330;

        map.mapNumber = 4;
        for (int id : {0, 53}) {
            Game_MapEventData data;
            data.id = id;
            map.mapData.events.push_back(data);
            Game_Event event;
            event.id = id;
            event.mapNumber = 4;
            // Its one page in force, as a built event has it; tests set the page's list.
            event.definition = data;
            event.currentPage = event.appliedPage = 0;
            map.events.push_back(event);
        }

        EventHost = GlobalEventHost();
        EventHost.mapState = &map;
        EventHost.player = &player;
        EventHost.systemState = &systemState;
        EventHost.userDatabase = &user;
        EventHost.variableDatabase = &variable;
        EventHost.systemDatabase = &system;
        EventHost.basicInfo = &basic;
        EventHost.commonEvents = &commons;
        store = std::make_unique<Game_VariableStore>();
        EventHost.store = store.get();
        // Page and start conditions read through the store.
        SetIntVariableReader([](int32_t code) { return EventHost.store->ReadIntVariable(code, nullptr); });
    }
    void TearDown() override {
        ClearCommandHandlers();
        CommonEventsChangedHook = nullptr;
        store.reset();
        EventHost = savedHost_;
        ResetSystemValues();
        Runtime = Game_Runtime();
        ErrorBoxGameStarted = false;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        CurrentMapEventId = CurrentCommonEventId = CurrentLineIndex = 0;
        FrameStep = 1;
        SaveLoadedFlag = false;
        DebugWindowOpen = DebugTextChanged = 0;
        DebugText.clear();
        ValueWatchList.clear();
        DataTestSupport::DataFolderTest::TearDown();
    }
    Game_Event& MapEvent(int32_t id) { return *map.FindEvent(id); }
    // Runs one line (an end line after it) on a fresh runner for one frame; true when the
    // runner went past it.
    bool RunOneLine(std::vector<int32_t> args, std::vector<std::string> texts = {}) {
        Game_EventCommand line, end;
        line.intArgs = std::move(args);
        line.stringArgs = std::move(texts);
        end.intArgs = {-1};
        oneLine_ = {line, end};
        Game_CommandRunner r;
        r.Start(&oneLine_, -1, -1);
        run.executedLines = 0;
        r.FrameUpdate();
        return !r.IsRunning();
    }
    static ShownErrorLog& Errors() {
        static ShownErrorLog log;
        return log;
    }

public:
    Game_Runtime& run = Runtime;
    Game_MapState map;
    Game_Player player;
    Game_SystemState systemState;
    Game_Database user, variable, system;
    Game_BasicInfo basic;
    Game_CommonEventList commons;
    std::unique_ptr<Game_VariableStore> store;

private:
    Game_EventHost savedHost_;
    std::vector<Game_EventCommand> oneLine_;
};

}  // namespace EventTestSupport
