// The common-event pre-compiler: four passes over each common event's list write jump
// targets, bound storage and pseudo-codes that the dispatcher runs inline.
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_state.h"
#include "platform/clock.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/bound_value.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/global_objects.h"

// alloc-ok-file: tables and copies sized by the common events' lines already in memory; no failure of their own

namespace {

using PrecompileLines = std::vector<Game_EventCommand>;

int32_t PrecompileCode(const Game_EventCommand& line) {
    return line.intArgs.empty() ? 0 : line.intArgs[0];
}
void PrecompileSetCode(Game_EventCommand& line, int32_t code) {
    if (line.intArgs.empty()) line.intArgs.push_back(code);  // alloc-ok: one code
    line.intArgs[0] = code;
}
int32_t PrecompileArg(const Game_EventCommand& line, size_t i) {
    return i < line.intArgs.size() ? line.intArgs[i] : 0;
}
bool PrecompileStartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}
bool PrecompileIsLoopStart(int32_t code) {
    return code == 170 || code == 179 || code == 179000;
}
bool PrecompileIsLoopEnd(int32_t code) {
    return code == 498 || code == 498000 || code == 498001;
}
// A comment that shows a message box runs in every form, so it never joins a skipped run.
bool PrecompileIsMessageBoxComment(const Game_EventCommand& line) {
    return PrecompileCode(line) == 106 && !line.stringArgs.empty() &&
           PrecompileStartsWith(line.stringArgs[0], "MessageBox:");
}

// The storage of an integer code as a binding, when it can be bound at all.
bool PrecompileBindCode(Game_VariableStore& store, int32_t code, int32_t commonEvent, int64_t& binding) {
    if (!store.ResolveVariablePointer(code, commonEvent)) return false;
    if (code >= 1000000000) {
        int32_t selector = 0;
        int32_t base = 1000000000;
        if (code >= 1300000000) {
            selector = 2;
            base = 1300000000;
        } else if (code >= 1100000000) {
            selector = 1;
            base = 1100000000;
        }
        binding = BindDatabaseCell(selector, (code - base) / 1000000, (code % 1000000) / 100, code % 100);
        return true;
    }
    if (code >= 2000000 && code <= 2999999) {
        binding = BindVariableSet((code - 2000000) / 100000, code % 100000);
        return true;
    }
    if (code >= 1600000 && code <= 1600099) {
        binding = BindCommonSelf(commonEvent, code - 1600000);
        return true;
    }
    if (code >= 15000000 && code <= 15999999) {
        binding = BindCommonSelf((code % 1000000) / 100, code % 100);
        return true;
    }
    return false;
}

// A literal of the line itself, or the storage a code names.
bool PrecompileBindOperand(Game_VariableStore& store, const Game_EventCommand& line, size_t arg, int32_t commonEvent,
                           int64_t& binding) {
    const int32_t code = PrecompileArg(line, arg);
    if (code <= 999999) {
        binding = BindLineArgument(int32_t(arg));
        return true;
    }
    return PrecompileBindCode(store, code, commonEvent, binding);
}

// The next line after `from` with the same indent, or -1.
int32_t PrecompileNextSameIndent(const PrecompileLines& lines, size_t from) {
    for (size_t j = from + 1; j < lines.size(); ++j)
        if (lines[j].indent == lines[from].indent) return int32_t(j);
    return -1;
}

// Pass 1: a run of two or more lines that do nothing jumps to its last line.
void PrecompileSkipRuns(PrecompileLines& lines, bool testPlay) {
    auto skippable = [testPlay](const Game_EventCommand& line) {
        const int32_t code = PrecompileCode(line);
        if (code == 103 || code == 103000) return true;
        return !testPlay && (code == 107 || (code == 106 && !PrecompileIsMessageBoxComment(line)));
    };
    for (size_t i = 0; i < lines.size();) {
        size_t end = i;
        while (end < lines.size() && skippable(lines[end])) ++end;
        if (end - i >= 2) {
            PrecompileSetCode(lines[i], 103000);
            lines[i].jumpTargets = {int32_t(end - 1)};
        }
        i = end > i ? end : i + 1;
    }
}

