#include "runtime/shell/error_location.h"

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/runner_link.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: location texts: entries cut to 255 bytes, chains bounded by the call-chain limit

int32_t CurrentMapEventId = 0;
int32_t CurrentCommonEventId = 0;
int32_t CurrentLineIndex = 0;

namespace {

// Chains are walked with a bound: a damaged chain that loops ends instead of hanging.
constexpr int kCallChainLimit = 100000;

std::string ErrorLocationPlace(int32_t mapEventId, int32_t commonEventId, int32_t lineIndex) {
    std::string out = GetMessageText(u"処理地点:【");
    if (mapEventId != -1) out += FormatMessageText(GetMessageText(u"マップEv %d "), int(mapEventId));
    if (commonEventId != -1) out += FormatMessageText(GetMessageText(u"コモンEv %d "), int(commonEventId));
    out += FormatMessageText(GetMessageText(u"行 %d 】"), int(lineIndex));
    return out;
}

std::string ErrorLocationChainEntry(const Game_LinkedRunner& runner) {
    const int32_t mapEventId = runner.MapEventId();
    const int32_t commonEventId = runner.CommonEventId();
    const bool hasMap = mapEventId != -1, hasCommon = commonEventId != -1;
    std::string entry;
    if (hasMap) entry += std::string("Ev") + IntToText(mapEventId) + " ";
    if (hasCommon) entry += std::string("Common") + IntToText(commonEventId);
    const int32_t line = int32_t(uint32_t(runner.LineIndex()) - (runner.Child() ? 1u : 0u));
    entry += FormatMessageText(" line%d", int(line));
    return entry.substr(0, 255);
}

// The callers of the location line, nearest first, joined by " <- ". A deep chain (calls
// nest up to 500 levels) shows its nearest callers, " <- ...", and its outermost caller:
// every box of a runaway recursion would otherwise carry the whole chain, and time and log
// would grow with the square of the depth.
constexpr int kLocationCallersShown = 10;

std::string ErrorLocationCallers(const Game_LinkedRunner* caller) {
    std::string out = ErrorLocationChainEntry(*caller);
    int shown = 1;
    for (int i = 0; i < kCallChainLimit && caller->Caller(); ++i) {
        caller = caller->Caller();
        if (shown < kLocationCallersShown || !caller->Caller()) {
            out += " <- " + ErrorLocationChainEntry(*caller);
        } else if (shown == kLocationCallersShown) {
            out += " <- ...";
        }
        ++shown;
    }
    return out;
}

}  // namespace

std::string FormatCallChain(const Game_LinkedRunner* runner, bool upward) {
    std::string out;
    if (!runner) return out;
    if (upward) {
        out += ErrorLocationChainEntry(*runner);
        for (int i = 0; i < kCallChainLimit && runner->Caller(); ++i) {
            out += " <- \r\n";
            runner = runner->Caller();
            out += ErrorLocationChainEntry(*runner);
        }
        return out;
    }
    for (int i = 0; i < kCallChainLimit && runner->Caller(); ++i) runner = runner->Caller();
    out += ErrorLocationChainEntry(*runner);
    for (int i = 0; i < kCallChainLimit && runner->Child(); ++i) {
        runner = runner->Child();
        out += " -> \r\n";
        out += ErrorLocationChainEntry(*runner);
    }
    return out;
}

std::string AppendErrorLocation() {
    const Game_LinkedRunner* runner = Runtime.runnerBeingExecuted.Get();
    if (!runner) return ErrorLocationPlace(CurrentMapEventId, CurrentCommonEventId, CurrentLineIndex);
    std::string out = ErrorLocationPlace(runner->MapEventId(), runner->CommonEventId(), runner->LineIndex());
    if (const Game_LinkedRunner* caller = runner->Caller()) out += "       <=[ " + ErrorLocationCallers(caller) + " ]";
    return out;
}
