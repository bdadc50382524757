/*
 * Keeps one parallel command runner for each common event of start kind 2 or 3. CheckTrigger
 * creates or drops that runner from the event's start kind and condition. FrameUpdate starts the
 * event's list again on an idle runner and then advances it by one frame. The event and its list
 * are looked up by index on every call, so no pointer to them is held between frames. The free
 * functions build the runners and run the trigger checks or frames across all of them in list
 * order.
 */
#include "runtime/events/common_event_runner.h"

#include "runtime/data/common_event.h"
#include "runtime/events/command_args.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/text_input_colors.h"

// alloc-ok-file: a runner per common event that starts on its own, one child each; no failure of their own

namespace {

// Returns null for a negative index or one past the host's list.
const Game_CommonEvent* CommonRunnerEvent(int32_t index) {
    const auto& events = EventHost.CommonEvents().events;
    return index >= 0 && size_t(index) < events.size() ? &events[size_t(index)] : nullptr;
}

}  // namespace

Game_CommonEventRunner::Game_CommonEventRunner(int32_t index) : commonEventIndex(index) {
    CheckTrigger();
}

int32_t Game_CommonEventRunner::StartKind() const {
    const Game_CommonEvent* event = CommonRunnerEvent(commonEventIndex);
    return event ? event->startFlags & 0x0F : 0;
}

bool Game_CommonEventRunner::IsConditionMet() const {
    const Game_CommonEvent* event = CommonRunnerEvent(commonEventIndex);
    Game_VariableStore* store = EventHost.store;
    if (!event || !store) return false;
    int32_t code = event->conditionVariable;
    // Maps a self-variable code onto this common event's own slot, taking the last two digits:
    // index 3 with code 1600005 becomes 15000305.
    if (code >= 1600000 && code <= 1699999)
        code = int32_t(15000000u + uint32_t(commonEventIndex) * 100u + uint32_t(code % 100));
    // The comparison operator comes from the start-flag bits above the low four, which hold the
    // start kind.
    return CompareByOperator(store->ReadIntVariable(code, nullptr), event->conditionValue, event->startFlags >> 4);
}

std::vector<Game_EventCommand>* Game_CommonEventRunner::CommandList() const {
    auto& events = EventHost.CommonEvents().events;
    return commonEventIndex >= 0 && size_t(commonEventIndex) < events.size()
               ? &events[size_t(commonEventIndex)].commands
               : nullptr;
}

void Game_CommonEventRunner::CheckTrigger() {
    const int32_t kind = StartKind();
    const bool mayRun = kind == 3 || (kind == 2 && IsConditionMet());
    if (!mayRun) {
        // A window that waits for the removed runner forgets it through its handle.
        runner.clear();
        return;
    }
    // An existing runner is kept, so a later check never restarts a list that is mid-run.
    if (!runner.empty()) return;
    runner.emplace_back();
    Game_CommandRunner& r = runner[0];
    r.Setup(false);
    // Leaves the runner without a list, so the next FrameUpdate sees it idle and starts the list.
    r.commands = Game_CommandSource();
    r.isParallel = 1;
}

void Game_CommonEventRunner::FrameUpdate() {
    if (runner.empty()) return;
    Game_CommandRunner& r = runner[0];
    if (!r.IsRunning()) {
        std::vector<Game_EventCommand>* list = CommandList();
        if (!list) return;
        // A map event id of -1, because a common event's runner runs no map event.
        r.Start(list, -1, commonEventIndex);
    }
    r.FrameUpdate();
}

std::vector<Game_CommonEventRunner> BuildCommonEventRunners() {
    std::vector<Game_CommonEventRunner> runners;
    const auto& events = EventHost.CommonEvents().events;
    for (size_t i = 0; i < events.size(); ++i) {
        const int32_t kind = events[i].startFlags & 0x0F;
        if (kind == 2 || kind == 3) runners.emplace_back(int32_t(i));
    }
    return runners;
}

void CheckCommonEventTriggers(std::vector<Game_CommonEventRunner>& runners) {
    for (auto& r : runners) r.CheckTrigger();
}

void UpdateCommonEventRunners(std::vector<Game_CommonEventRunner>& runners) {
    for (auto& r : runners) r.FrameUpdate();
}

void Game_CommonEventRunner::ApplyTextInputColors() {
    if (!runner.empty()) ::ApplyTextInputColors(runner[0]);
}
