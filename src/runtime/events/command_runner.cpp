#include "runtime/events/command_runner.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <new>
#include <utility>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/bound_value.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_operation.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"

namespace {

// Codes -1 to 499 index a dense table; the few codes above it have their own slots.
constexpr int32_t kRunnerDenseCodes = 501;
CommandHandler g_runnerDenseHandlers[kRunnerDenseCodes] = {};
CommandHandler g_runnerHandler1000 = nullptr;
CommandHandler g_runnerHandler1001 = nullptr;
CommandHandler g_runnerHandler1002 = nullptr;
CommandHandler g_runnerHandler10001 = nullptr;
void (*g_runnerKeyInputStep)(Game_CommandRunner&) = nullptr;

CommandHandler* RunnerHandlerSlot(int32_t code) {
    if (code >= -1 && code < kRunnerDenseCodes - 1) return &g_runnerDenseHandlers[code + 1];
    switch (code) {
        case 1000: return &g_runnerHandler1000;
        case 1001: return &g_runnerHandler1001;
        case 1002: return &g_runnerHandler1002;
        case 10001: return &g_runnerHandler10001;
        default: return nullptr;
    }
}

// The rebinding of the codes that mean the running event and the running common event.
int32_t RunnerRebind(int32_t code, int32_t mapEventId, int32_t commonEventId, bool selfInts) {
    if (selfInts && code >= 1100000 && code <= 1199999)
        return int32_t(1000000u + uint32_t(mapEventId) * 10u + uint32_t(code % 10));
    if (code >= 1600000 && code <= 1699999)
        return int32_t(15000000u + uint32_t(commonEventId) * 100u + uint32_t(code % 100));
    if (code >= 9190000 && code <= 9199999) return int32_t(9100000u + uint32_t(mapEventId) * 10u + uint32_t(code % 10));
    return code;
}

int32_t RunnerTarget(const Game_EventCommand& line, size_t i) {
    return line.jumpTargets[i];
}

// The box of a line that failed for want of memory: the catalogue's memory line, without the
// save check's heading that it carries there, and the line's place. A box that cannot be had
// either leaves the failure unshown; the event still goes on.
void ReportLineWithoutMemory() {
    try {
        std::string line = GetMessageText(u"セーブデータチェック:メモリが確保できませんでした");
        const size_t colon = line.find(':');
        if (colon != std::string::npos) line.erase(0, line.find_first_not_of(' ', colon + 1));
        ErrorBox(true, line, AppendErrorLocation(), "");
    } catch (const std::bad_alloc&) {
    }
}

// The text a called common event returns is as large as that event made it: a copy the
// memory cannot make fails the call's line as the interpreter fails a line, and the caller
// goes on without it.
// The memory box at the runner's line before its position (the line that waits: the call,
// the text entry), named with the runner's callers.
void ReportWaitingLineWithoutMemory(Game_CommandRunner& r) {
    auto& run = EventHost.Run();
    const Game_RunnerHandle was = run.runnerBeingExecuted;
    const int32_t next = r.lineIndex;
    r.lineIndex = EventSub(next, 1);
    run.runnerBeingExecuted = r.Handle();
    ReportLineWithoutMemory();
    r.lineIndex = next;
    run.runnerBeingExecuted = was;
}

void CopyReturnedText(Game_CommandRunner& r) {
    try {
        std::string text = r.ReadStringValue(r.returnSource);
        if (text.size() > MxLib::ContainerGrowthLimit()) throw std::bad_alloc();
        r.WriteStringValue(r.returnTarget, text);
    } catch (const std::bad_alloc&) {
        ReportWaitingLineWithoutMemory(r);
    }
}

// An ended text entry writes what stood in its target before it, then what was typed: the
// first part is as large as the game made it, so a text the memory cannot hold fails the
// entry's line with the memory box, and the entry ends all the same. `report` is false where
// no box can be shown (a runner going away).
void WriteEnteredText(Game_CommandRunner& r, std::string_view typed, bool report) {
    try {
        if (r.textInputText.size() + typed.size() > MxLib::ContainerGrowthLimit()) throw std::bad_alloc();
        r.textInputText.append(typed);  // alloc-ok: checked against the growth limit, and caught
        r.WriteStringValue(r.textInputTarget, r.textInputText);
    } catch (const std::bad_alloc&) {
        if (report) ReportWaitingLineWithoutMemory(r);
    }
}

}  // namespace

void SetCommandHandler(int32_t code, CommandHandler handler) {
    if (CommandHandler* slot = RunnerHandlerSlot(code)) *slot = handler;
}

bool HasCommandHandler(int32_t code) {
    const CommandHandler* slot = RunnerHandlerSlot(code);
    return slot && *slot;
}

bool CommandEndsStep(int32_t code) {
    switch (code) {
        case -1:
        case 101:
        case 102:
        case 104:
        case 105:
        case 122:
        case 123:
        case 130:
        case 151:
        case 160:
        case 161:
        case 162:
        case 172:
        case 173:
        case 174:
        case 175:
        case 177:
        case 178:
        case 180:
        case 201:
        case 202:
        case 210:
        case 211:
        case 220:
        case 221:
        case 222:
        case 230:
        case 231:
        case 240:
        case 241:
        case 242:
        case 260:
        case 270:
        case 280:
        case 281:
        case 290:
        case 300:
        case 1001:
        case 1002:
        case 10001: return true;
        default: return false;
    }
}

