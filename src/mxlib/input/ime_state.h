#pragma once
// The input method's state as the window reports it: the composition string being typed,
// its cursor, clauses and attributes, and the candidate list (in the layout of the system's
// CANDIDATELIST block: size, style, count, selection, page start, page size, then count
// byte offsets of zero-terminated UTF-16 strings). SDL's text editing fills the composition
// alone; it has no clauses and no candidates.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace MxLib {

inline constexpr int kImeCompositionUnits = 1025;
inline constexpr int kImeClauseMax = 1024;

// A candidate list kept in the layer's heap: running out of memory is an answer to log, not
// an exception. Moving hands the block over; the old one is freed.
class ImeCandidateBlock {
public:
    ImeCandidateBlock() = default;
    ImeCandidateBlock(const ImeCandidateBlock&) = delete;
    ImeCandidateBlock& operator=(const ImeCandidateBlock&) = delete;
    ImeCandidateBlock(ImeCandidateBlock&& other) noexcept;
    ImeCandidateBlock& operator=(ImeCandidateBlock&& other) noexcept;
    ~ImeCandidateBlock();

    // A copy of `bytes` bytes in place of the old block; false, with no block, when the
    // memory cannot be had.
    bool Assign(const uint8_t* data, size_t bytes);
    void clear();
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct IME_STATE {
    int compositionActive = 0;
    int compositionCursor = 0;  // in characters, a surrogate pair counting as one
    char16_t composition[kImeCompositionUnits] = {};
    uint32_t clauses[kImeClauseMax] = {};
    int clauseCount = 0;
    uint8_t attributes[kImeClauseMax] = {};  // one per unit; 1 marks the clause being converted
    int attributeCount = 0;
    // 1 while the composition comes from a system that never reports clauses (SDL's): it
    // is marked as one clause. The input method's own compositions mark only their clauses.
    int wholeClause = 0;
    ImeCandidateBlock candidateList;
    // The candidate page last told to the input method (size 0: none told since the list came).
    int pageToldSize = 0;
    int pageToldStart = 0;
    int openStatus = 0;      // the input method open, as it last reported
    int restorePending = 0;  // reopen it before the next typed text is taken
};

IME_STATE& ImeStateGet();

// A composition as the window reports it: its text (cut to 1024 units) and its cursor in
// UTF-16 units; an empty text ends the composition.
void ImeCompositionSet(const char16_t* text, int cursorUnits);
// Ends the composition and drops the candidate list (the input method turned off).
void ImeCompositionClear();
// The system input method's own events (start, change, end of a composition and its
// candidate list); a result string goes into the character ring.
void ImeEventProcess(const Platform::WindowEvent& event);
// The window became active: an input method left open is reopened before the next typed text.
void ImeActivationRefresh();
// Runs the reopening when one is pending.
void ImeRestoreRun();
// Keeps a candidate list block; one whose header and offsets do not fit its size is dropped.
// When no memory holds it the list goes and the failure is logged as a line of its own; -1.
int ImeCandidateListSet(const uint8_t* block, size_t bytes);
// Count and selection of the kept candidate list (0 and 0 without one).
uint32_t ImeCandidateCount();
uint32_t ImeCandidateSelection();
// Whether a UTF-16 unit at byte `at` lies wholly inside a block of `size` bytes. The offsets
// come from the input method: `at + 2` would wrap past the check near the top of a 32-bit size_t.
template <class Size>
constexpr bool ImeCandidateUnitInside(Size at, Size size) {
    return size >= 2 && at <= size - 2;
}
// Candidate `index` of the kept list (an empty text for a string that does not fit the block).
std::u16string ImeCandidateGet(uint32_t index);
// Candidate `index` into `buffer` of `units` units, cut to fit and terminated: the units
// copied (0 for a string ImeCandidateGet gives empty).
int ImeCandidateCopy(uint32_t index, char16_t* buffer, int units);

// Characters in the first `n` units of a zero-terminated UTF-16 text, a pair counting once.
int Utf16CharCount(const char16_t* units, int n);
// 0 a unit that starts a one-unit character, 1 the high half of a pair, 2 the low half, -1
// at or past the terminator.
int Utf16UnitKind(const char16_t* units, int index);

}  // namespace MxLib