// Pass 2: a loop continue learns its loop's start line.
void PrecompileLoopContinues(PrecompileLines& lines) {
    std::vector<int32_t> starts{-1};
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t code = PrecompileCode(lines[i]);
        if (PrecompileIsLoopStart(code)) {
            starts.push_back(int32_t(i));
        } else if (PrecompileIsLoopEnd(code)) {
            if (starts.size() > 1) starts.pop_back();
        } else if (code == 176 && starts.back() != -1) {
            PrecompileSetCode(lines[i], 176000);
            lines[i].jumpTargets = {starts.back(), 0};
        }
    }
}

// Pass 3, backward: loop ends learn their start, breaks and continues their end, and a
// counted loop of the literal 0 skips past its end.
void PrecompileLoopEnds(PrecompileLines& lines) {
    std::vector<int32_t> ends{-1};
    auto popEnd = [&ends]() {
        const int32_t top = ends.back();
        if (ends.size() > 1) ends.pop_back();
        return top;
    };
    for (size_t k = lines.size(); k-- > 0;) {
        Game_EventCommand& line = lines[k];
        const int32_t code = PrecompileCode(line);
        const auto self = int32_t(k);
        if (PrecompileIsLoopEnd(code)) {
            ends.push_back(self);
        } else if (code == 171) {
            if (ends.back() != -1) {
                PrecompileSetCode(line, 171000);
                line.jumpTargets = {ends.back()};
            }
        } else if (code == 179 || code == 179000) {
            if (PrecompileArg(line, 1) == 0 && ends.back() != -1) {
                PrecompileSetCode(line, 179000);
                line.jumpTargets = {ends.back()};
            }
            const int32_t end = popEnd();
            if (end != -1) {
                PrecompileSetCode(lines[size_t(end)], 498001);
                lines[size_t(end)].jumpTargets = {self};
            }
        } else if (code == 170) {
            const int32_t end = popEnd();
            if (end != -1) {
                PrecompileSetCode(lines[size_t(end)], 498000);
                lines[size_t(end)].jumpTargets = {self};
            }
        } else if (code == 176000) {
            if (line.jumpTargets.size() < 2 || ends.back() == -1) {
                PrecompileSetCode(line, 176);
                line.jumpTargets.clear();
            } else {
                line.jumpTargets[1] = ends.back();
            }
        }
    }
}

// The loop-stack operations of a jump to a label, made ahead of time. False when no label
// of the same text exists.
bool PrecompileLabelJump(PrecompileLines& lines, size_t jumpLine) {
    const std::string& label = lines[jumpLine].stringArgs[0];
    enum class Walk { Before, Ahead, FoundBehind } state = Walk::Before;
    std::vector<int32_t> frames;  // indent x 10, + 1 for an endless loop
    std::vector<std::pair<int32_t, int32_t>> operations;
    auto pushOperation = [](int32_t frame) {
        return std::pair<int32_t, int32_t>(frame / 10, frame % 10 == 1 ? 2000000000 : 0);
    };
    const std::pair<int32_t, int32_t> popOperation(-1, -1);
    int32_t target = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Game_EventCommand& line = lines[i];
        const int32_t code = PrecompileCode(line);
        const bool isLabel = code == 212 && !line.stringArgs.empty() && line.stringArgs[0] == label;
        const int32_t frame = line.indent * 10 + (code == 170 ? 1 : 0);
        if (state == Walk::Before) {
            if (i == jumpLine) {
                state = Walk::Ahead;
            } else if (PrecompileIsLoopStart(code)) {
                frames.push_back(frame);
            } else if (PrecompileIsLoopEnd(code)) {
                if (!frames.empty()) frames.pop_back();
            } else if (isLabel) {
                target = int32_t(i);
                state = Walk::FoundBehind;
            }
        } else if (state == Walk::Ahead) {
            if (PrecompileIsLoopStart(code)) {
                frames.push_back(frame);
                operations.push_back(pushOperation(frame));
            } else if (PrecompileIsLoopEnd(code)) {
                if (!frames.empty()) frames.pop_back();
                operations.push_back(popOperation);
            } else if (isLabel) {
                target = int32_t(i);
                break;
            }
        } else {
            if (i == jumpLine) break;
            if (PrecompileIsLoopStart(code)) {
                frames.push_back(frame);
                operations.insert(operations.begin(), popOperation);
            } else if (PrecompileIsLoopEnd(code) && !frames.empty()) {
                operations.insert(operations.begin(), pushOperation(frames.back()));
                frames.pop_back();
            }
        }
    }
    if (target < 0) return false;
    auto& t = lines[jumpLine].jumpTargets;
    t = {1, target, int32_t(operations.size())};
    for (const auto& [first, second] : operations) {
        t.push_back(first);
        t.push_back(second);
    }
    return true;
}