void SetKeyInputStep(void (*step)(Game_CommandRunner&)) {
    g_runnerKeyInputStep = step;
}

void ClearCommandHandlers() {
    for (int32_t code = -1; code < kRunnerDenseCodes - 1; ++code) SetCommandHandler(code, nullptr);
    for (int32_t code : {1000, 1001, 1002, 10001}) SetCommandHandler(code, nullptr);
    g_runnerKeyInputStep = nullptr;
}

bool CmdEndOfList(Game_CommandRunner& runner) {
    runner.commands = Game_CommandSource();
    runner.lineIndex = -1;
    runner.loopIndents.clear();
    runner.loopCounts.clear();
    if (EventHost.Run().stateReplaced) return true;
    if (runner.isMainRunner && runner.callDepth == 0 && runner.mapEventId > -1 && EventHost.mapState) {
        if (Game_Event* event = EventHost.mapState->FindEvent(runner.mapEventId)) {
            event->RestoreFacing();
            runner.mapEventId = -1;
        }
    }
    return true;
}

// ---- life cycle -------------------------------------------------------------------------

Game_CommandRunner::Game_CommandRunner(const Game_CommandRunner& other)
    : Game_LinkedRunner(other), Game_CommandRunnerFields(other) {
    // The text entry stays with the runner that opened it: a copy (a save's snapshot) that
    // goes must not delete it or answer it.
    textInputHandle = 0;
    RelinkChild();
    RepointCurrentLine(other);
}

Game_CommandRunner::Game_CommandRunner(Game_CommandRunner&& other) noexcept
    : Game_LinkedRunner(std::move(other)), Game_CommandRunnerFields(std::move(other)) {
    other.textInputHandle = 0;
    RelinkChild();
}

Game_CommandRunner& Game_CommandRunner::operator=(const Game_CommandRunner& other) {
    if (this != &other) {
        Game_LinkedRunner::operator=(other);
        Game_CommandRunnerFields::operator=(other);
        textInputHandle = 0;
        RelinkChild();
        RepointCurrentLine(other);
    }
    return *this;
}

Game_CommandRunner& Game_CommandRunner::operator=(Game_CommandRunner&& other) noexcept {
    if (this != &other) {
        Game_LinkedRunner::operator=(std::move(other));
        Game_CommandRunnerFields::operator=(std::move(other));
        other.textInputHandle = 0;
        RelinkChild();
    }
    return *this;
}

Game_CommandRunner::~Game_CommandRunner() {
    if (textInputHandle != 0) {
        EventHost.Run().textInputState = 0;
        if (EventHost.textEntryDelete) EventHost.textEntryDelete(textInputHandle);
        textInputHandle = 0;
        if (EventHost.systemState) EventHost.systemState->textEntryResult = -1;
        WriteEnteredText(*this, {}, false);
    }
}

void Game_CommandRunner::ReportChoice(int32_t indent, int32_t index) {
    Selection(indent) = index;
    messageWait = false;
}

void Game_CommandRunner::RelinkChild() {
    if (!child.empty()) {
        // The child's own child was linked when the child was copied or moved.
        child[0].caller = this;
    }
}

void Game_CommandRunner::RepointCurrentLine(const Game_CommandRunner& other) {
    // A copy of a runner that runs its own list reads the line from its own copy.
    if (commands.kind != Game_CommandSource::Kind::Own || !other.currentLine) return;
    const std::less<const Game_EventCommand*> before;
    const Game_EventCommand* first = other.ownCommands.data();
    const Game_EventCommand* end = first + other.ownCommands.size();
    if (!before(other.currentLine, first) && before(other.currentLine, end))
        currentLine = &ownCommands[size_t(other.currentLine - first)];
    else
        currentLine = nullptr;
}

Game_CommandRunner& Game_CommandRunner::AddChild(Game_CommandRunner runner) {
    child.clear();
    child.push_back(std::move(runner));  // alloc-ok: a runner has one child
    RelinkChild();
    return child[0];
}

void Game_CommandRunner::Setup(bool main) {
    // The list is made whole before the runner changes: memory that cannot be had leaves the
    // runner as it was and ends the game through the frame's net.
    std::vector<Game_CommonEvent> autorun;
    if (main)
        for (const auto& event : EventHost.CommonEvents().events)
            // alloc-ok: copies of loaded common events; see above
            if ((event.startFlags & 0x0F) == 1) autorun.push_back(event);
    textInputHandle = 0;
    callDepth = 0;
    isMainRunner = main;
    if (main) autorunCommonEvents = std::move(autorun);  // alloc-ok: a move
    Clear();
}

void Game_CommandRunner::Clear() {
    commands = Game_CommandSource();
    mapEventId = -1;
    commonEventId = -1;
    startMapNumber = 0;
    messageWait = moveWaitAll = keyWait = false;
    waitFrames = 0;
    child.clear();
    std::fill(branchSelection.begin(), branchSelection.begin() + 50, 0);
    loopIndents.clear();
    loopCounts.clear();
    keyInputKeyState = keyInputPadState = 0;
    returnTarget = returnSource = 0;
}

