#include "runtime/events/event_commands_flow.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "mxlib/graphics/graph_transfer.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/common_event.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_character.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

int32_t TitleReturnReason = 0;
Game_ProgramControl ProgramControl;
void (*CommonEventsChangedHook)() = nullptr;

namespace {

constexpr int32_t kFlowEndlessLoopCount = 2000000000;

int32_t FlowMinusOne(int32_t value) {
    return int32_t(uint32_t(value) - 1u);
}

bool FlowIsLoopStart(int32_t code) {
    return code == 170 || code == 179 || code == 179000;
}

bool FlowIsLoopEnd(int32_t code) {
    return code == 498 || code == 498000 || code == 498001;
}

void FlowPopLoop(Game_CommandRunner& r) {
    if (!r.loopIndents.empty()) r.loopIndents.pop_back();
    if (!r.loopCounts.empty()) r.loopCounts.pop_back();
}

// Moves back from the current line to the nearest earlier line of indent k. A walk that
// runs past the first line ends the list (the next line lies outside it).
void FlowWalkBackToIndent(Game_CommandRunner& r, int32_t k) {
    const auto* list = r.Commands();
    if (!list) return;
    int32_t i = std::min(r.lineIndex, int32_t(list->size()));
    for (--i; i >= 0; --i)
        if ((*list)[size_t(i)].indent == k) {
            r.lineIndex = i;
            return;
        }
    r.lineIndex = int32_t(list->size());
}

bool CmdLoopStart(Game_CommandRunner& r) {
    // alloc-ok: the loop stack: one entry per loop entered, as the loop commands keep it
    r.loopIndents.push_back(r.currentLine->indent);
    // alloc-ok: the loop stack: one entry per loop entered, as the loop commands keep it
    r.loopCounts.push_back(kFlowEndlessLoopCount);
    return true;
}

bool CmdCountedLoop(Game_CommandRunner& r) {
    // alloc-ok: the loop stack: one entry per loop entered, as the loop commands keep it
    r.loopIndents.push_back(r.currentLine->indent);
    // alloc-ok: the loop stack: one entry per loop entered, as the loop commands keep it
    r.loopCounts.push_back(FlowMinusOne(r.ReadIntValue(CommandArg(r, 1))));
    if (r.ReadIntValue(CommandArg(r, 1)) <= 0) LeaveLoop(r);
    return true;
}

bool CmdLoopEnd(Game_CommandRunner& r) {
    if (r.loopCounts.empty()) return true;
    if (r.loopCounts.back() <= 0) {
        FlowPopLoop(r);
        return true;
    }
    r.loopCounts.back() -= 1;
    FlowWalkBackToIndent(r, r.currentLine->indent);
    return true;
}

bool CmdLoopBreak(Game_CommandRunner& r) {
    LeaveLoop(r);
    return true;
}

bool CmdLoopContinue(Game_CommandRunner& r) {
    if (!r.loopCounts.empty() && r.loopCounts.back() <= 0)
        LeaveLoop(r);
    else
        RepeatLoop(r);
    return true;
}

// ---- labels -----------------------------------------------------------------------------

bool CmdJumpToLabel(Game_CommandRunner& r) {
    const Game_EventCommand& jump = *r.currentLine;
    const auto* list = r.Commands();
    if (!list) return true;
    const auto& t = jump.jumpTargets;
    if (!t.empty()) {
        // The pre-compiled form: the label line and the loop-stack operations on the way.
        if (t.size() < 3) return true;
        const int32_t operations = t[2];
        if (operations < 0 || size_t(operations) > (t.size() - 3) / 2) return true;
        for (int32_t i = 0; i < operations; ++i) {
            const int32_t indent = t[size_t(3 + 2 * i)];
            if (indent == -1) {
                FlowPopLoop(r);
            } else {
                // alloc-ok: the loop stack: one entry per loop entered, as the loop commands keep it
                r.loopIndents.push_back(indent);
                // alloc-ok: the loop stack: one entry per loop entered, as the loop commands keep it
                r.loopCounts.push_back(t[size_t(4 + 2 * i)]);
            }
        }
        r.lineIndex = t[1];
        return true;
    }
    const std::string wanted = ExpandForRunner(r, CommandText(r, 0));  // alloc-ok: a label name from the line
    const int32_t jumpLine = r.lineIndex;
    enum class Walk { Before, Ahead, FoundBehind } state = Walk::Before;
    // A loop frame is indent x 10, plus 1 for an endless loop; an operation is a frame to
    // push or -1 to pop.
    std::vector<int32_t> frames;
    std::deque<int32_t> operations;
    int32_t target = -1;
    for (int32_t i = 0; i < int32_t(list->size()); ++i) {
        const Game_EventCommand& line = (*list)[size_t(i)];
        const int32_t code = CommandCode(line);
        const bool isStart = FlowIsLoopStart(code);
        const bool isEnd = FlowIsLoopEnd(code);
        const int32_t frame = line.indent * 10 + (code == 170 ? 1 : 0);
        auto isLabel = [&]() {
            return code == 212 &&
                   ExpandForRunner(r, line.stringArgs.empty() ? std::string() : line.stringArgs[0]) == wanted;
        };
        if (state == Walk::Before) {
            if (i == jumpLine) {
                state = Walk::Ahead;
            } else if (isStart) {
                frames.push_back(frame);  // alloc-ok: at most one entry per line of the running list
            } else if (isEnd) {
                if (!frames.empty()) frames.pop_back();
            } else if (isLabel()) {
                target = i;
                state = Walk::FoundBehind;
            }
        } else if (state == Walk::Ahead) {
            if (isStart) {
                frames.push_back(frame);      // alloc-ok: at most one entry per line of the running list
                operations.push_back(frame);  // alloc-ok: at most one entry per line of the running list
            } else if (isEnd) {
                if (!frames.empty()) frames.pop_back();
                operations.push_back(-1);  // alloc-ok: at most one entry per line of the running list
            } else if (isLabel()) {
                target = i;
                break;
            }
        } else {
            if (i == jumpLine) break;
            if (isStart) {
                frames.push_back(frame);    // alloc-ok: at most one entry per line of the running list
                operations.push_front(-1);  // alloc-ok: at most one entry per line of the running list
            } else if (isEnd && !frames.empty()) {
                operations.push_front(frames.back());  // alloc-ok: at most one entry per line of the running list
                frames.pop_back();
            }
        }
    }
    if (target < 0) return true;
    for (const int32_t op : operations) {
        if (op == -1) {
            FlowPopLoop(r);
        } else {
            // alloc-ok: the loop stack: one entry per loop entered, as the loop commands keep it
            r.loopIndents.push_back(op / 10);
            // alloc-ok: the loop stack: one entry per loop entered, as the loop commands keep it
            r.loopCounts.push_back(op % 10 == 1 ? kFlowEndlessLoopCount : 0);
        }
    }
    r.lineIndex = target;
    return true;
}

// ---- the end of an event, erase, title, end, freeze, wait -------------------------------

bool CmdEndProcessing(Game_CommandRunner& r) {
    return CmdEndOfList(r);
}

// Starts a map event's temporary erase: the event fades out over `frames` (at once for 0).
void FlowBeginTemporaryErase(Game_Event& event, int32_t frames) {
    event.BeginTemporaryErase(frames);
}

bool CmdEraseEvent(Game_CommandRunner& r) {
    Game_MapState* map = EventHost.mapState;
    // The frames are read after the event and only when an erase starts: a random code
    // draws in that order, or not at all.
    const auto frames = [&r] { return std::max(r.ReadIntValue(CommandArg(r, 2)), 0); };
    if (CommandArg(r, 1) >= 0) {
        const int32_t id = r.ReadIntValue(CommandArg(r, 1));
        if (Game_Event* event = map ? map->FindEvent(id) : nullptr) FlowBeginTemporaryErase(*event, frames());
        r.lineIndex += 1;
        return false;
    }
    if (r.mapEventId == -1) {
        // Nothing to erase: a common event is told so; either way the line is passed
        // rather than retried every frame.
        if (r.commonEventId != -1)
            ErrorBox(true,
                     GetMessageText(u"【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                     AppendErrorLocation(), "");
        r.lineIndex += 1;
        return false;
    }
    if (r.startMapNumber != EventHost.CurrentMapNumber()) {
        CmdEndOfList(r);
        return false;
    }
    if (Game_Event* event = map ? map->FindEvent(r.mapEventId) : nullptr) FlowBeginTemporaryErase(*event, frames());
    CmdEndOfList(r);
    if (r.isMainRunner && r.callDepth == 0) r.StartTriggeredEvent();
    return false;
}

bool CmdReturnToTitle(Game_CommandRunner& r) {
    EventHost.Run().runState = 0;
    TitleReturnReason = 2;
    return CmdEndOfList(r);
}

bool CmdEndGame(Game_CommandRunner& r) {
    EventHost.Run().runState = -1;
    CmdEndOfList(r);
    if (ProgramControl.endGame) ProgramControl.endGame();
    return true;
}

bool CmdFreezeScreen(Game_CommandRunner&) {
    if (EventHost.systemState) EventHost.systemState->mapVisible = 0;
    // The frozen picture is drawn in place of the map; without its screen-sized graph the copy
    // fails and nothing changes.
    MxLib::DrawScreenToGraphCopy(0, 0, ScreenWidth, ScreenHeight, EventHost.Run().capturedScreen);
    return true;
}

bool CmdUnfreezeScreen(Game_CommandRunner&) {
    if (EventHost.systemState) EventHost.systemState->mapVisible = 1;
    return true;
}

bool CmdWait(Game_CommandRunner& r) {
    r.waitFrames = std::max(r.ReadIntValue(CommandArg(r, 1)), 0);
    return true;
}

// ---- move routes ------------------------------------------------------------------------

bool CmdMoveRoute(Game_CommandRunner& r) {
    Game_Character* who = r.FindCharacter(CommandArg(r, 1));
    if (!who || r.currentLine->routes.empty()) return true;
    if (who->id >= 0) who->RefreshPage(true);
    const Game_MoveRoute& route = r.currentLine->routes[0];
    if (route.option5 & 4) r.routeWaitCharacter = CommandArg(r, 1);
    who->BeginForcedRoute(EventHost.CompatibilityVersion() >= 230 ? r.BindMoveRoute(route) : route);
    // BeginForcedRoute has run the first pass; the immediate-route flag asks for a second one now.
    if (EventHost.systemState && EventHost.systemState->immediateRoute) who->RunForcedMoveRoute();
    return true;
}

bool CmdWaitForAllRoutes(Game_CommandRunner& r) {
    r.moveWaitAll = true;
    return true;
}

bool CmdEnableMoveDuringEvents(Game_CommandRunner&) {
    if (EventHost.systemState) EventHost.systemState->eventsMoveDuringMain = 1;
    return true;
}

bool CmdDisableMoveDuringEvents(Game_CommandRunner&) {
    if (EventHost.systemState) EventHost.systemState->eventsMoveDuringMain = 0;
    return true;
}

// ---- calls ------------------------------------------------------------------------------

int32_t FlowCommonSelfCode(int32_t commonEvent, int32_t slot) {
    return int32_t(15000000u + uint32_t(commonEvent) * 100u + uint32_t(slot));
}

// The common event an event code names (500000 and up), or -1 for a map event code.
int32_t FlowCommonEventOfCode(const Game_CommandRunner& r, int32_t code) {
    if (code < 500000) return -1;
    if (code < 600000) return code - 500000;
    const int32_t count = EventHost.CommonEvents().Count();
    const int64_t relative = int64_t(r.commonEventId) + (int64_t(code) - 600100);
    return int32_t(std::clamp<int64_t>(relative, 0, std::max(count - 1, 0)));
}

// Stores the parameters in the called common event's self variables, starts it as the
// runner's child and records where its return value goes.
void FlowCallCommonEvent(Game_CommandRunner& r, int32_t e) {
    auto& commons = EventHost.CommonEvents().events;
    const int32_t flags = CommandArg(r, 2);
    const int32_t n = flags & 15;
    const int32_t m = (flags >> 4) & 15;
    if (Game_VariableStore* store = EventHost.store) {
        for (int32_t j = 0; j < n; ++j)
            store->WriteIntVariable(FlowCommonSelfCode(e, j), r.ReadIntValue(CommandArg(r, size_t(3 + j))), nullptr);
        for (int32_t j = 0; j < m; ++j) {
            // alloc-ok: a text the game hands to the common event; the call has no failure of its own
            const std::string text = (uint32_t(flags) >> (12 + j)) & 1u
                                         ? ExpandForRunner(r, CommandText(r, size_t(j + 1)))
                                         : r.ReadStringValue(CommandArg(r, size_t(3 + n + j)));
            store->WriteStringVariable(FlowCommonSelfCode(e, 5 + j), nullptr, text);
        }
    }
    const int32_t returnSlot = commons[size_t(e)].returnSlot;
    Game_CommandRunner& child = r.AddChild(Game_CommandRunner());
    child.Start(&commons[size_t(e)].commands, r.mapEventId, e);
    child.callDepth = r.callDepth + 1;
    child.isMainRunner = r.isMainRunner;
    child.isParallel = r.isParallel;
    r.returnTarget = 0;
    r.returnSource = 0;
    if (((flags >> 24) & 1) && returnSlot != -1) {
        const int32_t target = CommandArg(r, size_t(3 + n + m));
        if (target >= 1100000 && target <= 1199999 && r.mapEventId == -1) {
            ReportSelfVariableWithoutMapEvent(target);
            return;
        }
        r.returnTarget = r.RebindCode(target, true);
        r.returnSource = FlowCommonSelfCode(e, returnSlot);
    }
}

bool CmdCallEvent(Game_CommandRunner& r) {
    const int32_t code = r.ReadIntValue(CommandArg(r, 1));
    const int32_t e = FlowCommonEventOfCode(r, code);
    if (e >= 0) {
        auto& commons = EventHost.CommonEvents().events;
        if (size_t(e) >= commons.size()) {
            if (TestPlayFlag)
                ErrorBox(true, GetMessageText(u"【テストプレイ専用エラー】"),
                         FormatMessageText(GetMessageText(u"存在しないコモンEv%dを呼び出そうとしました"),
                                           r.ReadIntValue(CommandArg(r, 1)) % 500000),
                         "");
            return true;
        }
        if (r.callDepth > 500) {
            ErrorBox(
                true,
                GetMessageText(
                    u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                FormatMessageText(GetMessageText(u"コモンイベント %d [%s]"), e, commons[size_t(e)].name.c_str()),
                AppendErrorLocation());
            return true;
        }
        FlowCallCommonEvent(r, e);
        return true;
    }
    const int32_t id = code == -1 ? r.mapEventId : code;
    const int32_t stored = CommandArg(r, 2);
    int32_t page;
    if (EventHost.CompatibilityVersion() >= 323)
        page = stored < 999999 ? stored : FlowMinusOne(r.ReadIntValue(int32_t(uint32_t(stored) + 1u)));
    else
        page = r.ReadIntValue(stored);
    Game_MapState* map = EventHost.mapState;
    Game_Event* event = map ? map->FindEvent(id) : nullptr;
    if (!event || page >= int32_t(event->definition.pages.size())) {
        if (TestPlayFlag)
            ErrorBox(true, GetMessageText(u"【テストプレイ専用エラー】"),
                     FormatMessageText(GetMessageText(u"存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                                       r.ReadIntValue(CommandArg(r, 1)), page),
                     "");
        return true;
    }
    // A map-event call restarts the depth count below it, so a map event that calls itself
    // would nest runners until the stack runs out: the chain of callers is held to the
    // common-event limit, with its box.
    int32_t nesting = 0;
    for (const Game_CommandRunner* p = &r; p && nesting <= 500; p = p->caller) ++nesting;
    if (nesting > 500) {
        ErrorBox(
            true,
            GetMessageText(
                u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
            FormatMessageText(GetMessageText(u"マップEv %d "), id), AppendErrorLocation());
        return true;
    }
    Game_CommandRunner& child = r.AddChild(Game_CommandRunner());
    if (page < 0) {
        if (EventHost.CompatibilityVersion() >= 323) event->RefreshPage(false);
        child.ownCommands = event->commands;
        if (child.ownCommands.empty()) {
            Game_EventCommand end;
            end.intArgs = {-1};
            child.ownCommands.push_back(end);  // alloc-ok: one end line
        }
    } else {
        child.ownCommands = event->definition.pages[size_t(page)].commands;
    }
    child.Start(&child.ownCommands, id, -1);
    child.isParallel = r.isParallel;
    child.callDepth = 0;
    child.isMainRunner = false;
    return true;
}

bool CmdReserveEvent(Game_CommandRunner& r) {
    const int32_t code = r.ReadIntValue(CommandArg(r, 1));
    const int32_t e = FlowCommonEventOfCode(r, code);
    if (e >= 0) {
        EventHost.Run().reservedEvent = e;
    } else if (Game_MapState* map = EventHost.mapState) {
        if (Game_Event* event = map->FindEvent(code)) event->RequestStart();
    }
    return true;
}

// Loads a ".common" file behind the loaded common events; the index of its first common
// event, or -1.
int32_t FlowLoadCommonFile(const std::string& name) {
    // The name comes from the game's events: it must stay inside the game's folder.
    if (!IsPathInsideGameFolder(name)) {
        if (TestPlayFlag) ErrorBox(true, GetMessageText(u"【テストプレイ専用エラー】"), name, AppendErrorLocation());
        return -1;
    }
    Game_CommonEventList& commons = EventHost.CommonEvents();
    // The loader fills the loaded common events; a runner on another list cannot take them.
    if (&commons != &LoadedCommonEvents) return -1;
    const int32_t first = commons.Count();
    if (LoadCommonEventInsert(name.c_str(), first, 0) < 0) return -1;
    const int32_t count = commons.Count();
    if (Game_VariableStore* store = EventHost.store) {
        // Self variables for the new common events. When the memory cannot hold them the
        // file fails to load as a whole: its common events go again.
        auto& ints = store->commonSelfInts;
        auto& strings = store->commonSelfStrings;
        const size_t n = size_t(count), oldInts = ints.size(), oldStrings = strings.size();
        const size_t added = n - std::min(n, std::min(oldInts, oldStrings));
        const size_t bytes =
            n * (sizeof(ints[0]) + sizeof(strings[0])) + added * (100 * sizeof(int32_t) + 5 * sizeof(std::string));
        // Extended only: a save or a write may have made them longer than the list.
        const bool grown = MxLib::TryGrow(bytes, [&] {
            ints.resize(std::max(n, oldInts), std::vector<int32_t>(100, 0));       // alloc-ok: within the TryGrow above
            strings.resize(std::max(n, oldStrings), std::vector<std::string>(5));  // alloc-ok: within the TryGrow above
        });
        if (!grown) {
            if (ints.size() > oldInts) ints.resize(oldInts);
            commons.Resize(first);
            return -1;
        }
    }
    CommonFileSlotMap[name] = first;
    for (int32_t i = first; i < count; ++i) CommonEventNameMap[commons.events[size_t(i)].name] = i;
    // Runners find their lists by index, so lists that moved are found again.
    if (CommonEventsChangedHook) CommonEventsChangedHook();
    return first;
}

bool CmdInsertCommonFile(Game_CommandRunner& r) {
    std::string name = CommandText(r, 0);  // alloc-ok: a common event or file name from the line
    if (CommandArg(r, 2) & 0x100)
        // alloc-ok: a common event or file name from the line
        name = ExpandTextCodes(r.mapEventId, r.commonEventId, EventHost.CurrentMapNumber(), true, false, std::string(),
                               std::string(), false, name);
    int32_t e = -1;
    if (name.find(".common") != std::string::npos) {
        if (!r.isMainRunner) {
            ErrorBox(true, GetMessageText(u"【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                     AppendErrorLocation(), "");
            return true;
        }
        if (TestPlayFlag)
            ErrorBox(
                true,
                GetMessageText(
                    u"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                GetMessageText(u"正常動作は保証できませんのでご了承ください"), AppendErrorLocation());
        const auto slot = CommonFileSlotMap.find(name);
        e = slot != CommonFileSlotMap.end() ? slot->second : FlowLoadCommonFile(name);
        if (e < 0) return true;
        // The load prepared every common event again, this runner's list among them.
        r.currentLine = r.LineAt(r.lineIndex);
        if (!r.currentLine) return true;
    } else {
        const auto found = CommonEventNameMap.find(name);
        if (found == CommonEventNameMap.end()) return true;
        e = found->second;
    }
    if (e < 0 || e >= EventHost.CommonEvents().Count()) return true;
    // Stops at the limit like the call command: a common event that inserts itself would
    // otherwise nest runners until the stack runs out.
    if (r.callDepth > 500) {
        ErrorBox(true, GetMessageText(u"コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                 AppendErrorLocation(), "");
        return true;
    }
    FlowCallCommonEvent(r, e);
    return true;
}

// ---- the program ------------------------------------------------------------------------

bool CmdRestartGame(Game_CommandRunner&) {
    // The restart writes the pending save slots first, while the game still runs: a write
    // that fails there must still show its box.
    if (ProgramControl.restartProgram) ProgramControl.restartProgram(CommandLine);
    EventHost.Run().runState = -1;
    return true;
}

bool CmdStopMainEvent(Game_CommandRunner& r) {
    Game_CommandRunner& main = EventHost.systemState ? EventHost.systemState->mainRunner : r;
    if (main.IsRunning()) main.abortRequest = 1;
    return true;
}

}  // namespace

void LeaveLoop(Game_CommandRunner& r) {
    if (r.loopIndents.empty()) return;
    const int32_t k = r.loopIndents.back();
    const auto* list = r.Commands();
    if (!list || list->empty()) return;
    const int32_t last = int32_t(list->size()) - 1;
    for (int32_t i = std::max(r.lineIndex + 1, 0); i < last; ++i) {
        const Game_EventCommand& line = (*list)[size_t(i)];
        const int32_t code = CommandCode(line);
        if ((code == 498 || (code >= 498000 && code <= 498999)) && line.indent == k) {
            r.lineIndex = i;
            FlowPopLoop(r);
            return;
        }
    }
}

void RepeatLoop(Game_CommandRunner& r) {
    if (r.loopIndents.empty()) return;
    if (!r.loopCounts.empty()) r.loopCounts.back() = FlowMinusOne(r.loopCounts.back());
    FlowWalkBackToIndent(r, r.loopIndents.back());
}

void InstallFlowCommands() {
    SetCommandHandler(170, CmdLoopStart);
    SetCommandHandler(171, CmdLoopBreak);
    SetCommandHandler(172, CmdEndProcessing);
    SetCommandHandler(173, CmdEraseEvent);
    SetCommandHandler(174, CmdReturnToTitle);
    SetCommandHandler(175, CmdEndGame);
    SetCommandHandler(176, CmdLoopContinue);
    SetCommandHandler(177, CmdFreezeScreen);
    SetCommandHandler(178, CmdUnfreezeScreen);
    SetCommandHandler(179, CmdCountedLoop);
    SetCommandHandler(180, CmdWait);
    SetCommandHandler(201, CmdMoveRoute);
    SetCommandHandler(202, CmdWaitForAllRoutes);
    SetCommandHandler(210, CmdCallEvent);
    SetCommandHandler(211, CmdReserveEvent);
    SetCommandHandler(213, CmdJumpToLabel);
    SetCommandHandler(230, CmdEnableMoveDuringEvents);
    SetCommandHandler(231, CmdDisableMoveDuringEvents);
    SetCommandHandler(300, CmdInsertCommonFile);
    SetCommandHandler(498, CmdLoopEnd);
    SetCommandHandler(1001, CmdRestartGame);
    SetCommandHandler(1002, CmdStopMainEvent);
}