// The database a command selector (0 variable, 1 system, 2 user) names, with its binding.
Game_Database* PrecompileDatabase(int32_t selector, int32_t& kind) {
    switch (selector) {
        case 0: kind = 1; return &EventHost.VariableDb();
        case 1: kind = 2; return &EventHost.SystemDb();
        case 2: kind = 0; return &EventHost.UserDb();
        default: return nullptr;
    }
}

const DatabaseNameMap* PrecompileNameMap(const std::vector<DatabaseNameMap>& maps, int32_t type) {
    return type >= 0 && size_t(type) < maps.size() ? &maps[size_t(type)] : nullptr;
}

// Command 250: names turned into numbers, then the fast form of a plain integer cell.
void PrecompileDatabaseLine(Game_VariableStore& store, Game_EventCommand& line, int32_t commonEvent) {
    auto& args = line.intArgs;
    if (args.size() < 5) return;
    const int32_t selector = (args[4] >> 8) & 0xF;
    if ((args[4] & 0xF0000) && line.stringArgs.size() >= 2 && selector <= 2) {
        auto lookup = [](const DatabaseNameMap* map, const std::vector<std::string>& strings, size_t i, int32_t& out) {
            if (!map || i >= strings.size()) return false;
            const auto found = map->find(strings[i]);
            if (found == map->end()) return false;
            out = found->second;  // alloc-ok: a number
            return true;
        };
        if ((args[4] & (1 << 16)) && lookup(&DatabaseTypeNameMap[selector], line.stringArgs, 1, args[1])) {
            if (PrecompileArg(line, 2) != -3 && PrecompileArg(line, 3) != -3) args[4] &= ~(1 << 16);
        }
        if (args[1] >= 0 && args[1] <= 999999) {
            if ((args[4] & (1 << 17)) && selector != 0 &&
                lookup(PrecompileNameMap(DatabaseDataNameMaps[selector], args[1]), line.stringArgs, 2, args[2])) {
                if (args[3] != -3) args[4] &= ~(1 << 17);
            }
            if ((args[4] & (1 << 18)) &&
                lookup(PrecompileNameMap(DatabaseFieldNameMaps[selector], args[1]), line.stringArgs, 3, args[3])) {
                if (args[2] != -3) args[4] &= ~(1 << 18);
            }
        }
    }
    int32_t kind = 0;
    Game_Database* db = PrecompileDatabase(selector, kind);
    if (!db || args.size() < 6) return;
    const int32_t type = args[1], data = args[2], field = args[3], flags = args[4], value = args[5];
    const int32_t direction = (flags >> 12) & 0xF;
    if (!Game_VariableStore::IsIntegerVariable(value) || type > 999999 || field > 999999 || (flags & 0xF) != 0 ||
        type < 0 || data < 0 || field < 0 || value >= 1000000000 || (flags & (1 << 17)) || type >= db->TypeCount() ||
        field >= db->FieldCount(type) || direction > 1)
        return;
    const int32_t fieldCode = db->types[size_t(type)].fieldCodes[size_t(field)];
    if (fieldCode < 1000 || fieldCode > 1999) return;
    int64_t dataBinding = 0, valueBinding = 0;
    if (!PrecompileBindOperand(store, line, 2, commonEvent, dataBinding) ||
        !PrecompileBindOperand(store, line, 5, commonEvent, valueBinding)) {
        line.jumpTargets.clear();
        return;
    }
    const int32_t known = data < db->DataCount(type) && selector != 0 ? 1 : 0;
    line.jumpTargets = {1, fieldCode % 1000, (flags >> 4) & 0xF, direction, known};
    line.boundValues = {BindDatabase(kind), dataBinding, valueBinding, BindFieldDefault(kind, type, field)};
    PrecompileSetCode(line, 250100 + direction);
}

