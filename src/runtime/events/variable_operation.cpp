/*
 * Carries out the variable operation command. A line takes one of two paths. On the prepared path,
 * storage was bound ahead of time and jumpTargets hold the operand form, the assignment kind and
 * the calculation. Otherwise the general path decodes the flag word in argument 4. The general
 * path makes one pass for the target code, plus one more for each repeat. Each pass reads the
 * operands, resolves indirections, requests a page refresh, asks VariableOperationValue for the
 * new value and writes it. A target that is not an integer variable goes to the string path
 * instead. The angle, sine, cosine, random and real-number helpers here are shared with the
 * header's inline integer path.
 */
#include "runtime/events/variable_operation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/events/bound_value.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/text_codes.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: texts the game joins into a string variable as the command asks; no failure of its own

namespace {

// The angle constant, ten decimals, used exactly so.
constexpr double kVarOpPi = 3.1415926535;

// Bits of the flag word.
constexpr int32_t kVarOpLiteralA = 1 << 2;
// Bits 2 and 3 make operand A or B a literal number rather than a code to read. Bits 4 to 6 make
// the target, A or B a code whose stored value is the code to use. Bit 16 turns on repetition,
// with the repeat count in argument 5.
constexpr int32_t kVarOpLiteralB = 1 << 3;
constexpr int32_t kVarOpIndirectTarget = 1 << 4;
constexpr int32_t kVarOpIndirectA = 1 << 5;
constexpr int32_t kVarOpIndirectB = 1 << 6;
constexpr int32_t kVarOpRepeat = 1 << 16;
// A target code equal to this selects the database form. Arguments 5 to 7 then name variables
// holding a type, a data number and a field, and these are packed above this base. For example,
// type 2, data 3 and field 4 give 1100000000 + 2000000 + 300 + 4 = 1102000304.
constexpr int32_t kVarOpDatabaseForm = 1100000000;

// A real value truncated toward zero and clamped to the two-billion limit.
int32_t VarOpLimitReal(double value) {
    // NaN gives 0. Truncation comes before clamping, so 2.9e9 gives 2000000000 and -3.7 gives -3.
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t >= double(kVariableOperationLimit)) return kVariableOperationLimit;
    if (t <= -double(kVariableOperationLimit)) return -kVariableOperationLimit;
    return int32_t(t);
}

// The number at the start of a text: white space, an optional sign, then digits.
int32_t VarOpLeadingNumber(const std::string& text) {
    // Reading stops at the first non-digit, so "  -42abc" gives -42, and a text with no digits
    // gives 0. Digits past 32 bits wrap in unsigned arithmetic before the sign is applied.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    // alloc-ok: an integer
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + uint32_t(text[i] - '0');
    return int32_t(negative ? 0u - value : value);
}

// A missing argument reads as 0.
int32_t VarOpArg(const Game_EventCommand& line, size_t i) {
    return i < line.intArgs.size() ? line.intArgs[i] : 0;
}

// An operand's value: an integer code read as it is, a string code by its leading number.
int32_t VarOpReadOperand(Game_CommandRunner& runner, int32_t code) {
    // A string variable counts as the number its text starts with, so "12 apples" reads as 12.
    if (Game_VariableStore::IsIntegerVariable(code)) return runner.ReadIntValue(code);
    return VarOpLeadingNumber(runner.ReadStringValue(code));
}

// Shows the error box with the offending code formatted into the message.
void VarOpIndirectError(const char16_t* title, int32_t value) {
    ErrorBox(true, FormatMessageText(GetMessageText(title), value), AppendErrorLocation(), "");
}

