#pragma once
// A test of the interpreter or the variable store with objects of its own: a map (number
// 4) with events 0 and 53, a player with five followers, a system state, three small
// databases, three common events, a store, and a recorder of the error box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"

namespace EventTestSupport {

struct ShownError {
    std::string title, message, location;
    bool operator==(const ShownError&) const = default;
};

inline std::vector<ShownError>& ShownErrors() {
    static std::vector<ShownError> shown;
    return shown;
}

inline void RecordErrorBox(bool, std::string title, std::string message, std::string location) {
    ShownErrors().push_back({std::move(title), std::move(message), std::move(location)});
}

inline std::string TestLocation() {
    return "LOC";
}

inline int32_t& FixedRandomValue() {
    static int32_t value = 123457;
    return value;
}
inline int32_t FixedRandom() {
    return FixedRandomValue();
}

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
        ShownErrors().clear();
        ResetSystemValues();
        FixedRandomValue() = 123457;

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
            map.events.push_back(event);
        }

        EventHost = Game_EventHost();
        EventHost.run = &run;
        EventHost.mapState = &map;
        EventHost.player = &player;
        EventHost.systemState = &systemState;
        EventHost.userDatabase = &user;
        EventHost.variableDatabase = &variable;
        EventHost.systemDatabase = &system;
        EventHost.basicInfo = &basic;
        EventHost.commonEvents = &commons;
        EventHost.errorBox = RecordErrorBox;
        EventHost.errorLocation = TestLocation;
        EventHost.random = FixedRandom;
        store = std::make_unique<Game_VariableStore>();
        EventHost.store = store.get();
        // Page and start conditions read through the store.
        SetIntVariableReader([](int32_t code) { return EventHost.store->ReadIntVariable(code, nullptr); });
    }
    void TearDown() override {
        store.reset();
        EventHost = savedHost_;
        ResetSystemValues();
        DataTestSupport::DataFolderTest::TearDown();
    }
    Game_Event& MapEvent(int32_t id) { return *map.FindEvent(id); }
    static std::vector<ShownError>& Errors() { return ShownErrors(); }

public:
    Game_EventRunFields run;
    Game_MapState map;
    Game_Player player;
    Game_SystemState systemState;
    Game_Database user, variable, system;
    Game_BasicInfo basic;
    Game_CommonEventList commons;
    std::unique_ptr<Game_VariableStore> store;

private:
    Game_EventHost savedHost_;
};

}  // namespace EventTestSupport