// Command 111: at most four comparisons of bound values, with the lines of its cases.
void PrecompileCondition(Game_VariableStore& store, PrecompileLines& lines, size_t at, int32_t commonEvent) {
    Game_EventCommand& line = lines[at];
    line.jumpTargets.clear();
    line.boundValues.clear();
    const int32_t n = PrecompileArg(line, 1) & 0xF;
    std::vector<int32_t> targets(12, 0);  // alloc-ok: twelve targets
    std::vector<int64_t> bound;
    bool prepared = n <= 4 && line.intArgs.size() >= size_t(2 + 3 * n);
    for (int32_t i = 0; prepared && i < n; ++i) {
        const size_t left = size_t(2 + 3 * i);
        const int32_t right = PrecompileArg(line, left + 1);
        const int32_t op = PrecompileArg(line, left + 2);
        int64_t leftBinding = 0, rightBinding = 0;
        if (line.intArgs[left] >= 1100000000 ||
            !PrecompileBindCode(store, line.intArgs[left], commonEvent, leftBinding)) {
            prepared = false;
            break;
        }
        if ((op & 0x10) || right <= 999999)
            rightBinding = BindLineArgument(int32_t(left + 1));
        else if (!PrecompileBindCode(store, right, commonEvent, rightBinding))
            prepared = false;
        bound.push_back(leftBinding);
        bound.push_back(rightBinding);
        targets[size_t(2 + i)] = op & 0xF;
    }
    // The case entries and the branch end at the condition's indent.
    std::vector<size_t> entries;
    int32_t elseOrEnd = -1, branchEnd = -1;
    size_t cases = 0;
    for (size_t j = at + 1; j < lines.size(); ++j) {
        if (lines[j].indent < line.indent) break;
        if (lines[j].indent != line.indent) continue;
        const int32_t code = PrecompileCode(lines[j]);
        if ((code == 420 || code == 420000 || code == 499) && elseOrEnd < 0) elseOrEnd = int32_t(j);
        if (code == 499) {
            branchEnd = int32_t(j);
            break;
        }
        if (code == 401) {
            if (6 + cases < targets.size()) {
                targets[6 + cases] = int32_t(j);
                entries.push_back(j);
            }
            ++cases;
        } else if (code == 420 || code == 420000) {
            ++cases;
        }
    }
    if (branchEnd < 0) prepared = false;
    for (size_t j : entries) {
        if (prepared) {
            lines[j].jumpTargets = {2, branchEnd};
        } else if (!lines[j].jumpTargets.empty() && lines[j].jumpTargets[0] == 2) {
            // Entries of a condition prepared before that now runs in its general form
            // must not jump straight to the branch end.
            const int32_t next = PrecompileNextSameIndent(lines, j);
            lines[j].jumpTargets.clear();
            if (next >= 0) lines[j].jumpTargets = {1, next};
        }
    }
    if (!prepared) return;
    targets[0] = 1;
    targets[1] = n;
    targets[10] = elseOrEnd;
    line.jumpTargets = std::move(targets);
    line.boundValues = std::move(bound);
    // Operators 7 and above never hold; only the general form knows them.
    if (n == 1 && line.jumpTargets[2] <= 6) PrecompileSetCode(line, 111000 + line.jumpTargets[2]);
}

