#pragma once
// The input method's state as the window reports it: the composition string being typed,
// its cursor, clauses and attributes, and the candidate list (in the layout of the system's
// CANDIDATELIST block: size, style, count, selection, page start, page size, then count
// byte offsets of zero-terminated UTF-16 strings). SDL's text editing fills the composition
// alone; it has no clauses and no candidates.
#include <cstdint>
#include <vector>

namespace MxLib {

inline constexpr int kImeCompositionUnits = 1025;
inline constexpr int kImeClauseMax = 1024;

struct IME_STATE {
    int compositionActive = 0;
    int compositionCursor = 0;  // in characters, a surrogate pair counting as one
    char16_t composition[kImeCompositionUnits] = {};
    uint32_t clauses[kImeClauseMax] = {};
    int clauseCount = 0;
    uint8_t attributes[kImeClauseMax] = {};  // one per unit; 1 marks the clause being converted
    int attributeCount = 0;
    std::vector<uint8_t> candidateList;
};

IME_STATE& ImeStateGet();

// A composition as the window reports it: its text (cut to 1024 units) and its cursor in
// UTF-16 units; an empty text ends the composition.
void ImeCompositionSet(const char16_t* text, int cursorUnits);
// Ends the composition and drops the candidate list (the input method turned off).
void ImeCompositionClear();

// Characters in the first `n` units of a zero-terminated UTF-16 text, a pair counting once.
int Utf16CharCount(const char16_t* units, int n);
// 0 a unit that starts a one-unit character, 1 the high half of a pair, 2 the low half, -1
// at or past the terminator.
int Utf16UnitKind(const char16_t* units, int index);

}  // namespace MxLib
