/*
 * Keeps the single input-method state: the composed text with its cursor, clauses and attributes,
 * the open status, a pending reopen flag, and the candidate list held as a raw byte block. Window
 * events reach it through ImeEventProcess, which updates the composition fields and sends finished
 * results into the typed-character ring. ImeCompositionSet and ImeCompositionClear set the state
 * directly. ImeCandidateBlock copies the candidate block into memory from the layer's allocator.
 * Readers use fixed header offsets and a table of per-candidate byte offsets, and they check each
 * unit against the block size. The UTF-16 helpers count a high-low pair as one character.
 */
#include "mxlib/input/ime_state.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"

namespace MxLib {

namespace {

bool IsHighUnit(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowUnit(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// From the header, the candidate count is at byte 8 and the selection at byte 12. The table of
// byte offsets, one per candidate, starts at byte 24.
constexpr size_t kCandidateHeaderBytes = 24;  // size, style, count, selection, page start, page size

// The caller must ensure that at + 4 fits inside the block. memcpy is used so the read works at
// any alignment.
uint32_t ReadU32(const ImeCandidateBlock& block, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, block.data() + at, sizeof value);
    return value;
}

// One line, whichever way the list came.
void CandidateMemoryFailureLog(int bytes) {
    LogPrintfUtf16(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )", bytes);
}

// Keeps at most 1024 units, never half a pair; the units kept.
int CompositionStore(IME_STATE& s, const char16_t* text, size_t units) {
    // Copying stops at the first NUL or at kImeCompositionUnits - 1 units, whichever comes first.
    const int limit = int(std::min(units, size_t(kImeCompositionUnits - 1)));
    int n = 0;
    while (n < limit && text[n]) ++n;
    // A trailing high unit is dropped only when text was cut short, meaning a nonzero unit
    // follows. Its pair is never split: with limit 1023, a high unit at index 1022 and its low
    // unit at 1023, 1022 units are kept.
    if (n > 0 && size_t(n) < units && text[n] && IsHighUnit(text[n - 1])) --n;
    std::copy(text, text + n, s.composition);
    s.composition[n] = 0;
    return n;
}

void CompositionChange(IME_STATE& s, const Platform::WindowEvent& event) {
    const uint32_t parts = event.imeParts;
    // Clearing the candidate list here means a committed result leaves no candidates behind.
    if (parts & Platform::kImePartResult) {
        // The result is typed text: it reaches the ring (and a recording) before anything typed after it.
        for (char16_t unit : event.result)
            if (unit) CharBufferStockTyped(unit);
        s.candidateList.clear();
    }
    if (parts & (Platform::kImePartComposition | Platform::kImePartResult)) {
        // The new text replaces the old one. wholeClause is 0 because clause data comes from the
        // events.
        CompositionStore(s, event.text.data(), event.text.size());
        s.wholeClause = 0;
    }
    // event.x is a position in units and is turned into a character count; a negative value counts
    // as 0.
    if (parts & Platform::kImePartCursor) s.compositionCursor = Utf16CharCount(s.composition, std::max(event.x, 0));
    if (parts & Platform::kImePartClauses) {
        // Clauses and attributes past kImeClauseMax are dropped.
        s.clauseCount = int(std::min(event.clauses.size(), size_t(kImeClauseMax)));
        std::copy_n(event.clauses.begin(), s.clauseCount, s.clauses);
    }
    if (parts & Platform::kImePartAttributes) {
        s.attributeCount = int(std::min(event.attributes.size(), size_t(kImeClauseMax)));
        std::copy_n(event.attributes.begin(), s.attributeCount, s.attributes);
    }
}

}  // namespace

IME_STATE& ImeStateGet() {
    // Never destroyed: its candidate list lives in the layer's heap, which may be gone by then.
    static IME_STATE* const state = new IME_STATE;
    return *state;
}

// The move takes over the other block's memory and leaves that block empty, so it is freed only
// once.
ImeCandidateBlock::ImeCandidateBlock(ImeCandidateBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ImeCandidateBlock& ImeCandidateBlock::operator=(ImeCandidateBlock&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ImeCandidateBlock::~ImeCandidateBlock() {
    clear();
}

// An empty block succeeds and leaves the list empty. A block larger than a 32-bit size is refused
// because MX_ALLOC takes a uint32_t, and on any failure the list stays empty.
bool ImeCandidateBlock::Assign(const uint8_t* data, size_t bytes) {
    clear();
    if (bytes == 0) return true;
    if (bytes > UINT32_MAX) return false;
    data_ = static_cast<uint8_t*>(MX_ALLOC(uint32_t(bytes)));
    if (!data_) return false;
    std::memcpy(data_, data, bytes);
    size_ = bytes;
    return true;
}

void ImeCandidateBlock::clear() {
    if (data_) MX_FREE(data_);
    data_ = nullptr;
    size_ = 0;
}

void ImeCompositionSet(const char16_t* text, int cursorUnits) {
    IME_STATE& s = ImeStateGet();
    size_t units = 0;
    while (text && text[units] && units < size_t(kImeCompositionUnits)) ++units;
    const int n = CompositionStore(s, text, units);
    s.compositionActive = n > 0 ? 1 : 0;
    // The cursor is clamped to the units stored and then turned into a character count.
    // wholeClause 1 stands in for clause data, which none arrives with.
    s.compositionCursor = Utf16CharCount(s.composition, std::clamp(cursorUnits, 0, n));
    s.clauseCount = s.attributeCount = 0;
    s.wholeClause = 1;
}

void ImeCompositionClear() {
    IME_STATE& s = ImeStateGet();
    s.composition[0] = 0;
    s.compositionActive = 0;
    s.compositionCursor = 0;
    s.clauseCount = s.attributeCount = 0;
    s.wholeClause = 0;
    s.candidateList.clear();
}

void ImeEventProcess(const Platform::WindowEvent& event) {
    using Type = Platform::WindowEvent::Type;
    IME_STATE& s = ImeStateGet();
    switch (event.type) {
        // ImeStart leaves the earlier composition text as it is. ImeEnd clears the text but leaves
        // the candidate list in place.
        case Type::ImeStart:
            s.compositionCursor = 0;
            s.compositionActive = 1;
            break;
        case Type::ImeChange: CompositionChange(s, event); break;
        case Type::ImeEnd:
            s.composition[0] = 0;
            s.compositionActive = 0;
            s.clauseCount = s.attributeCount = 0;
            break;
        case Type::ImeOpenStatus: s.openStatus = event.x ? 1 : 0; break;
        case Type::ImeCandidates:
            // Whatever loss is logged, the list is still set from the candidates the event
            // carries. An empty set clears the list.
            if (event.candidateLoss == Platform::ImeCandidateLoss::Unread)
                LogPutFormatUtf16(u"漢字変換候補の取得に失敗しました  BufSize:%d\n", event.x);
            if (event.candidateLoss == Platform::ImeCandidateLoss::NoMemory) CandidateMemoryFailureLog(event.x);
            ImeCandidateListSet(event.candidates.data(), event.candidates.size());
            break;
        default: break;
    }
}

void ImeActivationRefresh() {
    IME_STATE& s = ImeStateGet();
    // Only a flag is set here. ImeRestoreRun does the reopen later, and only if there is a main
    // window and a window service.
    if (ImeWantedGet() && s.openStatus) s.restorePending = 1;
}

void ImeRestoreRun() {
    IME_STATE& s = ImeStateGet();
    if (!s.restorePending) return;
    s.restorePending = 0;
    if (WindowStateGet().mainWindow && Platform::Installed().window) Platform::Window().ImeReopen();
}

int ImeCandidateListSet(const uint8_t* block, size_t bytes) {
    IME_STATE& s = ImeStateGet();
    // pageToldSize goes back to 0 each time a new list arrives, whether the list is kept or not.
    s.pageToldSize = 0;
    if (!s.candidateList.Assign(block, bytes)) {
        CandidateMemoryFailureLog(int(std::min<size_t>(bytes, INT_MAX)));
        return -1;
    }
    // The block is kept only if both the header and the offset table for count entries fit: a
    // count of 3 needs at least 36 bytes. The offsets themselves are checked later, unit by unit.
    // A dropped block still returns 0.
    const bool fits =
        bytes >= kCandidateHeaderBytes && kCandidateHeaderBytes + 4 * uint64_t(ReadU32(s.candidateList, 8)) <= bytes;
    if (!fits) s.candidateList.clear();
    return 0;
}

uint32_t ImeCandidateCount() {
    const IME_STATE& s = ImeStateGet();
    return s.candidateList.empty() ? 0 : ReadU32(s.candidateList, 8);
}

uint32_t ImeCandidateSelection() {
    const IME_STATE& s = ImeStateGet();
    return s.candidateList.empty() ? 0 : ReadU32(s.candidateList, 12);
}

std::u16string ImeCandidateGet(uint32_t index) {
    const IME_STATE& s = ImeStateGet();
    if (index >= ImeCandidateCount()) return {};
    const size_t offset = ReadU32(s.candidateList, kCandidateHeaderBytes + 4 * size_t(index));
    std::u16string text;
    // Each 2-byte unit is checked against the block size. Reaching the end of the block before a
    // NUL makes the result empty.
    for (size_t at = offset; ImeCandidateUnitInside(at, s.candidateList.size()); at += 2) {
        char16_t unit;
        std::memcpy(&unit, s.candidateList.data() + at, 2);
        if (!unit) return text;
        // A candidate that cannot be held is no candidate.
        if (!TryResize(text, text.size() + 1)) return {};
        text.back() = unit;
    }
    return {};  // no terminator inside the block
}

int ImeCandidateCopy(uint32_t index, char16_t* buffer, int units) {
    if (!buffer || units <= 0) return 0;
    buffer[0] = 0;
    const IME_STATE& s = ImeStateGet();
    if (index >= ImeCandidateCount()) return 0;
    const size_t offset = ReadU32(s.candidateList, kCandidateHeaderBytes + 4 * size_t(index));
    const size_t size = s.candidateList.size();
    const uint8_t* data = s.candidateList.data();
    size_t end = offset;
    while (ImeCandidateUnitInside(end, size) && (data[end] | data[end + 1]) != 0) end += 2;
    if (!ImeCandidateUnitInside(end, size)) return 0;  // no terminator inside the block
    // At most units - 1 units are copied, and the buffer is always NUL-terminated.
    const int n = int(std::min((end - offset) / 2, size_t(units - 1)));
    std::memcpy(buffer, data + offset, size_t(n) * 2);
    buffer[n] = 0;
    return n;
}

// Counting covers the first n units, stopping at a NUL. A low unit right after a high unit is not
// counted, so "a" followed by a pair counts as 2.
int Utf16CharCount(const char16_t* units, int n) {
    int count = 0;
    for (int i = 0; i < n && units[i]; ++i)
        if (!IsLowUnit(units[i]) || i == 0 || !IsHighUnit(units[i - 1])) ++count;
    return count;
}

// Returns -1 if a NUL comes at or before index, 1 for the high unit of a pair, 2 for the low unit
// of a pair, and 0 otherwise.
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
