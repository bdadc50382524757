#pragma once
// The variable operation command (121): a value calculated from two operands, combined
// with the target by an assignment kind and written, for one variable or a run of them;
// a string target receives the operands' texts instead.
#include <algorithm>
#include <cstdint>

#include "runtime/events/event_arithmetic.h"

class Game_CommandRunner;

// Runs the runner's current line; always true (the command never ends the step).
bool CmdVariableOperation(Game_CommandRunner& runner);
// Installs the handler of command 121 in the command table.
void InstallVariableOperationCommand();

// The limit of every calculated value, either sign.
inline constexpr int32_t kVariableOperationLimit = 2000000000;

// The value clamped to -2,000,000,000 .. 2,000,000,000.
inline int32_t LimitToTwoBillion(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, -kVariableOperationLimit, kVariableOperationLimit));
}
// When enabled, the value clamped to -999,999 .. 999,999; otherwise unchanged.
inline int32_t LimitToSixDigits(bool enabled, int32_t value) {
    return enabled ? std::clamp(value, -999999, 999999) : value;
}

// Tenths of a degree of the vector (a, b): 0 to 3599.
int32_t VariableOperationAngle(int32_t a, int32_t b);
// Sine and cosine of d tenths of a degree, times 1000, truncated.
int32_t VariableOperationSine(double d);
int32_t VariableOperationCosine(double d);
// The random integer from the smaller to the larger of a and b, both included.
int32_t VariableOperationRandom(int32_t a, int32_t b);
// d and v in real numbers, truncated at the end. False when the line writes nothing.
bool VariableOperationRealResult(int32_t calc, int32_t assign, int32_t a, int32_t& b, int32_t x, int32_t& v);

// d and v in integers, every step limited. False when the line writes nothing. Bound lines
// run it millions of times a frame, so it is inline.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool VariableOperationIntegerResult(int32_t calc, int32_t assign, int32_t a, int32_t& b, int32_t x,
                                           int32_t& v) {
    int32_t d = 0;
    bool hasValue = true;
    switch (calc) {
        case 0: d = LimitToTwoBillion(int64_t(a) + b); break;
        case 1: d = LimitToTwoBillion(int64_t(a) - b); break;
        case 2: d = LimitToTwoBillion(int64_t(a) * b); break;
        case 3:
            if (b == 0) b = 1;
            d = EventDiv(a, b);
            break;
        case 4:
            if (b == 0) b = 1;
            d = EventMod(a, b);
            break;
        case 5: d = a & b; break;
        case 6: d = VariableOperationRandom(a, b); break;
        default: hasValue = false; break;  // no defined value: nothing is written
    }
    if (!hasValue && assign != 9) return false;
    switch (assign) {
        case 0: v = d; return true;
        case 1: v = LimitToTwoBillion(int64_t(x) + d); return true;
        case 2: v = LimitToTwoBillion(int64_t(x) - d); return true;
        case 3: v = LimitToTwoBillion(int64_t(x) * d); return true;
        case 4: v = EventDiv(x, d == 0 ? 1 : d); return true;
        case 5: v = EventMod(x, d == 0 ? 1 : d); return true;
        case 6: v = std::max(x, d); return true;
        case 7: v = std::min(x, d); return true;
        case 8: v = EventAbs(d); return true;
        case 9: v = VariableOperationAngle(a, b); return true;
        case 10: v = VariableOperationSine(d); return true;
        case 11: v = VariableOperationCosine(d); return true;
        default: return false;
    }
}

// The value an integer target x receives from operands a and b under the line's flag word
// (assignment, calculation, real numbers, six digits); false when the line writes nothing.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool VariableOperationValue(int32_t flags, int32_t a, int32_t b, int32_t x, int32_t& v) {
    constexpr int32_t kSixDigits = 1 << 0, kReal = 1 << 1;
    const int32_t assign = (flags >> 8) & 0xF;
    const int32_t calc = (flags >> 12) & 0xF;
    const bool writes = (flags & kReal) ? VariableOperationRealResult(calc, assign, a, b, x, v)
                                        : VariableOperationIntegerResult(calc, assign, a, b, x, v);
    if (writes && assign != 9) v = LimitToSixDigits((flags & kSixDigits) != 0, v);
    return writes;
}
