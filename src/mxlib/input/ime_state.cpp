#include "mxlib/input/ime_state.h"

#include <algorithm>

namespace MxLib {

namespace {

bool IsHighUnit(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowUnit(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

IME_STATE& ImeStateGet() {
    static IME_STATE state;
    return state;
}

void ImeCompositionSet(const char16_t* text, int cursorUnits) {
    IME_STATE& s = ImeStateGet();
    int n = 0;
    while (text && text[n] && n < kImeCompositionUnits - 1) ++n;
    if (n > 0 && n == kImeCompositionUnits - 1 && IsHighUnit(text[n - 1])) --n;
    std::copy(text, text + n, s.composition);
    s.composition[n] = 0;
    s.compositionActive = n > 0 ? 1 : 0;
    s.compositionCursor = Utf16CharCount(s.composition, std::clamp(cursorUnits, 0, n));
    s.clauseCount = s.attributeCount = 0;
}

void ImeCompositionClear() {
    IME_STATE& s = ImeStateGet();
    s.composition[0] = 0;
    s.compositionActive = 0;
    s.compositionCursor = 0;
    s.clauseCount = s.attributeCount = 0;
    s.candidateList.clear();
}

int Utf16CharCount(const char16_t* units, int n) {
    int count = 0;
    for (int i = 0; i < n && units[i]; ++i)
        if (!IsLowUnit(units[i]) || i == 0 || !IsHighUnit(units[i - 1])) ++count;
    return count;
}

int Utf16UnitKind(const char16_t* units, int index) {
    for (int i = 0; i < index; ++i)
        if (!units[i]) return -1;
    const char16_t u = units[index];
    if (!u) return -1;
    if (IsHighUnit(u) && IsLowUnit(units[index + 1])) return 1;
    if (IsLowUnit(u) && index > 0 && IsHighUnit(units[index - 1])) return 2;
    return 0;
}

}  // namespace MxLib
