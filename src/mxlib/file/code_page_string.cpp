/*
 * Provides C-string operations over text in any code page the layer knows: length, copy, append,
 * compare, search, case folding, and integer parsing and formatting. Unit-wise operations dispatch
 * on the page's unit width (1, 2 or 4 bytes) to templates that walk raw units through memcpy.
 * Character-wise operations (case-insensitive compare, character search, case folding, number
 * parsing and formatting) decode and encode one character at a time through CpGetCharCode and
 * CpPutCharCodeUnbounded. For a page whose unit size is negative, each entry does nothing and
 * returns 0, null or the pointer it was given. The Narrow and Wide wrappers supply the
 * process-wide default page.
 */
#include "mxlib/file/code_page_string.h"

#include <cstring>

#include "mxlib/file/code_page.h"

namespace MxLib {

namespace {

// Units are read and written through memcpy: wide text may sit at any address.
template <typename U>
inline U Load(const void* text, int64_t index) {
    U u;
    // The index counts units and is scaled by the unit size in 64 bits, so unit 3 of a 2-byte page
    // is bytes 6 and 7.
    std::memcpy(&u, static_cast<const unsigned char*>(text) + index * int64_t(sizeof(U)), sizeof(U));
    return u;
}

template <typename U>
inline void Store(void* text, int64_t index, U u) {
    std::memcpy(static_cast<unsigned char*>(text) + index * int64_t(sizeof(U)), &u, sizeof(U));
}

// Counts units before the first zero unit, not characters, so a character encoded in two units
// counts as two.
template <typename U>
int64_t Length(const void* text) {
    int64_t n = 0;
    while (Load<U>(text, n) != 0) ++n;
    return n;
}

// Copies units up to the first zero or up to maxUnits, whichever comes first, then always writes a
// zero unit after them. The destination therefore needs room for maxUnits + 1 units; INT64_MAX
// makes the copy unbounded.
template <typename U>
void CopyBounded(void* destination, int64_t maxUnits, const void* source) {
    int64_t i = 0;
    for (; i < maxUnits; ++i) {
        const U u = Load<U>(source, i);
        if (u == 0) break;
        Store<U>(destination, i, u);
    }
    Store<U>(destination, i, U(0));
}

// Writes exactly count units, padding with zeros after a shorter source; a source of count units
// or more leaves no terminator.
template <typename U>
void CopyN(void* destination, const void* source, int64_t count) {
    int64_t i = 0;
    for (; i < count; ++i) {
        const U u = Load<U>(source, i);
        if (u == 0) break;
        Store<U>(destination, i, u);
    }
    for (; i < count; ++i) Store<U>(destination, i, U(0));
}

// Compares raw units as unsigned values, stopping at the first difference, at a zero both share,
// or after count units; characters are not decoded.
template <typename U>
int Compare(const void* a, const void* b, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const U x = Load<U>(a, i), y = Load<U>(b, i);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

// Each unit is compared with the byte read as unsigned, and the walk stops only at a difference or
// at a zero both share.
template <typename U>
int CompareAscii(const void* a, const char* bytes) {
    for (int64_t i = 0;; ++i) {
        const uint32_t x = Load<U>(a, i), y = static_cast<unsigned char>(bytes[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// Tries each start position unit by unit. Empty text yields null even for an empty pattern;
// otherwise an empty pattern matches at the start. Once the text ends partway through the pattern,
// no later start can fit, so null is returned at once.
template <typename U>
const void* Find(const void* text, const void* pattern) {
    if (Load<U>(text, 0) == 0) return nullptr;
    for (int64_t i = 0; Load<U>(text, i) != 0; ++i) {
        for (int64_t j = 0;; ++j) {
            const U p = Load<U>(pattern, j);
            if (p == 0) return static_cast<const unsigned char*>(text) + i * int64_t(sizeof(U));
            const U t = Load<U>(text, i + j);
            if (t == 0) return nullptr;
            if (t != p) break;
        }
    }
    return nullptr;
}

// Reads a character for the character-wise members: a zero unit is code 0 taking one unit,
// a character that cannot be read is code 0 taking nothing.
inline uint32_t Take(const void* text, int codePage, int& bytes) {
    return CpGetCharCode(text, codePage, &bytes);
}

// A terminator is one whole unit of zero bytes, so a zero low byte inside a 2-byte unit does not
// end the text.
bool IsTerminator(const void* text, int unit) {
    const auto* p = static_cast<const unsigned char*>(text);
    for (int i = 0; i < unit; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Rewrites in place each character whose code lies in [low, high] by adding delta, and leaves
// every other character as it was; an unreadable character is stepped over by one unit. With the
// ranges passed below, 'a' (0x61) plus -0x20 becomes 'A' (0x41).
void* Fold(int codePage, void* text, uint32_t low, uint32_t high, int32_t delta) {
    const int unit = CpUnitSize(codePage);
    if (unit < 0) return text;
    auto* p = static_cast<unsigned char*>(text);
    while (!IsTerminator(p, unit)) {
        int bytes = 0;
        const uint32_t code = Take(p, codePage, bytes);
        if (bytes == 0) {
            p += unit;
            continue;
        }
        if (code >= low && code <= high) CpPutCharCodeUnbounded(uint32_t(int32_t(code) + delta), codePage, p);
        p += bytes;
    }
    return text;
}

// The digits after optional white space and sign; false when the page is unsupported.
struct Number {
    bool negative = false;
    const unsigned char* digits = nullptr;
    int count = 0;
};

// Skips codes 9 to 13 and space, then takes at most one sign. digits points at the first character
// after them, and count is the number of '0' to '9' characters that follow; an unreadable
// character ends the run. For " -12x", negative is true and count is 2.
void ScanNumber(int codePage, const void* text, Number& number) {
    const auto* p = static_cast<const unsigned char*>(text);
    int bytes = 0;
    uint32_t code = Take(p, codePage, bytes);
    while (bytes > 0 && ((code >= 9 && code <= 13) || code == 32)) {
        p += bytes;
        code = Take(p, codePage, bytes);
    }
    if (bytes > 0 && (code == '-' || code == '+')) {
        number.negative = code == '-';
        p += bytes;
    }
    number.digits = p;
    for (;;) {
        code = Take(p, codePage, bytes);
        if (bytes == 0 || code < '0' || code > '9') break;
        ++number.count;
        p += bytes;
    }
}

}  // namespace

// Any width other than 1, 2 or 4, a negative one included, runs the otherwise branch.
#define MX_BY_UNIT(page, call8, call16, call32, otherwise) \
    switch (CpUnitSize(page)) {                            \
        case 1: call8; break;                              \
        case 2: call16; break;                             \
        case 4: call32; break;                             \
        default: otherwise; break;                         \
    }

int CpStrLen(int codePage, const void* text) {
    MX_BY_UNIT(codePage, return int(Length<uint8_t>(text)), return int(Length<uint16_t>(text)),
               return int(Length<uint32_t>(text)), return 0)
    return 0;
}

void CpStrCpy(int codePage, void* destination, const void* source) {
    MX_BY_UNIT(codePage, CopyBounded<uint8_t>(destination, INT64_MAX, source),
               CopyBounded<uint16_t>(destination, INT64_MAX, source),
               CopyBounded<uint32_t>(destination, INT64_MAX, source), (void)0)
}

// Keeps one unit for the terminator: 10 bytes of a 2-byte page give 5 units, so at most 4 are
// copied and the zero goes in the fifth. A buffer smaller than one unit is left untouched.
void CpStrCpyS(int codePage, void* destination, int destinationBytes, const void* source) {
    const int unit = CpUnitSize(codePage);
    if (unit < 0 || destinationBytes < unit) return;
    const int64_t units = destinationBytes / unit - 1;
    MX_BY_UNIT(codePage, CopyBounded<uint8_t>(destination, units, source),
               CopyBounded<uint16_t>(destination, units, source), CopyBounded<uint32_t>(destination, units, source),
               (void)0)
}

void CpStrNCpy(int codePage, void* destination, const void* source, int count) {
    if (count <= 0) return;
    MX_BY_UNIT(codePage, CopyN<uint8_t>(destination, source, count), CopyN<uint16_t>(destination, source, count),
               CopyN<uint32_t>(destination, source, count), (void)0)
}

// count is clamped to the units the buffer holds; when the source fills all of them, no terminator
// is written, as with CpStrNCpy.
void CpStrNCpyS(int codePage, void* destination, int destinationBytes, const void* source, int count) {
    const int unit = CpUnitSize(codePage);
    if (unit < 0 || destinationBytes < unit) return;
    if (count > destinationBytes / unit) count = destinationBytes / unit;
    CpStrNCpy(codePage, destination, source, count);
}

// Finds the end by unit length and copies there with no bound.
void CpStrCat(int codePage, void* destination, const void* source) {
    const int unit = CpUnitSize(codePage);
    if (unit < 0) return;
    CpStrCpy(codePage, static_cast<unsigned char*>(destination) + int64_t(CpStrLen(codePage, destination)) * unit,
             source);
}

void CpStrCatS(int codePage, void* destination, int destinationBytes, const void* source) {
    const int unit = CpUnitSize(codePage);
    if (unit < 0) return;
    const int64_t used = int64_t(CpStrLen(codePage, destination)) * unit;
    // Appends only when at least two units remain. With 2-byte units and 10 bytes, a length of 3
    // uses 6 bytes and leaves 4, so one unit plus a terminator is copied; a length of 4 uses 8
    // bytes and appends nothing.
    if (used >= int64_t(destinationBytes) - unit) return;
    CpStrCpyS(codePage, static_cast<unsigned char*>(destination) + used, int(destinationBytes - used), source);
}

int CpStrCmp(int codePage, const void* a, const void* b) {
    MX_BY_UNIT(codePage, return Compare<uint8_t>(a, b, INT64_MAX), return Compare<uint16_t>(a, b, INT64_MAX),
               return Compare<uint32_t>(a, b, INT64_MAX), return 0)
    return 0;
}

int CpStrCmpAscii(int codePage, const void* a, const char* bytes) {
    MX_BY_UNIT(codePage, return CompareAscii<uint8_t>(a, bytes), return CompareAscii<uint16_t>(a, bytes),
               return CompareAscii<uint32_t>(a, bytes), return 0)
    return 0;
}

int CpStrNCmp(int codePage, const void* a, const void* b, int count) {
    if (count <= 0) return 0;
    MX_BY_UNIT(codePage, return Compare<uint8_t>(a, b, count), return Compare<uint16_t>(a, b, count),
               return Compare<uint32_t>(a, b, count), return 0)
    return 0;
}

// Walks both strings character by character at the same byte offset, folding only a to z to upper
// case. A character taking fewer bytes sorts first whatever its code. An unreadable character on
// both sides at the same place ends the compare as equal, since both read as code 0 with no bytes.
int CpStrICmp(int codePage, const void* a, const void* b) {
    const int unit = CpUnitSize(codePage);
    if (unit < 0) return 0;
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (int64_t offset = 0;;) {
        int la = 0, lb = 0;
        uint32_t ca = Take(pa + offset, codePage, la), cb = Take(pb + offset, codePage, lb);
        if (ca >= 0x61 && ca <= 0x7A) ca -= 0x20;
        if (cb >= 0x61 && cb <= 0x7A) cb -= 0x20;
        if (la != lb) return la < lb ? -1 : 1;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
        offset += la;
    }
}

// Returns the start of the first readable character with the given code. An unreadable character
// is skipped one unit at a time, and a code of 0 never matches because the loop stops at the
// terminator.
const void* CpStrChr(int codePage, const void* text, uint32_t code) {
    const int unit = CpUnitSize(codePage);
    if (unit < 0) return nullptr;
    const auto* p = static_cast<const unsigned char*>(text);
    while (!IsTerminator(p, unit)) {
        int bytes = 0;
        const uint32_t c = Take(p, codePage, bytes);
        if (bytes > 0 && c == code) return p;
        p += bytes > 0 ? bytes : unit;
    }
    return nullptr;
}

const void* CpStrStr(int codePage, const void* text, const void* pattern) {
    MX_BY_UNIT(codePage, return Find<uint8_t>(text, pattern), return Find<uint16_t>(text, pattern),
               return Find<uint32_t>(text, pattern), return nullptr)
    return nullptr;
}

void* CpStrUpr(int codePage, void* text) {
    return Fold(codePage, text, 0x61, 0x7A, -0x20);
}

void* CpStrLwr(int codePage, void* text) {
    return Fold(codePage, text, 0x41, 0x5A, 0x20);
}

int32_t CpAtoi(int codePage, const void* text) {
    if (!text || CpUnitSize(codePage) < 0) return 0;
    Number number;
    ScanNumber(codePage, text, number);
    // The decimal value clamped to 32 bits; leading zeros of any length count for nothing.
    int64_t magnitude = 0;
    // The limit is one past INT32_MAX when the sign is negative, so "-2147483648" gives INT32_MIN
    // while "99999999999" stops at 2147483647.
    const int64_t limit = number.negative ? 0x80000000LL : 0x7FFFFFFFLL;
    const unsigned char* p = number.digits;
    for (int i = 0; i < number.count; ++i) {
        int bytes = 0;
        const uint32_t code = Take(p, codePage, bytes);
        p += bytes;
        // code - '0' is 0 to 9 here, since ScanNumber counted only digit characters.
        magnitude = magnitude * 10 + int64_t(code - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    return int32_t(number.negative ? -magnitude : magnitude);
}

int64_t CpAtoi64(int codePage, const void* text) {
    if (!text || CpUnitSize(codePage) < 0) return 0;
    Number number;
    ScanNumber(codePage, text, number);
    // A run of 256 or more digits returns -1 without being read; shorter runs accumulate in 64
    // unsigned bits, and a negative sign negates that value.
    if (number.count >= 256) return -1;
    uint64_t value = 0;
    const unsigned char* p = number.digits;
    for (int i = 0; i < number.count; ++i) {
        int bytes = 0;
        const uint32_t code = Take(p, codePage, bytes);
        p += bytes;
        value = value * 10 + (code - '0');
    }
    return int64_t(number.negative ? 0 - value : value);
}

// Radix is clamped to at most 36, and any value below 2 becomes 10. The magnitude is taken as
// unsigned, so INT32_MIN (0x80000000) survives negation. Digits are collected least significant
// first and written back reversed in lower case, so -255 in radix 16 writes "-ff" and a
// terminator. The destination has no bound.
void* CpItoa(int codePage, int32_t value, void* destination, int radix) {
    if (CpUnitSize(codePage) < 0) return destination;
    if (radix < 2) radix = 10;
    if (radix > 36) radix = 36;
    auto* d = static_cast<unsigned char*>(destination);
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    if (value < 0) d += CpPutCharCodeUnbounded('-', codePage, d);
    // Radix 2 needs at most 32 digits for a 32-bit magnitude.
    char digits[40];
    int n = 0;
    do {
        digits[n++] = char(magnitude % uint32_t(radix));
        magnitude /= uint32_t(radix);
    } while (magnitude != 0);
    while (n > 0) {
        const int digit = digits[--n];
        d += CpPutCharCodeUnbounded(uint32_t(digit < 10 ? 0x30 + digit : 0x61 + digit - 10), codePage, d);
    }
    CpPutCharCodeUnbounded(0, codePage, d);
    return destination;
}

// ---- default-page wrappers

int NarrowStrLen(const char* text) {
    // Each wrapper looks up the default page on every call rather than keeping one.
    return CpStrLen(DefaultNarrowCodePage(), text);
}
void NarrowStrCpy(char* destination, const char* source) {
    CpStrCpy(DefaultNarrowCodePage(), destination, source);
}
void NarrowStrCpyS(char* destination, int destinationBytes, const char* source) {
    CpStrCpyS(DefaultNarrowCodePage(), destination, destinationBytes, source);
}
void NarrowStrCatS(char* destination, int destinationBytes, const char* source) {
    CpStrCatS(DefaultNarrowCodePage(), destination, destinationBytes, source);
}
int NarrowStrCmp(const char* a, const char* b) {
    return CpStrCmp(DefaultNarrowCodePage(), a, b);
}

// The unit width used for these char16_t buffers comes from the default wide page, not from the
// size of char16_t.
void WideStrCpy(char16_t* destination, const char16_t* source) {
    CpStrCpy(DefaultWideCodePage(), destination, source);
}
void WideStrCpyS(char16_t* destination, int destinationBytes, const char16_t* source) {
    CpStrCpyS(DefaultWideCodePage(), destination, destinationBytes, source);
}
void WideStrNCpyS(char16_t* destination, int destinationBytes, const char16_t* source, int count) {
    CpStrNCpyS(DefaultWideCodePage(), destination, destinationBytes, source, count);
}
void WideStrCat(char16_t* destination, const char16_t* source) {
    CpStrCat(DefaultWideCodePage(), destination, source);
}
void WideStrCatS(char16_t* destination, int destinationBytes, const char16_t* source) {
    CpStrCatS(DefaultWideCodePage(), destination, destinationBytes, source);
}
int WideStrCmp(const char16_t* a, const char16_t* b) {
    return CpStrCmp(DefaultWideCodePage(), a, b);
}
int WideStrICmp(const char16_t* a, const char16_t* b) {
    return CpStrICmp(DefaultWideCodePage(), a, b);
}
const char16_t* WideStrChr(const char16_t* text, uint16_t code) {
    return static_cast<const char16_t*>(CpStrChr(DefaultWideCodePage(), text, code));
}
const char16_t* WideStrStr(const char16_t* text, const char16_t* pattern) {
    return static_cast<const char16_t*>(CpStrStr(DefaultWideCodePage(), text, pattern));
}
char16_t* WideStrUpr(char16_t* text) {
    return static_cast<char16_t*>(CpStrUpr(DefaultWideCodePage(), text));
}
// As with CpItoa the destination has no bound: in radix 2, INT32_MIN writes a sign, 32 digits and
// a terminator.
char16_t* WideItoa(int32_t value, char16_t* destination, int radix) {
    return static_cast<char16_t*>(CpItoa(DefaultWideCodePage(), value, destination, radix));
}

}  // namespace MxLib
