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
