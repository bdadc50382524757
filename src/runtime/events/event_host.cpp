#include "runtime/events/event_host.h"

#include <chrono>

#include "mxlib/core/clock.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/map/map_state.h"

Game_EventHost EventHost;

Game_EventRunFields& Game_EventHost::Run() {
    return run ? *run : ownRun_;
}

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
    return mapState ? mapState->mapNumber : -1;
}

int32_t Game_EventHost::CompatibilityVersion() {
    const auto& words = Basic().wordSettings;
    return words.size() > 15 ? words[15] : 0;
}

int32_t Game_EventHost::Random() {
    return random ? random() : EventStandInRandom();
}

uint64_t Game_EventHost::ClockUs() {
    return clockUs ? clockUs() : MxLib::ClockUs();
}

std::string Game_EventHost::Location() {
    return errorLocation ? errorLocation() : AppendErrorLocation();
}

void Game_EventHost::ShowError(std::string title, std::string message, std::string location) {
    if (errorBox)
        errorBox(true, std::move(title), std::move(message), std::move(location));
    else
        ErrorBox(true, std::move(title), std::move(message), std::move(location));
}

namespace {
int32_t g_eventStandInRandomState = 0;
}  // namespace

void EventStandInRandomSeed(int32_t seed) {
    g_eventStandInRandomState = seed;
}

int32_t EventStandInRandom() {
    do {
        if (g_eventStandInRandomState == 0) {
            const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
            g_eventStandInRandomState = int32_t(uint64_t(ticks) % 2147483646u) + 1;
        }
        g_eventStandInRandomState = int32_t(int64_t(g_eventStandInRandomState) * 16807 % 2147483647);
    } while (g_eventStandInRandomState > 2000000000);
    return g_eventStandInRandomState;
}