void Game_CommandRunner::Start(std::vector<Game_EventCommand>* list, int32_t mapEvent, int32_t commonEvent) {
    Clear();
    startMapNumber = EventHost.CurrentMapNumber();
    mapEventId = mapEvent;
    commonEventId = commonEvent;
    Game_CommandSource source;
    if (list == &ownCommands) {
        source.kind = Game_CommandSource::Kind::Own;
    } else if (list) {
        source.kind = Game_CommandSource::Kind::External;
        source.external = list;
        auto& commons = EventHost.CommonEvents().events;
        if (commonEvent >= 0 && size_t(commonEvent) < commons.size() &&
            &commons[size_t(commonEvent)].commands == list) {
            source.kind = Game_CommandSource::Kind::CommonEvent;
            source.index = commonEvent;
        } else if (EventHost.mapState && mapEvent >= 0) {
            Game_Event* event = EventHost.mapState->FindEvent(mapEvent);
            if (event && &event->commands == list) {
                source.kind = Game_CommandSource::Kind::MapEvent;
                source.index = mapEvent;
            }
        }
        if (source.kind != Game_CommandSource::Kind::External) source.external = nullptr;
    }
    commands = source;
    lineIndex = 0;
    std::fill(branchSelection.begin(), branchSelection.begin() + 50, 0);
}

std::vector<Game_EventCommand>* Game_CommandRunner::Commands() {
    switch (commands.kind) {
        case Game_CommandSource::Kind::Own: return &ownCommands;
        case Game_CommandSource::Kind::CommonEvent: {
            auto& commons = EventHost.CommonEvents().events;
            return size_t(commands.index) < commons.size() ? &commons[size_t(commands.index)].commands : nullptr;
        }
        case Game_CommandSource::Kind::MapEvent: {
            Game_Event* event = EventHost.mapState ? EventHost.mapState->FindEvent(commands.index) : nullptr;
            return event ? &event->commands : nullptr;
        }
        case Game_CommandSource::Kind::External: return commands.external;
        case Game_CommandSource::Kind::None:
        default: return nullptr;
    }
}

Game_EventCommand* Game_CommandRunner::LineAt(int64_t index) {
    std::vector<Game_EventCommand>* list = Commands();
    if (!list || index < 0 || uint64_t(index) >= list->size()) return nullptr;
    return &(*list)[size_t(index)];
}

int32_t& Game_CommandRunner::Selection(int32_t indent) {
    if (indent >= 0 && size_t(indent) < branchSelection.size()) return branchSelection[size_t(indent)];
    selectionScratch_ = -100;
    return selectionScratch_;
}

// ---- the frame update -------------------------------------------------------------------

void Game_CommandRunner::EndTextInput(bool cancelled) {
    if (EventHost.textEntryDelete && cancelled) EventHost.textEntryDelete(textInputHandle);
    if (EventHost.systemState) EventHost.systemState->textEntryResult = cancelled ? -1 : 0;
}

void Game_CommandRunner::Abandon() {
    auto& run = EventHost.Run();
    abortRequest = 0;
    // The chain of children goes, the deepest first.
    std::vector<Game_CommandRunner*> chain{this};  // alloc-ok: one pointer per child runner, which exist already
    // alloc-ok: one pointer per child runner, which exist already
    while (!chain.back()->child.empty()) chain.push_back(&chain.back()->child[0]);
    for (size_t i = chain.size() - 1; i-- > 0;) chain[i]->child.clear();
    if (textInputHandle != 0) {
        // As when an entry ends: a later typed entry must not wait for this one.
        run.textInputState = 0;
        EndTextInput(true);
        WriteEnteredText(*this, {}, true);
        textInputHandle = 0;
        textInputNoCancel = 0;
    }
    downloadWait = 0;
    if (messageWait) {
        if (EventHost.systemState) EventHost.systemState->CloseMessageWindows();
        // Closing the windows releases their waiter.
        messageWait = false;
        const auto* list = Commands();
        if (list && lineIndex >= 0 && size_t(lineIndex) < list->size()) {
            const int32_t indent = (*list)[size_t(lineIndex)].indent;
            for (int32_t level = 0; level < indent && size_t(level) < branchSelection.size(); ++level)
                branchSelection[size_t(level)] = -100;
        }
    }
    if (run.transitionRunning && (run.transitionWaits || run.placeMoveUnderWay)) {
        if (EventHost.stopTransition)
            EventHost.stopTransition();
        else
            run.transitionRunning = false;
    }
    routeWaitCharacter = -1000;
    if (moveWaitAll) {
        if (Game_Player* player = EventHost.player) {
            player->forcedRouteRunning = false;
            for (auto& follower : player->followers) follower.forcedRouteRunning = false;
        }
        if (EventHost.mapState)
            for (auto& event : EventHost.mapState->events) event.forcedRouteRunning = false;
        moveWaitAll = false;
    }
    scrollWait = false;
    keyWait = false;
    waitFrames = 0;
    CmdEndOfList(*this);
}