// Command 121: plain integer lines bind their target and operands.
void PrecompileCalculation(Game_VariableStore& store, Game_EventCommand& line, int32_t commonEvent) {
    line.jumpTargets.clear();
    line.boundValues.clear();
    if (line.intArgs.size() < 5) return;
    const int32_t target = line.intArgs[1], a = line.intArgs[2], b = line.intArgs[3], flags = line.intArgs[4];
    if (target == 1100000000 || (flags & 0xFF) != 0 || (flags & (1 << 16)) || !Game_VariableStore::IsIntegerVariable(a) ||
        a >= 1000000000 || !Game_VariableStore::IsIntegerVariable(b) || b >= 1000000000)
        return;
    int64_t targetBinding = 0;
    if (!PrecompileBindCode(store, target, commonEvent, targetBinding)) return;
    line.jumpTargets.assign(8, 0);
    int64_t aBinding = 0, bBinding = 0;
    if (!PrecompileBindOperand(store, line, 2, commonEvent, aBinding) ||
        !PrecompileBindOperand(store, line, 3, commonEvent, bBinding))
        return;
    const int32_t assign = (flags >> 8) & 0xF;
    const int32_t calc = (flags >> 12) & 0xF;
    line.boundValues = {targetBinding, aBinding, bBinding};
    line.jumpTargets[0] = (calc == 0 || calc == 1) && b == 0 ? 2 : 1;
    line.jumpTargets[1] = assign;
    line.jumpTargets[2] = calc;
    const bool literals = a <= 999999 && b <= 999999;
    const bool divisorKnown =
        literals && ((calc == 0 && int32_t(uint32_t(a) + uint32_t(b)) != 0) || (calc == 1 && a != b));
    if ((assign <= 3 && calc <= 2) || (assign == 4 && divisorKnown))
        PrecompileSetCode(line, 210000 + assign * 10 + calc);
}

bool PrecompileIsCalculationForm(int32_t code) {
    const int32_t rest = code - 210000;
    return rest >= 0 && rest <= 43 && rest % 10 <= 3;
}

// Pass 4. False when a value watch asks for the general forms everywhere.
bool PrecompileLinesOneByOne(Game_VariableStore& store, PrecompileLines& lines, int32_t commonEvent, bool testPlay) {
    for (size_t i = 0; i < lines.size(); ++i) {
        Game_EventCommand& line = lines[i];
        int32_t code = PrecompileCode(line);
        if (PrecompileIsCalculationForm(code)) PrecompileSetCode(line, code = 121);
        if (code >= 111000 && code <= 111006) PrecompileSetCode(line, code = 111);
        switch (code) {
            case 106:
                if (line.stringArgs.empty()) break;
                if (testPlay) {
                    if (PrecompileStartsWith(line.stringArgs[0], "ValWatch:")) return false;
                } else if (!PrecompileStartsWith(line.stringArgs[0], "MessageBox:")) {
                    PrecompileSetCode(line, 103);
                }
                break;
            case 213:
                if (!line.stringArgs.empty() && line.stringArgs[0].find('\\') == std::string::npos) {
                    line.jumpTargets.clear();
                    PrecompileLabelJump(lines, i);
                }
                break;
            case 250: PrecompileDatabaseLine(store, line, commonEvent); break;
            case 401:
            case 420:
                if (line.jumpTargets.empty()) {
                    const int32_t next = PrecompileNextSameIndent(lines, i);
                    if (next >= 0) {
                        line.jumpTargets = {1, next};
                        if (code == 420) PrecompileSetCode(line, 420000);
                    }
                }
                break;
            case 111: PrecompileCondition(store, lines, i, commonEvent); break;
            case 121: PrecompileCalculation(store, line, commonEvent); break;
            default: break;
        }
    }
    return true;
}

// A side that lists which are not pre-compiled may bind: a literal (the line's own
// argument) or a variable of a set. Anything else keeps the line in its general form.
bool BindPlainOperand(const Game_EventCommand& line, size_t arg, bool literal, int64_t& binding) {
    const int32_t code = PrecompileArg(line, arg);
    if (literal || code < 1000000) {
        binding = BindLineArgument(int32_t(arg));
        return true;
    }
    if (code >= 2000000 && code <= 2999999) {
        binding = BindVariableSet((code - 2000000) / 100000, code % 100000);
        return true;
    }
    return false;
}

