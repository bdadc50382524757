/*
 * Holds UTF-8 text either in an inline buffer or, when long, in a heap block, together with a hash
 * of its bytes. Narrow and wide code-page copies are converted only on first request and cached
 * beside the bytes. Every change of text passes through CsmStringSetBytes, which drops those
 * caches so the next request converts the new text. An allocation that fails leaves the string
 * empty with hash 0.
 */
#include "mxlib/live2d/cubism_string.h"

#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/code_page_string.h"

namespace MxLib {

namespace {

// A text of n bytes stays inline only while n < kInlineBytes - 1, which leaves room for the
// terminator.
constexpr int32_t kCsmInlineLimit = D_csmString::kInlineBytes - 1;
constexpr int32_t kCsmWideInlineLimit = D_csmString::kInlineUnits - 1;

int32_t CsmUtf8Length(const char* text) {
    // Counts bytes in the UTF-8 code page; a null pointer counts as empty.
    return text ? CpStrLen(CP_UTF8, text) : 0;
}

}  // namespace

D_csmString::D_csmString() {
    CsmStringSetEmpty();
}

D_csmString::D_csmString(const char* text) {
    CsmStringSetEmpty();
    const int32_t n = CsmUtf8Length(text);
    // The hash is set only when the bytes were stored; a failed heap allocation leaves an empty
    // string with hash 0.
    if (n > 0 && CsmStringSetBytes(text, n) == 0) hash = HashOf(RawGet(), length);
}

D_csmString::D_csmString(const D_csmString& other) {
    CsmStringSetEmpty();
    CsmStringCopy(other);
}

D_csmString::~D_csmString() {
    MX_FREE(heapText);
    MX_FREE(narrowHeap);
    MX_FREE(wideHeap);
}

int32_t D_csmString::HashOf(const char* bytes, int32_t length) {
    // Bytes count as signed; the sum wraps as a 32-bit integer.
    uint32_t h = 0;
    // The loop runs from the last byte: for "ab", h = 98, then 98 * 31 + 97 = 3135.
    for (int32_t i = length - 1; i >= 0; --i) h = h * 31u + uint32_t(int32_t(int8_t(bytes[i])));
    const int32_t result = int32_t(h);
    // -1 becomes -2, so no text ever hashes to -1.
    return result == -1 ? -2 : result;
}

D_csmString& D_csmString::CsmStringCopy(const D_csmString& other) {
    // CsmStringSetBytes would cope with a string's own bytes, but it would drop the caches for
    // nothing.
    if (&other == this) return *this;
    if (other.length == 0) {
        CsmStringClear();
        return *this;
    }
    // The cached copies are made again on demand.
    if (CsmStringSetBytes(other.RawGet(), other.length) == 0) hash = other.hash;
    return *this;
}

D_csmString& D_csmString::CsmStringAssignText(const char* text) {
    const int32_t n = CsmUtf8Length(text);
    if (n == 0) {
        CsmStringClear();
        return *this;
    }
    // A failed store leaves the string empty with hash 0.
    hash = CsmStringSetBytes(text, n) == 0 ? HashOf(RawGet(), length) : 0;
    return *this;
}

bool D_csmString::CsmStringEqualsText(const char* text) const {
    const int32_t n = CsmUtf8Length(text);
    // Compares length and bytes, not the hash; a null text equals the empty string.
    return n == length && (n == 0 || std::memcmp(RawGet(), text, size_t(n)) == 0);
}

void D_csmString::CsmStringClear() {
    // An empty string with no heap text and no cached copies has nothing to free or reset.
    if (length == 0 && !heapText && !narrowMade && !wideMade) return;
    MX_FREE(heapText);
    MX_FREE(narrowHeap);
    MX_FREE(wideHeap);
    CsmStringSetEmpty();
}

int D_csmString::CsmStringSetBytes(const char* bytes, int32_t n) {
    // Zero or a negative length changes nothing and reports success, so callers clear empty texts
    // themselves.
    if (n <= 0) return 0;
    // The new text is in place before the old one goes, so bytes of this very string may
    // be given.
    char* block = nullptr;
    char shortText[kInlineBytes];
    if (n < kCsmInlineLimit) {
        std::memcpy(shortText, bytes, size_t(n));
    } else {
        block = static_cast<char*>(MX_ALLOC(uint32_t(n) + 1));
        if (block) {
            std::memcpy(block, bytes, size_t(n));
            block[n] = 0;
        }
    }
    // The old heap text and the cached copies are freed only after the new bytes have been copied
    // aside.
    MX_FREE(heapText);
    CopiesDrop();
    if (n >= kCsmInlineLimit && !block) {
        heapText = nullptr;
        length = 0;
        hash = 0;
        inlineText[0] = 0;
        return -1;
    }
    if (block) {
        heapText = block;
    } else {
        heapText = nullptr;
        std::memcpy(inlineText, shortText, size_t(n));
        inlineText[n] = 0;
    }
    length = n;
    return 0;
}

void D_csmString::CsmStringSetEmpty() {
    heapText = nullptr;
    length = 0;
    hash = 0;
    // Each inline buffer is zeroed in full, so it reads as an empty terminated text.
    std::memset(inlineText, 0, sizeof inlineText);
    narrowMade = 0;
    narrowHeap = nullptr;
    narrowLength = 0;
    std::memset(narrowInline, 0, sizeof narrowInline);
    wideMade = 0;
    wideHeap = nullptr;
    wideLength = 0;
    std::memset(wideInline, 0, sizeof wideInline);
}

void D_csmString::CopiesDrop() {
    MX_FREE(narrowHeap);
    MX_FREE(wideHeap);
    narrowHeap = nullptr;
    wideHeap = nullptr;
    narrowMade = wideMade = 0;
    narrowLength = wideLength = 0;
    narrowInline[0] = 0;
    wideInline[0] = 0;
}

const char* D_csmString::CsmStringNarrowGet() {
    if (!narrowMade) {
        const int page = DefaultNarrowCodePage();
        // The size query counts the terminator, hence the minus one: 6 bytes give narrowLength 5.
        const int bytes = ConvertString(RawGet(), length, CP_UTF8, nullptr, 0, page);
        narrowLength = bytes > 0 ? bytes - 1 : 0;
        if (narrowLength < kCsmInlineLimit) {
            ConvertString(RawGet(), length, CP_UTF8, narrowInline, kInlineBytes, page);
            narrowHeap = nullptr;
        } else {
            narrowHeap = static_cast<char*>(MX_ALLOC(uint32_t(narrowLength) + 1));
            // If the block cannot be had, the copy stays null and is still marked made, so later
            // calls return null without retrying.
            if (narrowHeap) ConvertString(RawGet(), length, CP_UTF8, narrowHeap, narrowLength + 1, page);
        }
        narrowMade = 1;
    }
    // The same length test used when the copy was made picks the buffer that holds it.
    return narrowLength < kCsmInlineLimit ? narrowInline : narrowHeap;
}

const char16_t* D_csmString::CsmStringWideGet() {
    if (!wideMade) {
        const int page = DefaultWideCodePage();
        const int bytes = ConvertString(RawGet(), length, CP_UTF8, nullptr, 0, page);
        // The size comes in bytes, two per UTF-16 unit plus a two-byte terminator, so 12 bytes
        // give wideLength 5.
        wideLength = bytes >= 2 ? bytes / 2 - 1 : 0;
        if (wideLength < kCsmWideInlineLimit) {
            ConvertString(RawGet(), length, CP_UTF8, wideInline, int(sizeof wideInline), page);
            wideHeap = nullptr;
        } else {
            // Room for wideLength units and the terminator, at two bytes each.
            const uint32_t blockBytes = (uint32_t(wideLength) + 1) * 2;
            wideHeap = static_cast<char16_t*>(MX_ALLOC(blockBytes));
            if (wideHeap) ConvertString(RawGet(), length, CP_UTF8, wideHeap, int(blockBytes), page);
        }
        wideMade = 1;
    }
    return wideLength < kCsmWideInlineLimit ? wideInline : wideHeap;
}

}  // namespace MxLib