// The prepared forms: storage bound ahead of time, 32-bit wrapping arithmetic, no limits,
// no clamp, no page refresh and no value watch.
void VarOpFastForm(Game_EventCommand& line) {
    // With fewer than three bound values or three jump targets, the line does nothing.
    if (line.boundValues.size() < 3 || line.jumpTargets.size() < 3) return;
    int32_t* target = ResolveBoundValue(line.boundValues[0], line);
    auto value = [&line](size_t i) -> int32_t {
        const int32_t* p = ResolveBoundValue(line.boundValues[i], line);
        return p ? *p : 0;
    };
    // jumpTargets[0] of 1 calculates d from both operands with the calculation in jumpTargets[2].
    // A value of 2 uses the first operand alone as d, with p2 fixed at 0.
    const int32_t p1 = value(1);
    const int32_t p2 = line.jumpTargets[0] == 2 ? 0 : value(2);
    int32_t d = p1;
    if (line.jumpTargets[0] == 1) {
        switch (line.jumpTargets[2]) {
            case 0: d = EventAdd(p1, p2); break;
            case 1: d = EventSub(p1, p2); break;
            case 2: d = EventMul(p1, p2); break;
            // Dividing by zero leaves p1, and a remainder by zero gives 0. An unknown calculation
            // leaves the target untouched.
            case 3: d = p2 == 0 ? p1 : EventDiv(p1, p2); break;
            case 4: d = p2 == 0 ? 0 : EventMod(p1, p2); break;
            case 5: d = p1 & p2; break;
            case 6: d = VariableOperationRandom(p1, p2); break;
            default: return;
        }
    }
    // An unresolved target receives nothing, although the operands were already read.
    if (!target) return;
    int32_t& x = *target;
    switch (line.jumpTargets[1]) {
        case 0: x = d; break;
        case 1: x = EventAdd(x, d); break;
        case 2: x = EventSub(x, d); break;
        case 3: x = EventMul(x, d); break;
        case 4:
            // A zero divisor leaves the target as it was.
            if (d != 0) x = EventDiv(x, d);
            break;
        case 5: x = d == 0 ? 0 : EventMod(x, d); break;
        case 6: x = std::max(x, d); break;
        case 7: x = std::min(x, d); break;
        case 8: x = EventAbs(d); break;
        // With the single-operand form, the vector is (d, 0). Otherwise it is (p1, p2), not the
        // calculated d.
        case 9: x = line.jumpTargets[0] == 2 ? VariableOperationAngle(d, 0) : VariableOperationAngle(p1, p2); break;
        case 10: x = VariableOperationSine(d); break;
        case 11: x = VariableOperationCosine(d); break;
        default: break;
    }
}