void Game_CommandRunner::FrameUpdate() {
    auto& run = EventHost.Run();
    if (SaveLoadedFlag) return;
    CurrentMapEventId = mapEventId;
    CurrentCommonEventId = commonEventId;
    CurrentLineIndex = lineIndex;
    for (;;) {
        // The step budget, shared by every runner of the frame.
        run.executedLines = EventAdd(run.executedLines, 1);
        if (run.executedLines > kExecutedLineLimit) {
            const uint64_t now = EventHost.ClockUs();
            const int64_t ms = int64_t(now - uint64_t(run.frameStampsUs[0])) / 1000;
            std::string detail;
            if (ms >= 17 * int64_t(FrameStep))
                detail = FormatMessageText(  // alloc-ok: a box text
                    GetMessageText(
                        u"1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
                    int(ms), 16 * FrameStep);
            ErrorBox(true,
                     GetMessageText(u"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                     detail, AppendErrorLocation());
            waitFrames = 3;
            run.executedLines = 0;
        }
        const Game_CommandRunner* main = EventHost.systemState ? &EventHost.systemState->mainRunner : this;
        if (isMainRunner && main->abortRequest == 1) {
            // The request is the main runner's: a common event it called stops where it stands,
            // and the main runner abandons its event with the whole chain of callees.
            if (main != this) return;
            Abandon();
        }
        if (!child.empty()) {
            child[0].FrameUpdate();
            if (SaveLoadedFlag || run.runState <= 0) return;
            if (!child.empty() && !child[0].IsRunning()) {
                if (returnTarget != 0) {
                    const int32_t slot = returnSource % 100;
                    if (slot >= 5 && slot <= 9)
                        CopyReturnedText(*this);
                    else
                        WriteIntValue(returnTarget, ReadIntValue(returnSource));
                    returnTarget = 0;
                    returnSource = 0;
                }
                child.clear();
            }
            if (!child.empty()) return;
        }
        if (textInputHandle != 0) {
            const bool escapeEnds =
                InputState.escapePressed && (EventHost.CompatibilityVersion() <= 202 || textInputNoCancel == 0);
            int32_t state = 1;
            if (!escapeEnds && !InputState.simEnter) {
                state = EventHost.textEntryState ? EventHost.textEntryState(textInputHandle) : 2;
                if (state == 0) return;
            }
            run.textInputState = 0;
            if (InputState.escapePressed || state == 2) {
                EndTextInput(true);
                WriteEnteredText(*this, {}, true);
                textInputHandle = 0;
                textInputNoCancel = 0;
            } else {
                if (EventHost.systemState) EventHost.systemState->textEntryResult = 0;
                // alloc-ok: the player's typed text, at most the entry field's length
                std::string typed = EventHost.textEntryText ? EventHost.textEntryText(textInputHandle) : std::string();
                if (EventHost.textEntryDelete) EventHost.textEntryDelete(textInputHandle);
                std::string escaped;
                escaped.reserve(typed.size());  // alloc-ok: the player's typed text, at most the entry field's length
                for (char c : typed) {
                    if (c == '\x01') continue;
                    if (c == '\\')
                        // alloc-ok: the player's typed text, at most the entry field's length
                        escaped += "\x01\x02\x01";
                    else
                        escaped += c;  // alloc-ok: the player's typed text, at most the entry field's length
                }
                WriteEnteredText(*this, escaped, true);
                textInputHandle = 0;
            }
        }
        if (downloadWait != 0 || messageWait) return;
        if (run.transitionRunning && (run.transitionWaits || run.placeMoveUnderWay)) return;
        if (routeWaitCharacter != -1000) {
            // The move route's line, the one before the position (the step past it was taken).
            Game_Character* who = nullptr;
            const Game_EventCommand* line = LineAt(int64_t(lineIndex) - 1);
            if (line && line->intArgs.size() > 1) who = FindCharacter(line->intArgs[1]);
            if (who && who->forcedRouteRunning) return;
            routeWaitCharacter = -1000;
        }
        if (moveWaitAll) {
            if (Game_Player* player = EventHost.player) {
                if (player->forcedRouteRunning) return;
                for (const auto& follower : player->followers)
                    if (follower.forcedRouteRunning) return;
            }
            if (EventHost.mapState)
                for (const auto& event : EventHost.mapState->events)
                    if (event.forcedRouteRunning) return;
            moveWaitAll = false;
        }
        if (scrollWait) {
            if (EventHost.mapState && EventHost.mapState->IsScrolling()) return;
            scrollWait = false;
        }
        if (keyWait) {
            if (g_runnerKeyInputStep) g_runnerKeyInputStep(*this);
            return;
        }
        if (waitFrames > 0) {
            waitFrames -= FrameStep;
            return;
        }
        if (run.pendingPlaceMove && run.pendingMap != EventHost.CurrentMapNumber()) return;
        if (run.runState == 0) return;
        if (!IsRunning()) {
            if (isMainRunner && callDepth == 0) StartTriggeredEvent();
            if (!IsRunning()) return;
        }
        CurrentMapEventId = mapEventId;
        CurrentCommonEventId = commonEventId;
        CurrentLineIndex = lineIndex;
        if (EventHost.mapState) EventHost.mapState->pageRefreshRequested = true;
        run.runnerBeingExecuted = Handle();
        if (!ExecuteCommands()) return;
        if (run.runState <= 0) return;
        if (DatabaseErrorFlag >= 1) {
            ErrorBox(
                true,
                FormatMessageText(GetMessageText(u"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                  mapEventId, commonEventId, lineIndex),
                "", "");
            DatabaseErrorFlag = 0;
        }
        if (SaveLoadedFlag) return;
        lineIndex = EventAdd(lineIndex, 1);
    }
}

// ---- the dispatcher ---------------------------------------------------------------------

// The end of a counted loop (498001), the most frequent jump of prepared and bound lists:
// another pass goes back to the line its target names, the last one leaves the loop.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
Game_CommandRunner::RunCountedLoopEnd(const Game_EventCommand& line) {
    if (line.jumpTargets.empty()) return;
    if (!loopCounts.empty() && loopCounts.back() > 0) {
        loopCounts.back() -= 1;
        lineIndex = RunnerTarget(line, 0);
    } else {
        if (!loopIndents.empty()) loopIndents.pop_back();
        if (!loopCounts.empty()) loopCounts.pop_back();
    }
}

// The bound form of command 121 on a variable of a set: the general form's reads, limits,
// page refresh and write. False when the general form must run (the value watch, which
// sees only its writes, or a target that is gone).
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool
Game_CommandRunner::RunBoundCalculation(Game_EventCommand& line) {
    if (DebugWindowOpen == 1 || line.boundValues.size() < 3 || line.intArgs.size() < 5) return false;
    int32_t* target = ResolveBoundValue(line.boundValues[0], line);
    if (!target || !EventHost.store) return false;
    const int32_t* a = ResolveBoundValue(line.boundValues[1], line);
    const int32_t* b = ResolveBoundValue(line.boundValues[2], line);
    const int32_t x = *target;
    // Each general read and write of a set variable uses up the self-map override.
    EventHost.store->selfMapOverride = -1;
    if (EventHost.mapState) EventHost.mapState->pageRefreshRequested = true;
    int32_t v = 0;
    if (VariableOperationValue(line.intArgs[4], a ? *a : 0, b ? *b : 0, x, v)) *target = v;
    return true;
}

bool Game_CommandRunner::ExecuteCommands() {
    auto& run = EventHost.Run();
    lineIndex = EventSub(lineIndex, 1);
    if (run.executedLines >= kExecutedLineLimit) return true;
    for (;;) {
        int32_t at = lineIndex;
        try {
            return ExecuteLines(at);
        } catch (const std::bad_alloc&) {
            // A game's value copied into a container (a string, a record, a whole table)
            // that the memory left cannot hold fails its line, as the interpreter fails a
            // line, and the event goes on: a 32-bit player runs out of room long before a
            // game's values stop growing.
            lineIndex = at;
            CurrentLineIndex = at;
            currentLine = nullptr;
            ReportLineWithoutMemory();
            run.executedLines = EventAdd(run.executedLines, 1);
            if (run.executedLines >= kExecutedLineLimit || run.stateReplaced) return true;
        }
    }
}

bool Game_CommandRunner::ExecuteLines(int32_t& at) {
    auto& run = EventHost.Run();
    // The list is looked up again after every handler (one may move or replace it); the
    // inline forms never do.
    std::vector<Game_EventCommand>* list = nullptr;
    for (;;) {
        if (run.stateReplaced) return true;
        lineIndex = EventAdd(lineIndex, 1);
        at = lineIndex;
        CurrentLineIndex = lineIndex;
        if (!list) list = Commands();  // alloc-ok: a pointer
        // A line outside the list (a list without its end line, a jump past either end)
        // ends the list.
        if (!list || lineIndex < 0 || size_t(lineIndex) >= list->size()) {
            currentLine = nullptr;
            return CmdEndOfList(*this);
        }
        Game_EventCommand& line = (*list)[size_t(lineIndex)];
        currentLine = &line;
        const int32_t code = line.intArgs.empty() ? 0 : line.intArgs[0];
        if (uint32_t(code) - 210000u <= 41u) {
            RunFastCalculation(code, line);
        } else if (code == kBoundCalculationCode) {
            // The bound forms stand in for the general handlers they mirror, and only for
            // them; a line they cannot run goes to the handler, which may move the list.
            CommandHandler general = *RunnerHandlerSlot(121);
            if (general != CmdVariableOperation || !RunBoundCalculation(line)) {
                list = nullptr;  // alloc-ok: a pointer
                if (general) general(*this);
            }
        } else if (code == kBoundConditionCode) {
            CommandHandler general = *RunnerHandlerSlot(111);
            if (general != CmdVariableCondition || !CmdVariableConditionBound(*this)) {
                list = nullptr;  // alloc-ok: a pointer
                if (general) general(*this);
            }
        } else if (code == 498001) {
            RunCountedLoopEnd(line);
        } else if (uint32_t(code) - 250100u <= 1u) {
            RunDatabaseFastForm(code, line);
        } else if (code >= 103000) {
            RunFastForm(code, line);
        } else if (code == -1) {
            return CmdEndOfList(*this);
        } else {
            CommandHandler* slot = RunnerHandlerSlot(code);
            CommandHandler handler = slot ? *slot : nullptr;
            list = nullptr;  // alloc-ok: a pointer
            if (code == 1002) {
                if (handler) handler(*this);
                return true;
            }
            if (handler) {
                const bool result = handler(*this);
                if (CommandEndsStep(code)) return result;
            }
        }
        run.executedLines = EventAdd(run.executedLines, 1);
        if (run.executedLines >= kExecutedLineLimit) return true;
    }
}

// The pre-compiler's inline forms. A line that lacks the jump targets or bindings its form
// reads (only the pre-compiler writes them) does nothing.
bool Game_CommandRunner::RunFastForm(int32_t code, Game_EventCommand& line) {
    const size_t targets = line.jumpTargets.size();
    const size_t bound = line.boundValues.size();
    auto value = [&](size_t i) -> int32_t {
        const int32_t* p = ResolveBoundValue(line.boundValues[i], line);
        return p ? *p : 0;
    };
    auto goTo = [&](int32_t n) { lineIndex = n; };
    if (code >= 210000 && code <= 210041) return RunFastCalculation(code, line);
    switch (code) {
        case 103000:
        case 179000:
        case 498000:
            if (targets < 1) return false;
            goTo(RunnerTarget(line, 0));
            return true;
        case 111000:
        case 111001:
        case 111002:
        case 111003:
        case 111004:
        case 111005:
        case 111006: {
            if (targets < 11 || bound < 2) return false;
            Selection(line.indent) = -100;
            const int32_t a = value(0);
            const int32_t b = value(1);
            bool holds = false;
            switch (code) {
                case 111000: holds = a > b; break;
                case 111001: holds = a >= b; break;
                case 111002: holds = a == b; break;
                case 111003: holds = a <= b; break;
                case 111004: holds = a < b; break;
                case 111005: holds = a != b; break;
                default: holds = (a & b) == b; break;
            }
            goTo(RunnerTarget(line, holds ? 6 : 10));
            return true;
        }
        case 171000:
            if (targets < 1) return false;
            goTo(RunnerTarget(line, 0));
            if (!loopIndents.empty()) loopIndents.pop_back();
            if (!loopCounts.empty()) loopCounts.pop_back();
            return true;
        case 176000:
            if (targets < 2) return false;
            if (loopCounts.empty() || loopCounts.back() <= 0) {
                goTo(RunnerTarget(line, 1));
                if (!loopIndents.empty()) loopIndents.pop_back();
                if (!loopCounts.empty()) loopCounts.pop_back();
            } else {
                goTo(RunnerTarget(line, 0));
                loopCounts.back() -= 1;
            }
            return true;
        case 420000:
            if (targets < 2 || line.intArgs.size() < 2) return false;
            if (Selection(line.indent) == line.intArgs[1])
                Selection(line.indent) = -100;
            else
                goTo(EventSub(RunnerTarget(line, 1), 1));
            return true;
        case 250100:
        case 250101: return RunDatabaseFastForm(code, line);
        default: break;
    }
    return false;
}

bool Game_CommandRunner::RunFastCalculation(int32_t code, Game_EventCommand& line) {
    if (line.boundValues.size() < 3) return false;
    int32_t* target = ResolveBoundValue(line.boundValues[0], line);
    const int32_t* q1 = ResolveBoundValue(line.boundValues[1], line);
    const int32_t* q2 = ResolveBoundValue(line.boundValues[2], line);
    if (!target) return true;
    const int32_t p0 = *target;
    const int32_t p1 = q1 ? *q1 : 0;
    const int32_t p2 = q2 ? *q2 : 0;
    switch (code) {
        case 210000: *target = EventAdd(p1, p2); return true;
        case 210001: *target = EventSub(p1, p2); return true;
        case 210002: *target = EventMul(p1, p2); return true;
        case 210010: *target = EventAdd(p0, EventAdd(p1, p2)); return true;
        case 210011: *target = EventAdd(p0, EventSub(p1, p2)); return true;
        case 210012: *target = EventAdd(p0, EventMul(p1, p2)); return true;
        case 210020: *target = EventSub(p0, EventAdd(p1, p2)); return true;
        case 210021: *target = EventSub(p0, EventSub(p1, p2)); return true;
        case 210022: *target = EventSub(p0, EventMul(p1, p2)); return true;
        case 210030: *target = EventMul(p0, EventAdd(p1, p2)); return true;
        case 210031: *target = EventMul(p0, EventSub(p1, p2)); return true;
        case 210032: *target = EventMul(EventMul(p0, p1), p2); return true;
        case 210040:
        case 210041: {
            const int32_t divisor = code == 210040 ? EventAdd(p1, p2) : EventSub(p1, p2);
            if (divisor != 0) *target = EventDiv(p0, divisor);
            return true;
        }
        default: return false;
    }
}

bool Game_CommandRunner::RunDatabaseFastForm(int32_t code, Game_EventCommand& line) {
    const bool write = code == 250100;
    if (line.boundValues.size() < (write ? 3u : 4u) || line.jumpTargets.size() < 5 || line.intArgs.size() < 2)
        return false;
    Game_Database* db = ResolveBoundDatabase(line.boundValues[0]);
    if (!db) return false;
    const int32_t* dataValue = ResolveBoundValue(line.boundValues[1], line);
    const int32_t data = dataValue ? *dataValue : 0;
    if (data < 0) {
        ErrorBox(true, FormatMessageText(GetMessageText(u"DB操作：データ番号がマイナスです！ => データ %d"), data),
                 AppendErrorLocation(), "");
        return true;
    }
    const int32_t type = line.intArgs[1];
    const int32_t* targets = line.jumpTargets.data();
    const int32_t intField = targets[1], operation = targets[2], known = targets[4];
    std::vector<Game_DbData>* rows =
        type >= 0 && size_t(type) < db->types.size() ? &db->types[size_t(type)].data : nullptr;
    const bool rowExists = rows && size_t(data) < rows->size();
    // Unlike the general form (a divisor of 0 counts as 1, giving 0), the prepared
    // remainder by 0 gives 1; games whose common events rely on it keep it.
    const auto operate = [operation](int32_t a, int32_t b) {
        return operation == 5 && b == 0 ? 1 : EventDatabaseOperation(a, b, operation);
    };
    if (write) {
        // Growing a row never moves the type's own list of rows. Rows the memory cannot
        // hold are not made: the write then lies outside the type and is reported so.
        if (rows && !rowExists && known == 0 &&
            !(Game_Database::MayGrowToHold(data) && db->TrySetDataCount(type, data + 1)))
            DatabaseErrorFlag = 1;
        if (!rows || size_t(data) >= rows->size() || intField < 0) return true;
        std::vector<int32_t>& ints = (*rows)[size_t(data)].ints;
        if (size_t(intField) >= ints.size()) return true;
        const int32_t* v = ResolveBoundValue(line.boundValues[2], line);
        int32_t& cell = ints[size_t(intField)];
        cell = operate(cell, v ? *v : 0);  // alloc-ok: an integer cell
        return true;
    }
    int32_t source = 0;
    if (known != 1 && !rowExists) {
        const int32_t* fallback = ResolveBoundValue(line.boundValues[3], line);
        source = fallback ? *fallback : 0;
    } else if (rowExists && intField >= 0) {
        const std::vector<int32_t>& ints = (*rows)[size_t(data)].ints;
        if (size_t(intField) < ints.size()) source = ints[size_t(intField)];
    }
    if (int32_t* target = ResolveBoundValue(line.boundValues[2], line)) *target = operate(*target, source);
    return true;
}

// ---- argument access --------------------------------------------------------------------

void ReportSelfVariableWithoutMapEvent(int32_t code) {
    ErrorBox(
        true,
        FormatMessageText(
            GetMessageText(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
            code),
        AppendErrorLocation(), "");
}

int32_t Game_CommandRunner::RebindCode(int32_t code, bool selfInts) const {
    return RunnerRebind(code, mapEventId, commonEventId, selfInts);
}

namespace {
void RunnerApplySelfMapRule(const Game_CommandRunner& runner, Game_VariableStore& store) {
    if (!(runner.commonEventId != -1 && EventHost.CompatibilityVersion() >= 317))
        store.selfMapOverride = runner.startMapNumber;
}
}  // namespace

int32_t Game_CommandRunner::ReadIntValue(int32_t code) {
    if (code < 1000000) return code;
    Game_VariableStore* store = EventHost.store;
    if (!store) return 0;
    code = RunnerRebind(code, mapEventId, commonEventId, true);
    RunnerApplySelfMapRule(*this, *store);
    return store->ReadIntVariable(code, nullptr);
}

std::string Game_CommandRunner::ReadStringValue(int32_t code) {
    Game_VariableStore* store = EventHost.store;
    if (!store) return std::string();
    code = RunnerRebind(code, mapEventId, commonEventId, false);
    RunnerApplySelfMapRule(*this, *store);
    return store->ReadStringVariable(code, nullptr);
}

std::string Game_CommandRunner::ReadStringValueHead(int32_t code, size_t bytes) {
    Game_VariableStore* store = EventHost.store;
    if (!store) return std::string();
    code = RunnerRebind(code, mapEventId, commonEventId, false);
    RunnerApplySelfMapRule(*this, *store);
    return store->ReadStringVariableHead(code, nullptr, bytes);
}

void Game_CommandRunner::WriteIntValue(int32_t code, int32_t value) {
    if (code >= 1100000 && code <= 1199999 && mapEventId == -1) {
        ReportSelfVariableWithoutMapEvent(code);
        return;
    }
    code = RunnerRebind(code, mapEventId, commonEventId, true);
    // alloc-ok: a watch line of the debug window, which has no failure of its own
    if (DebugWindowOpen == 1) TraceValueWatch(code, std::to_string(value), false);
    Game_VariableStore* store = EventHost.store;
    if (!store) return;
    RunnerApplySelfMapRule(*this, *store);
    store->WriteIntVariable(code, value, nullptr);
}

void Game_CommandRunner::WriteStringValue(int32_t code, const std::string& text) {
    code = RunnerRebind(code, mapEventId, commonEventId, false);
    if (DebugWindowOpen == 1) TraceValueWatch(code, text, true);
    Game_VariableStore* store = EventHost.store;
    if (!store) return;
    RunnerApplySelfMapRule(*this, *store);
    store->WriteStringVariable(code, nullptr, text);
}

void Game_CommandRunner::TraceValueWatch(int32_t code, const std::string& value, bool isText) {
    if (ValueWatchList.count(code) != 0) {
        std::string trace;
        if (isText) {
            // alloc-ok: a watch line of the debug window, which has no failure of its own
            std::string head = GetMessageText(u"# ValWatch=>  %d = %s");
            const size_t at = head.find("%d = %s");
            if (at != std::string::npos) head.erase(at, 7);
            // alloc-ok: a watch line of the debug window, which has no failure of its own
            trace = head + std::to_string(code) + " = " + value;
        } else {
            // alloc-ok: a watch line of the debug window, which has no failure of its own
            trace = FormatMessageText(GetMessageText(u"# ValWatch=>  %d = %s"), code, value.c_str());
        }
        AppendWatchTrace(std::move(trace));
    }
}

void AppendWatchTrace(std::string trace) {
    trace += "\r\n    ";  // alloc-ok: a watch line of the debug window, which has no failure of its own
    trace += " -->[";     // alloc-ok: a watch line of the debug window, which has no failure of its own
    // alloc-ok: a watch line of the debug window, which has no failure of its own
    if (CurrentMapEventId != -1) trace += FormatMessageText("MapEv%d/", CurrentMapEventId);
    // alloc-ok: a watch line of the debug window, which has no failure of its own
    if (CurrentCommonEventId != -1) trace += FormatMessageText(GetMessageText(u"ｺﾓﾝ%d/"), CurrentCommonEventId);
    // alloc-ok: a watch line of the debug window, which has no failure of its own
    trace += FormatMessageText(GetMessageText(u"%d行]"), CurrentLineIndex);
    const char* converted = Utf8ToCodePage(DataLocaleName(), trace.c_str());
    DebugText += converted ? converted : trace.c_str();
    DebugText += "\r\n";
    DebugTextChanged = 1;
}

// ---- characters and routes --------------------------------------------------------------

Game_Character* Game_CommandRunner::FindCharacter(int32_t id) {
    id = ReadIntValue(id);
    if (id < -7) return nullptr;
    if (id <= -3) {
        Game_Player* player = EventHost.player;
        const size_t follower = size_t(-3 - id);
        return player && follower < player->followers.size() ? &player->followers[follower] : nullptr;
    }
    if (id == -2) return EventHost.player;
    if (id == -1) {
        if (mapEventId == -1) return nullptr;
        id = mapEventId;
    }
    return EventHost.mapState ? EventHost.mapState->FindEvent(id) : nullptr;
}

Game_MoveRoute Game_CommandRunner::BindMoveRoute(const Game_MoveRoute& route) {
    const int32_t savedId = mapEventId;
    if (currentLine && currentLine->intArgs.size() > 1) {
        if (const Game_Character* who = FindCharacter(currentLine->intArgs[1])) mapEventId = who->id;
    }
    const bool newer = EventHost.CompatibilityVersion() >= 325;
    Game_MoveRoute bound = route;
    for (auto& command : bound.commands) {
        for (size_t i = 0; i < command.intArgs.size(); ++i) {
            if (i == 0 && (command.code == 28 || command.code == 55)) continue;
            int32_t& arg = command.intArgs[i];
            if (newer) {
                if (arg >= 1100000 && arg <= 1199999)
                    arg = int32_t(1000000u + uint32_t(mapEventId) * 10u + uint32_t(arg - 1100000));
                else if ((arg >= 1000000 && arg <= 1099999) || (arg >= 2000000 && arg <= 2999999))
                    continue;
                else
                    arg = ReadIntValue(arg);
            } else {
                arg = ReadIntValue(arg);
            }
        }
    }
    mapEventId = savedId;
    return bound;
}

namespace {

// The runner's own copy of a loaded command list, made whole before it replaces the old one.
// A run's start has no failure of its own: memory that cannot be had ends the game through
// the frame's net.
void CopyCommandList(std::vector<Game_EventCommand>& to, const std::vector<Game_EventCommand>& from) {
    if (from.size() > MxLib::ContainerGrowthLimit() / sizeof(Game_EventCommand)) throw std::bad_alloc();
    std::vector<Game_EventCommand> copy = from;  // alloc-ok: see above
    to = std::move(copy);  // alloc-ok: a move
}

}  // namespace

void Game_CommandRunner::StartTriggeredEvent() {
    auto& run = EventHost.Run();
    Game_MapState* map = EventHost.mapState;
    if (map && map->pageRefreshRequested) map->RefreshAllPages();
    auto& commons = EventHost.CommonEvents().events;
    if (run.reservedEvent >= 0) {
        const int32_t reserved = run.reservedEvent;
        // A reserved number past the list runs an empty list, which ends at once.
        if (size_t(reserved) < commons.size())
            CopyCommandList(ownCommands, commons[size_t(reserved)].commands);
        else
            ownCommands.clear();
        Start(&ownCommands, mapEventId, reserved);
        run.reservedEvent = -1;
        return;
    }
    if (map) {
        for (auto& event : map->events) {
            if (!event.startRequested || event.eraseDuration != -1) continue;
            CopyCommandList(ownCommands, event.commands);
            if (event.triggerKind != 1) {
                event.ClearStartRequest();
                event.FacePlayerOnStart();
            }
            Start(&ownCommands, event.id, -1);
            return;
        }
    }
    for (const auto& common : autorunCommonEvents) {
        if (!common.IsConditionMet()) continue;
        CopyCommandList(ownCommands, common.commands);
        Start(&ownCommands, -1, common.id);
        return;
    }
}
