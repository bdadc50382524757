#pragma once
// The integer arithmetic of the event language: 32-bit two's complement that wraps, computed
// without undefined behaviour. Division truncates toward zero; the caller keeps the divisor
// from 0. INT_MIN / -1 gives INT_MIN and INT_MIN % -1 gives 0.
#include <cstdint>

inline int32_t EventAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t EventSub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
inline int32_t EventMul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}
inline int32_t EventDiv(int32_t a, int32_t b) {
    return b == -1 ? int32_t(0u - uint32_t(a)) : a / b;
}
inline int32_t EventMod(int32_t a, int32_t b) {
    return b == -1 ? 0 : a % b;
}
inline int32_t EventAbs(int32_t a) {
    return a < 0 ? int32_t(0u - uint32_t(a)) : a;
}

// The operations of the database commands on A (the destination) and B: 0 B, 1 A + B,
// 2 A - B, 3 A x B, 4 A / B and 5 A mod B with a divisor of 0 taken as 1, 6 the larger,
// 7 the smaller; any other operation leaves A. Pre-compiled database lines run it millions
// of times a frame.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int32_t EventDatabaseOperation(int32_t a, int32_t b, int32_t op) {
    switch (op) {
        case 0: return b;
        case 1: return EventAdd(a, b);
        case 2: return EventSub(a, b);
        case 3: return EventMul(a, b);
        case 4: return EventDiv(a, b == 0 ? 1 : b);
        case 5: return EventMod(a, b == 0 ? 1 : b);
        case 6: return a > b ? a : b;
        case 7: return a < b ? a : b;
        default: return a;
    }
}
