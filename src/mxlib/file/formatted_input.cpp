/*
 * Parses text against a scanf-style format after widening both to one code per character in the
 * given code page, storing results through the pointers in the argument list. Codes holds each
 * widened string, in a fixed area or a heap one, and ScanSet holds the set of one bracket
 * conversion. DigitValue and StoreInteger serve the integer conversions. CpVsscanf walks the
 * format once and moves a text cursor alongside it. A format or text that ends, a zero width, an
 * unclosed set or a number with no digits stops the walk, and the conversions counted so far are
 * returned. CpSscanf only packs its variadic arguments for it.
 */
#include "mxlib/file/formatted_input.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "mxlib/core/memory.h"
#include "mxlib/file/code_page.h"

namespace MxLib {

namespace {

constexpr int kWorkArea = 4096;
// Caps each digit run of a number: after 255 digits reading stops, and any further digits stay in
// the text for what follows.
constexpr int kMaxDigits = 255;
constexpr int kSetArea = 1024;

// The text or the format widened to codes, in a fixed area when it fits.
class Codes {
public:
    // The first CpStrToCodes call, with no buffer, gives the size needed, which is checked against
    // kWorkArea, the byte size of fixed_. Past that an allocation is used, and a failed allocation
    // leaves Get() null, which makes CpVsscanf return 0.
    Codes(const void* text, int codePage) {
        const int need = CpStrToCodes(text, codePage, nullptr);
        codes_ = fixed_;
        if (need > kWorkArea) {
            allocated_ = MX_ALLOC(uint32_t(need));
            codes_ = static_cast<uint32_t*>(allocated_);
        }
        if (codes_) CpStrToCodes(text, codePage, codes_);
    }
    ~Codes() {
        if (allocated_) MX_FREE(allocated_);
    }
    Codes(const Codes&) = delete;
    Codes& operator=(const Codes&) = delete;
    const uint32_t* Get() const { return codes_; }

private:
    // Holds kWorkArea / 4 four-byte codes, which is the same kWorkArea bytes that the size is
    // checked against.
    uint32_t fixed_[kWorkArea / 4];
    uint32_t* codes_ = nullptr;
    void* allocated_ = nullptr;
};

inline bool IsSpace(uint32_t c) {
    // Only tab, line feed, carriage return and space count; a vertical tab or a form feed is
    // ordinary text.
    return c == 9 || c == 10 || c == 13 || c == 32;
}

int DigitValue(uint32_t c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = int(c - '0');
    else if (c >= 'a' && c <= 'f')
        v = int(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        v = int(c - 'A' + 10);
    // A letter beyond the base gives -1 like any non-digit: with base 8, '8' ends the number, and
    // with base 10, 'a' does.
    return v >= 0 && v < base ? v : -1;
}

enum ScanSize { kScanDefault, kScanShort, kScanLong, kScanI64 };

// Writes the low 2, 4 or 8 bytes of value, least significant byte first, through memcpy so the
// destination needs no alignment.
void StoreInteger(void* destination, ScanSize size, uint64_t value) {
    unsigned char bytes[8];
    const int n = size == kScanShort ? 2 : size == kScanI64 ? 8 : 4;
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    std::memcpy(destination, bytes, size_t(n));
}

// The scan set of one '[' conversion: 8-bit ranges in a bitmap, wider codes in a list.
struct ScanSet {
    // One bit per code below 256, bit c & 7 of byte c >> 3: 'A' (65) is bit 1 of byte 8.
    uint8_t bits[32] = {};
    uint32_t wide[kSetArea];
    int wideCount = 0;
    bool inverted = false;

    void Add(uint32_t c) {
        if (c < 256) {
            bits[c >> 3] = uint8_t(bits[c >> 3] | 1u << (c & 7));
        } else if (wideCount < kSetArea) {
            wide[wideCount++] = c;
        }
    }
    bool Has(uint32_t c) const {
        bool in = false;
        if (c < 256) {
            in = (bits[c >> 3] >> (c & 7)) & 1;
        } else {
            for (int i = 0; i < wideCount && !in; ++i) in = wide[i] == c;
        }
        // An inverted set flips the answer: with '^', a listed code is rejected and every other
        // code is taken.
        return in != inverted;
    }
};

}  // namespace

int CpVsscanf(int codePage, int wideCall, int narrowCodePage, int wideCodePage, const void* text, const void* format,
              va_list args) {
    if (CpUnitSize(codePage) < 0) return 0;
    Codes textCodes(text, codePage), formatCodes(format, codePage);
    if (!textCodes.Get() || !formatCodes.Get()) return 0;
    const uint32_t* t = textCodes.Get();
    const uint32_t* f = formatCodes.Get();
    // Lowercase 'c' and 's' store in the caller's own page (the wide one for a wide call);
    // uppercase 'C' and 'S' store in the other page.
    const int ownPage = wideCall ? wideCodePage : narrowCodePage;
    const int otherPage = wideCall ? narrowCodePage : wideCodePage;
    va_list ap;
    // Arguments are read from a copy, so the caller's va_list is not advanced.
    va_copy(ap, args);
    int count = 0;
    for (;;) {
        if (*f == 0) break;
        // Whitespace in the format takes any run of whitespace in the text, including none; text
        // that ends there ends the scan.
        if (IsSpace(*f)) {
            while (IsSpace(*f)) ++f;
            while (IsSpace(*t)) ++t;
            if (*t == 0) break;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            // A literal run: every compared character is passed, matching or not.
            if (*f == '%') ++f;
            // Text and format advance together, one character each, until the format reaches
            // whitespace, '%' or its end, or the text ends. Any format left in that run is then
            // skipped. A "%%" passes one text character.
            do {
                if (*t == 0) break;
                ++t;
                ++f;
            } while (*f != 0 && !IsSpace(*f) && *f != '%');
            while (*f != 0 && !IsSpace(*f) && *f != '%') ++f;
            continue;
        }
        ++f;
        bool suppress = false;
        if (*f == '*') suppress = true, ++f;
        int64_t width = -1;
        // The width stops growing once it reaches 0x7FFFFFFF, so a long run of digits cannot
        // overflow it. An explicit width of 0 ends the scan.
        if (*f >= '0' && *f <= '9') {
            width = 0;
            while (*f >= '0' && *f <= '9') {
                if (width < 0x7FFFFFFF) width = width * 10 + (*f - '0');
                ++f;
            }
            if (width == 0) break;
        }
        ScanSize size = kScanDefault;
        bool sizeSeen = false;
        // 'l' and 'L' select double for floats but still 4 bytes for integers; 'h' selects 2-byte
        // integers and "I64" 8-byte ones.
        if (*f == 'h' || *f == 'H')
            size = kScanShort, sizeSeen = true, ++f;
        else if (*f == 'l' || *f == 'L')
            size = kScanLong, sizeSeen = true, ++f;
        else if (*f == 'I' && f[1] == '6' && f[2] == '4')
            size = kScanI64, sizeSeen = true, f += 3;
        const uint32_t letter = *f;
        if (letter == 0) break;
        ++f;
        // With no width, limit is INT64_MAX, so each reader below runs until its own kind of
        // character ends.
        const int64_t limit = width < 0 ? INT64_MAX : width;

        if (letter == 'c' || letter == 'C' || letter == 's' || letter == 'S') {
            const bool isString = letter == 's' || letter == 'S';
            if (isString) {
                while (IsSpace(*t)) ++t;
                if (*t == 0) break;
            }
            const int page = (letter == 'c' || letter == 's') ? ownPage : otherPage;
            const int unit = CpUnitSize(page);
            unsigned char* d = suppress ? nullptr : static_cast<unsigned char*>(va_arg(ap, void*));
            // For 'c' with no width, units is -1 and exactly one character is taken, whatever its
            // size. A width counts units of the target page. With 2-byte units and %3c, three
            // one-unit characters fill it. A character needing 2 units, met after 2 units are
            // filled, gives 2 + 2 > 3 and stops the copy.
            const int64_t units = width < 0 ? (isString ? INT64_MAX : -1) : width;
            int64_t filled = 0;
            bool one = false;
            while (*t != 0 && !(isString && IsSpace(*t))) {
                if (units < 0 && one) break;
                uint32_t c = *t;
                if (page != codePage) c = ConvertCharCode(c, codePage, page);
                // With no buffer, CpPutCharCodeUnbounded gives the bytes the character needs. A
                // code that converts to 0 takes no room and writes nothing, yet it is still
                // consumed from the text.
                const int n = c ? CpPutCharCodeUnbounded(c, page, nullptr) : 0;
                if (unit > 0 && units >= 0 && filled + n / unit > units) break;
                if (d && n > 0) d += CpPutCharCodeUnbounded(c, page, d);
                if (unit > 0) filled += n / unit;
                ++t;
                one = true;
                if (units >= 0 && filled >= units) break;
            }
            // Only strings get a terminator; a 'c' conversion writes just its units. Either one
            // counts once done, even when no character was taken.
            if (isString && d) CpPutCharCodeUnbounded(0, page, d);
            if (!suppress) ++count;
            continue;
        }

        if (letter == '[') {
            if (sizeSeen) break;
            while (IsSpace(*t)) ++t;
            if (*t == 0) break;
            ScanSet set;
            // A ']' met first, even right after '[' or '^', closes the set. So "%[]a]" makes an
            // empty set and leaves "a]" as format text.
            if (*f == '^') set.inverted = true, ++f;
            uint32_t previous = 0;
            bool havePrevious = false, closed = false;
            for (int i = 0; *f != 0; ++i) {
                if (*f == ']') {
                    closed = true;
                    ++f;
                    break;
                }
                if (*f == '-' && havePrevious && f[1] != ']' && f[1] != 0) {
                    // Range ends keep only their low 8 bits and are put in order, so "z-a" adds
                    // 'a' through 'z'. The end after the '-' becomes the previous character, so
                    // "a-c-e" adds 'a' through 'e'.
                    uint32_t a = previous & 0xFF, b = f[1] & 0xFF;
                    if (a > b) std::swap(a, b);
                    for (uint32_t c = a; c <= b; ++c) set.Add(c);
                    previous = f[1];
                    f += 2;
                    continue;
                }
                set.Add(*f);
                previous = *f;
                havePrevious = true;
                ++f;
            }
            if (!closed) break;
            unsigned char* d = suppress ? nullptr : static_cast<unsigned char*>(va_arg(ap, void*));
            // Matched codes are written in the text's own page without conversion, at most width
            // of them, and then terminated. Zero matches still count.
            for (int64_t taken = 0; *t != 0 && taken < limit && set.Has(*t); ++taken, ++t)
                if (d) d += CpPutCharCodeUnbounded(*t, codePage, d);
            if (d) CpPutCharCodeUnbounded(0, codePage, d);
            if (!suppress) ++count;
            continue;
        }

        const bool isInteger = letter == 'd' || letter == 'D' || letter == 'u' || letter == 'U' || letter == 'x' ||
                               letter == 'X' || letter == 'o' || letter == 'O' || letter == 'i' || letter == 'I';
        const bool isFloat =
            letter == 'e' || letter == 'E' || letter == 'f' || letter == 'F' || letter == 'g' || letter == 'G';
        if (!isInteger && !isFloat) {
            // An unknown letter counts, stores nothing, and is matched as format text: at the
            // end of the text it is passed like any literal, so a following 'c' still counts.
            if (!suppress) ++count;
            // One text character, if there is one, is consumed in place of the unknown conversion.
            if (*t != 0) ++t;
            continue;
        }
        while (IsSpace(*t)) ++t;
        if (*t == 0) break;
        int64_t used = 0;
        bool negative = false;
        // Only '-' is read as a sign, and it uses up one unit of the width.
        if (*t == '-' && used < limit) negative = true, ++t, ++used;

        if (isInteger) {
            int base = (letter == 'x' || letter == 'X') ? 16 : (letter == 'o' || letter == 'O') ? 8 : 10;
            // For 'i', a leading '0' followed by a lowercase 'x' selects base 16 and skips both,
            // given room in the width for the two. Any other leading '0' selects base 8 and is
            // consumed.
            if (letter == 'i' || letter == 'I') {
                if (*t == '0' && used < limit) {
                    if (t[1] == 'x' && used + 1 < limit) {
                        t += 2, used += 2, base = 16;
                    } else {
                        ++t, ++used, base = 8;
                    }
                }
            }
            uint64_t value = 0;
            int digits = 0;
            // Value wraps modulo 2^64, and a negative is negated in the same unsigned arithmetic,
            // so "-1" stores all ones in the chosen size.
            while (digits < kMaxDigits && used < limit) {
                const int v = DigitValue(*t, base);
                if (v < 0) break;
                value = value * uint64_t(base) + uint64_t(v);
                ++t, ++used, ++digits;
            }
            if (digits == 0) break;
            if (negative) value = 0 - value;
            if (!suppress) {
                StoreInteger(va_arg(ap, void*), size == kScanLong ? kScanDefault : size, value);
                ++count;
            }
            continue;
        }

        // The integer and fraction parts are built separately: "12.5" gives integer 12 and
        // fraction 0.5, through a place of 0.1. At least one digit in either part is needed.
        double integer = 0, fraction = 0, place = 1;
        int integerDigits = 0, fractionDigits = 0;
        while (integerDigits < kMaxDigits && used < limit && *t >= '0' && *t <= '9') {
            integer = integer * 10 + double(*t - '0');
            ++t, ++used, ++integerDigits;
        }
        if (*t == '.' && used < limit) {
            ++t, ++used;
            while (fractionDigits < kMaxDigits && used < limit && *t >= '0' && *t <= '9') {
                place *= 0.1;
                fraction += double(*t - '0') * place;
                ++t, ++used, ++fractionDigits;
            }
        }
        if (integerDigits == 0 && fractionDigits == 0) break;
        int64_t exponent = 0;
        if ((*t == 'e' || *t == 'E') && used < limit) {
            ++t, ++used;
            bool negativeExponent = false;
            if ((*t == '-' || *t == '+') && used < limit) negativeExponent = *t == '-', ++t, ++used;
            for (int n = 0; n < kMaxDigits && used < limit && *t >= '0' && *t <= '9'; ++n) {
                // The exponent accumulates in unsigned arithmetic, so a huge run of digits wraps
                // instead of overflowing a signed value.
                exponent = int64_t(uint64_t(exponent) * 10 + (*t - '0'));
                ++t, ++used;
            }
            if (negativeExponent) exponent = -exponent;
        }
        double value = integer + fraction;
        if (negative) value = -value;
        // Past these the value is already infinite or zero.
        for (int64_t e = exponent; e > 0 && value != 0 && value - value == 0; --e) value *= 10;
        for (int64_t e = exponent; e < 0 && value != 0; ++e) value /= 10;
        if (!suppress) {
            void* d = va_arg(ap, void*);
            // 'l' and 'L' store the double as it is; every other size stores it narrowed to float.
            if (size == kScanLong) {
                std::memcpy(d, &value, sizeof value);
            } else {
                const float narrow = static_cast<float>(value);
                std::memcpy(d, &narrow, sizeof narrow);
            }
            ++count;
        }
    }
    va_end(ap);
    return count;
}

int CpSscanf(int codePage, int wideCall, int narrowCodePage, int wideCodePage, const void* text, const void* format,
             ...) {
    va_list args;
    va_start(args, format);
    const int n = CpVsscanf(codePage, wideCall, narrowCodePage, wideCodePage, text, format, args);
    va_end(args);
    return n;
}

}  // namespace MxLib