// Command 121 on a variable of a set, without indirection or repetition.
void BindPlainCalculation(Game_EventCommand& line) {
    constexpr int32_t kIndirectOrRepeat = (7 << 4) | (1 << 16);
    if (line.intArgs.size() < 5 || !line.jumpTargets.empty() || !line.boundValues.empty()) return;
    const int32_t target = line.intArgs[1], flags = line.intArgs[4];
    if ((flags & kIndirectOrRepeat) || target < 2000000 || target > 2999999) return;
    int64_t targetBinding = 0, aBinding = 0, bBinding = 0;
    BindPlainOperand(line, 1, false, targetBinding);
    if (!BindPlainOperand(line, 2, (flags & (1 << 2)) != 0, aBinding) ||
        !BindPlainOperand(line, 3, (flags & (1 << 3)) != 0, bBinding))
        return;
    line.boundValues = {targetBinding, aBinding, bBinding};
    PrecompileSetCode(line, kBoundCalculationCode);
}

// Command 111 whose sides are all literals or variables of a set.
void BindPlainCondition(Game_EventCommand& line) {
    if (!line.jumpTargets.empty() || !line.boundValues.empty()) return;
    const int32_t n = PrecompileArg(line, 1) & 0xF;
    if (line.intArgs.size() < size_t(2 + 3 * n)) return;
    std::vector<int64_t> bound(size_t(2 * n));
    for (int32_t i = 0; i < n; ++i) {
        const size_t left = size_t(2 + 3 * i);
        const bool literal = (PrecompileArg(line, left + 2) & 0x10) != 0;
        if (!BindPlainOperand(line, left, false, bound[size_t(2 * i)]) ||
            !BindPlainOperand(line, left + 1, literal, bound[size_t(2 * i + 1)]))
            return;
    }
    line.boundValues = std::move(bound);
    PrecompileSetCode(line, kBoundConditionCode);
}

}  // namespace

void BindEventLines(std::vector<Game_EventCommand>& lines) {
    // Loop ends and case entries take the pre-compiler's inline forms, which behave as the
    // general handlers do given these targets.
    for (size_t i = 0; i < lines.size(); ++i) {
        Game_EventCommand& line = lines[i];
        switch (PrecompileCode(line)) {
            case 111: BindPlainCondition(line); break;
            case 121: BindPlainCalculation(line); break;
            case 401:
            case 420: {
                // The general entry reads these targets; without a later line of its indent
                // it keeps its walk, which ends the list.
                const int32_t next = PrecompileNextSameIndent(lines, i);
                if (next < 0 || !line.jumpTargets.empty()) break;
                line.jumpTargets = {1, next};
                // The inline entry reads its case number; a line without one stays general.
                if (PrecompileCode(line) == 420 && line.intArgs.size() >= 2) PrecompileSetCode(line, 420000);
                break;
            }
            case 498: {
                // The general loop end walks back to the nearest earlier line of its own
                // indent, or past the end of the list when there is none.
                if (!line.jumpTargets.empty()) break;
                int32_t start = int32_t(lines.size());
                for (size_t j = i; j-- > 0;)
                    if (lines[j].indent == line.indent) {
                        start = int32_t(j);
                        break;
                    }
                line.jumpTargets = {start};
                PrecompileSetCode(line, 498001);
                break;
            }
            default: break;
        }
    }
}

void Game_VariableStore::PrecompileCommonEvents() {
    auto& events = EventHost.CommonEvents().events;
    const bool testPlay = TestPlayFlag == 1;
    // Only test play can abandon the work half way, so only it needs the copy.
    std::vector<Game_CommonEvent> original;
    if (testPlay) original = events;
    for (size_t e = 0; e < events.size(); ++e) {
        if (e % 40 == 0) MxLib::MessageLoopStep();
        PrecompileLines& lines = events[e].commands;
        PrecompileSkipRuns(lines, testPlay);
        PrecompileLoopContinues(lines);
        PrecompileLoopEnds(lines);
        if (!PrecompileLinesOneByOne(*this, lines, int32_t(e), testPlay)) {
            events = std::move(original);
            MxLib::WindowTitleSet(
                GetMessageText(u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
            MxLib::MessageLoopStep();
            Platform::Clock().SleepMs(400);
            return;
        }
    }
}
