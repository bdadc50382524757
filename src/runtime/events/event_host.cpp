/*
 * Builds the host that points at the global objects, and resolves each optional member to the
 * loaded global when it is null. Databases, basic data, common events and the clock all fall back
 * this way, so a test host only sets what it replaces.
 */
#include "runtime/events/event_host.h"

#include "mxlib/core/clock.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/map/map_state.h"
#include "runtime/shell/global_objects.h"

// Only the five object pointers are set; databases, hooks and frameStep keep their defaults.
Game_EventHost GlobalEventHost() {
    Game_EventHost host;
    host.run = &Runtime;
    host.store = &VariableStore;
    host.systemState = &SystemState;
    host.mapState = &MapState;
    host.player = &Player;
    return host;
}

// Constant-initialised: the addresses of globals need no constructor to have run.
constinit Game_EventHost EventHost{&Runtime, &VariableStore, &SystemState, &MapState, &Player};

Game_Database& Game_EventHost::UserDb() {
    return userDatabase ? *userDatabase : UserDatabase;
}

Game_Database& Game_EventHost::VariableDb() {
    return variableDatabase ? *variableDatabase : VariableDatabase;
}

Game_Database& Game_EventHost::SystemDb() {
    return systemDatabase ? *systemDatabase : SystemDatabase;
}

Game_BasicInfo& Game_EventHost::Basic() {
    return basicInfo ? *basicInfo : BasicInfo;
}

Game_CommonEventList& Game_EventHost::CommonEvents() {
    return commonEvents ? *commonEvents : LoadedCommonEvents;
}

int32_t Game_EventHost::CurrentMapNumber() const {
    // Without a map state the number is -1.
    return mapState ? mapState->mapNumber : -1;
}

int32_t Game_EventHost::CompatibilityVersion() {
    const auto& words = Basic().wordSettings;
    // With sixteen or fewer words, the version reads as 0.
    return words.size() > 15 ? words[15] : 0;
}

uint64_t Game_EventHost::ClockUs() {
    return clockUs ? clockUs() : MxLib::ClockUs();
}