// A string target: the operands' texts (expanded) replace or extend the target's text.
void VarOpStringTarget(Game_CommandRunner& runner, const Game_EventCommand& line, int32_t code) {
    // The assignment kind sits in bits 8 to 11 and the calculation in bits 12 to 15. Only
    // assignment 1 keeps the current text and appends to it; every other kind replaces the text.
    const int32_t flags = VarOpArg(line, 4);
    const int32_t assign = (flags >> 8) & 0xF;
    const int32_t calc = (flags >> 12) & 0xF;
    std::string current;
    if (assign == 1) current = runner.ReadStringValue(code);
    int32_t a = VarOpArg(line, 2);
    int32_t b = VarOpArg(line, 3);
    if (flags & kVarOpIndirectA) a = runner.ReadIntValue(a);
    if (flags & kVarOpIndirectB) b = runner.ReadIntValue(b);
    std::string added;
    if (a != 0) {
        // Operand code 0 means no first operand. A numeric first operand into a string target
        // raises the error box and writes nothing.
        if (Game_VariableStore::IsIntegerVariable(a) || (flags & kVarOpLiteralA)) {
            ErrorBox(true, GetMessageText(u"エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                     GetMessageText(u"格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"), AppendErrorLocation());
            return;
        }
        std::string text = runner.ReadStringValue(a);
        // A text equal to the <<ERROR>> marker is dropped.
        if (text != "<<ERROR>>") added = std::move(text);
    }
    // Operand B's text is appended only when the calculation is 0.
    if (calc == 0 && b != 0) {
        std::string text = runner.ReadStringValue(b);
        if (text != "<<ERROR>>") added += text;
    }
    // Text codes are expanded in the joined operand texts only; the kept current text is not
    // expanded again.
    added = ExpandTextCodes(runner.mapEventId, runner.commonEventId, runner.startMapNumber, false, false, std::string(),
                            std::string(), false, added);
    runner.WriteStringValue(code, current + added);
}

}  // namespace

// atan2 gives radians, and dividing by the negated constant times 1800 gives negated tenths of a
// degree. The vector (0, 1) gives t = -900, so the result is 4500 % 3600 = 900. The vector (1, 0)
// gives 3600 % 3600 = 0.
int32_t VariableOperationAngle(int32_t a, int32_t b) {
    const double r = std::atan2(double(b), double(a));
    const auto t = int32_t(std::trunc(r / -kVarOpPi * 1800.0));
    return (3600 - t) % 3600;
}
// Angles are in tenths of a degree, so 900 gives 1000 and 0 gives 0. Truncation moves negative
// results toward zero as well.
int32_t VariableOperationSine(double d) {
    return int32_t(std::trunc(std::sin(d * kVarOpPi / 1800.0) * 1000.0));
}
int32_t VariableOperationCosine(double d) {
    return int32_t(std::trunc(std::cos(d * kVarOpPi / 1800.0) * 1000.0));
}

// The span is the distance plus one. For a = 3 and b = 5 the span is 3, and the result is 3 + r %
// 3, which lies in 3..5. A span that wraps to 0 adds the raw draw.
int32_t VariableOperationRandom(int32_t a, int32_t b) {
    const uint32_t span = uint32_t(EventAbs(EventSub(a, b))) + 1u;
    const auto r = uint32_t(GameRandom(int32_t(GameRandomMode::Next)));
    return EventAdd(std::min(a, b), int32_t(span == 0 ? r : r % span));
}

// The calculation runs in doubles, so sums and quotients are not clamped until the end, while a
// product is limited at once. For example, a = 7, b = 2, calculation 3 and assignment 3 with x = 2
// give 3.5 * 2 = 7, where the integer path gives 3 * 2 = 6. A zero b is rewritten to 1 through the
// reference, and the angle case then sees that 1.
bool VariableOperationRealResult(int32_t calc, int32_t assign, int32_t a, int32_t& b, int32_t x, int32_t& v) {
    double d = 0.0;
    switch (calc) {
        case 0: d = double(a) + double(b); break;
        case 1: d = double(a) - double(b); break;
        case 2: d = VarOpLimitReal(double(a) * double(b)); break;
        case 3:
            if (b == 0) b = 1;
            d = double(a) / double(b);
            break;
        case 4:
            if (b == 0) b = 1;
            d = EventMod(a, b);
            break;
        case 5: d = double(a & b); break;
        default: d = 0.0; break;
    }
    const double xr = double(x);
    switch (assign) {
        case 0: v = VarOpLimitReal(d); return true;
        case 1: v = VarOpLimitReal(xr + d); return true;
        case 2: v = VarOpLimitReal(xr - d); return true;
        case 3: v = VarOpLimitReal(xr * d); return true;
        case 4: v = VarOpLimitReal(xr / (d == 0.0 ? 1.0 : d)); return true;
        // The remainder is taken in 64 bits, so a divisor beyond 32 bits leaves x unchanged.
        case 5: {
            // |d| stays below 2^33, so its truncation fits 64 bits.
            int64_t divisor = int64_t(std::trunc(d));
            if (divisor == 0) divisor = 1;
            v = int32_t(int64_t(x) % divisor);
            return true;
        }
        // Max and min keep x itself when d does not win, so x is not clamped.
        case 6: v = d > xr ? VarOpLimitReal(d) : x; return true;
        case 7: v = d < xr ? VarOpLimitReal(d) : x; return true;
        case 8: v = EventAbs(VarOpLimitReal(d)); return true;
        case 9: v = VariableOperationAngle(a, b); return true;
        case 10: v = VarOpLimitReal(std::trunc(std::sin(d * kVarOpPi / 1800.0) * 1000.0)); return true;
        case 11: v = VarOpLimitReal(std::trunc(std::cos(d * kVarOpPi / 1800.0) * 1000.0)); return true;
        // An unknown calculation still writes, with d = 0. Only an unknown assignment kind writes
        // nothing.
        default: return false;
    }
}

bool CmdVariableOperation(Game_CommandRunner& runner) {
    // With no current line there is nothing to run; returning true lets the runner go on.
    if (!runner.currentLine) return true;
    Game_EventCommand& line = *runner.currentLine;
    if (!line.jumpTargets.empty() && (line.jumpTargets[0] == 1 || line.jumpTargets[0] == 2) &&
        line.boundValues.size() >= 3) {
        VarOpFastForm(line);
        return true;
    }
    const int32_t flags = VarOpArg(line, 4);
    // Negative counts become 0, and the loop makes count + 1 passes. In the database form,
    // argument 5 also names the type variable.
    const int32_t count = (flags & kVarOpRepeat) ? std::max(VarOpArg(line, 5), 0) : 0;
    const bool databaseForm = VarOpArg(line, 1) == kVarOpDatabaseForm;
    for (int32_t pass = 0;; ++pass) {
        // Each pass moves to the next consecutive target code.
        int32_t targetCode = EventAdd(VarOpArg(line, 1), pass);
        if (databaseForm) {
            // The database code is rebuilt on each pass from the variables' current values,
            // replacing the pass offset. The packing wraps in unsigned arithmetic.
            const auto type = uint32_t(runner.ReadIntValue(VarOpArg(line, 5)));
            const auto data = uint32_t(runner.ReadIntValue(VarOpArg(line, 6)));
            const auto field = uint32_t(runner.ReadIntValue(VarOpArg(line, 7)));
            targetCode = int32_t(uint32_t(kVarOpDatabaseForm) + type * 1000000u + data * 100u + field);
        }
        // writeCode decides only between the string and integer paths. The integer path resolves
        // its indirection again below.
        const int32_t writeCode = (flags & kVarOpIndirectTarget) ? runner.ReadIntValue(targetCode) : targetCode;
        if (!Game_VariableStore::IsIntegerVariable(writeCode)) {
            // A string target is handled only without repetition. During a run, string targets are
            // skipped and later passes go on.
            if (count == 0) {
                VarOpStringTarget(runner, line, writeCode);
                return true;
            }
        } else {
            // With an indirect target, x first holds the code to write, which is checked and then
            // read for the real current value.
            int32_t x = runner.ReadIntValue(targetCode);
            const int32_t codeA = VarOpArg(line, 2);
            const int32_t codeB = VarOpArg(line, 3);
            int32_t a = (flags & kVarOpLiteralA) ? codeA : VarOpReadOperand(runner, codeA);
            int32_t b = (flags & kVarOpLiteralB) ? codeB : VarOpReadOperand(runner, codeB);
            if (flags & kVarOpIndirectA) {
                // An indirect code below 1000000 shows the error and ends the whole line, skipping
                // any later passes.
                if (a < 1000000) {
                    VarOpIndirectError(u"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", a);
                    return true;
                }
                a = VarOpReadOperand(runner, a);
            }
            if (flags & kVarOpIndirectB) {
                if (b < 1000000) {
                    VarOpIndirectError(u"変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", b);
                    return true;
                }
                b = VarOpReadOperand(runner, b);
            }
            int32_t code = targetCode;
            if (flags & kVarOpIndirectTarget) {
                code = x;
                if (code < 1000000) {
                    VarOpIndirectError(u"変数操作エラーD：999999以下の場所に格納しようとしました > %d", code);
                    return true;
                }
                x = runner.ReadIntValue(code);
            }
            // The page refresh is requested before the value is known, even when nothing ends up
            // written.
            if (EventHost.mapState) EventHost.mapState->pageRefreshRequested = true;
            int32_t v = 0;
            if (VariableOperationValue(flags, a, b, x, v)) runner.WriteIntValue(code, v);
        }
        // The loop ends after the pass numbered count.
        if (pass >= count) break;
    }
    return true;
}

void InstallVariableOperationCommand() {
    SetCommandHandler(121, CmdVariableOperation);
}
