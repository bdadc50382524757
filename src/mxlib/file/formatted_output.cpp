/*
 * Formats a printf-style format into a buffer of any code page. The format is first widened to one
 * code per character, and the output is written unit by unit. Output tracks the write position and
 * ends the output once the next character, together with the terminator's bytes, no longer fits.
 * Each conversion is parsed into a Conversion and handed to a formatter for integers, floats,
 * characters or strings. Floats are built as ASCII in a Text area, rounded in their decimal or hex
 * digits, and padded only once whole. The other public functions fill in code pages or a capacity
 * and call CpVsnprintf.
 */
#include "mxlib/file/formatted_output.h"

#include <cmath>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/code_page_string.h"

namespace MxLib {

namespace {

// Sizes in bytes: kFormatArea for the widened format, kStringArea for a string converted between
// pages.
constexpr int kFormatArea = 4096;
constexpr int kStringArea = 512;
// Integer digits of the largest double (309) and the text around them, besides the precision.
constexpr int kFloatSlack = 400;
// A precision up to 1024 fits here together with the digits of any double; larger precisions get
// an allocation.
constexpr int kFloatArea = 1024 + kFloatSlack;

// The output side: units go in only while they fit together with the terminator.
class Output {
public:
    // room and terminator are in bytes. terminator is the size of the page's zero code, and those
    // bytes are kept free so that Terminate always fits.
    Output(int codePage, unsigned char* buffer, int64_t room, int terminator)
        : page_(codePage), buffer_(buffer), room_(room), terminator_(terminator) {}

    bool Ended() const { return ended_; }
    int64_t Written() const { return written_; }

    void Put(uint32_t code) {
        if (ended_) return;
        // CpPutCharCode may use at most 64 bytes, or fewer when less is left. When the code does
        // not fit it returns 0, which ends the output, and every later call then does nothing.
        const int64_t left = room_ - written_ - terminator_;
        const int n = CpPutCharCode(code, page_, buffer_ + written_, int(left > 64 ? 64 : left));
        if (n == 0) {
            ended_ = true;
            return;
        }
        written_ += n;
    }
    void Repeat(uint32_t code, int64_t count) {
        for (int64_t i = 0; i < count && !ended_; ++i) Put(code);
    }
    void Ascii(const char* text, int64_t length) {
        for (int64_t i = 0; i < length && !ended_; ++i) Put(static_cast<unsigned char>(text[i]));
    }
    // Units of this page as they are, cut at a unit boundary.
    void Units(const unsigned char* units, int64_t count, int unit) {
        for (int64_t i = 0; i < count && !ended_; ++i) {
            // Units are copied whole: a unit that would reach into the terminator's bytes ends the
            // output instead of being split.
            if (written_ + unit > room_ - terminator_) {
                ended_ = true;
                return;
            }
            std::memcpy(buffer_ + written_, units + i * unit, size_t(unit));
            written_ += unit;
        }
    }
    // After each character or conversion: nothing more fits.
    void Check() {
        // Ends once only the terminator's room is left, so the main loop stops before parsing more
        // of the format.
        if (room_ - written_ <= terminator_) ended_ = true;
    }
    // Writes the zero code at the current position; Put and Units never write into these last
    // bytes.
    void Terminate() { CpPutCharCode(0, page_, buffer_ + written_, terminator_); }

private:
    int page_;
    unsigned char* buffer_;
    int64_t room_;
    int terminator_;
    int64_t written_ = 0;
    bool ended_ = false;
};

enum LengthModifier { kNone, kShort, kLong, kLongLong, kWide, kI32, kI64 };

struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    // A width or precision of -1 means none was given.
    int width = -1;
    int precision = -1;
    LengthModifier length = kNone;
};

// ---- integers

void FormatInteger(Output& out, const Conversion& conv, uint64_t magnitude, bool negative, bool isSigned, int base,
                   bool upper, const char* prefix) {
    // Precision defaults to 1, the minimum count of digits. The '0' flag is ignored when '-' or a
    // precision is given.
    const int p = conv.precision >= 0 ? conv.precision : 1;
    const int w = conv.width >= 0 ? conv.width : 0;
    const bool zero = conv.zero && !conv.left && conv.precision < 0;
    char sign = 0;
    if (isSigned) sign = negative ? '-' : conv.plus ? '+' : conv.space ? ' ' : 0;
    char digits[72];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // A zero with precision 0 gets the digit '0' here. With a larger precision it gets no digit,
    // and the zeros below supply it, so %.3d of 0 prints "000".
    if (magnitude == 0) {
        if (p == 0) digits[n++] = '0';
    } else {
        // Digits are collected least significant first and written in reverse by body. The 72
        // places hold the 22 octal digits of any 64-bit value.
        while (magnitude != 0) {
            digits[n++] = set[magnitude % uint64_t(base)];
            magnitude /= uint64_t(base);
        }
    }
    const int64_t zeros = p > n ? int64_t(p) - n : 0;
    // The prefix is used only with '#', and then also for a zero value.
    const int prefixLength = conv.alt ? int(std::strlen(prefix)) : 0;
    // pad is what the width leaves after the zeros, the sign, the prefix and the digits. It can be
    // negative, and then Repeat writes nothing. For %#08x of 255: digits "ff", prefix "0x", pad 8
    // - 2 - 2 = 4, printed as "0x0000ff".
    const int64_t pad = int64_t(w) - zeros - (sign ? 1 : 0) - prefixLength - n;
    auto body = [&] {
        out.Repeat('0', zeros);
        for (int i = n - 1; i >= 0 && !out.Ended(); --i) out.Put(uint32_t(digits[i]));
    };
    if (conv.left) {
        if (sign) out.Put(uint32_t(sign));
        out.Ascii(prefix, prefixLength);
        body();
        out.Repeat(' ', pad);
    } else if (zero) {
        if (sign) out.Put(uint32_t(sign));
        out.Ascii(prefix, prefixLength);
        out.Repeat('0', pad);
        body();
    } else {
        out.Repeat(' ', pad);
        if (sign) out.Put(uint32_t(sign));
        out.Ascii(prefix, prefixLength);
        body();
    }
}

// ---- floating point: the text of the magnitude, built whole before it is copied

class Text {
public:
    explicit Text(char* area) : area_(area) {}
    // Add checks no bounds: the caller sizes the area from kFloatArea or from the precision.
    void Add(char c) { area_[length_++] = c; }
    void Add(const char* s) {
        while (*s) Add(*s++);
    }
    // Puts `c` before the character at `at`, moving the rest on by one.
    void Insert(int at, char c) {
        std::memmove(area_ + at + 1, area_ + at, size_t(length_ - at));
        area_[at] = c;
        ++length_;
    }
    int Length() const { return length_; }
    const char* Data() const { return area_; }
    char* Mutable() { return area_; }

private:
    char* area_;
    int length_ = 0;
};

void Exponent3(Text& text, int x) {
    // The exponent always has a sign and at least three digits: 5 gives "+005", -12 gives "-012".
    text.Add(x < 0 ? '-' : '+');
    const int a = x < 0 ? -x : x;
    char digits[12];
    int n = 0;
    int v = a;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < 3) digits[n++] = '0';
    while (n > 0) text.Add(digits[--n]);
}

// Whether the digits kept are rounded up: the remainder past them is above a half (a half
// rounds down).
bool RoundsUp(double remainder) {
    // remainder is the fraction past the last digit kept, in [0, 1). Times 10 it is the next digit
    // plus what follows, so 0.6 gives 6 and rounds up, while exactly 0.5 gives 5 and does not.
    return std::fmod(remainder * 10, 10.0) > 5.0;
}

// Adds one unit to the last of the decimal digits in [begin, end), passing over a point;
// true when the carry runs out past the first. Rounding up carries in the digits themselves:
// a unit added to the value in binary can fall just short of the next digit (402.935 would
// print 402.93) or run past it (705.4 would print 705.5).
bool CarryDigits(char* begin, char* end) {
    // Nines become zeros as the carry moves left: "9.99" becomes "0.00" and true is returned, and
    // the caller then puts a '1' in front.
    for (char* c = end; c != begin;) {
        --c;
        if (*c == '.') continue;
        if (*c != '9') {
            ++*c;
            return false;
        }
        *c = '0';
    }
    return true;
}

void FixedText(Text& text, double v, int p, bool alt) {
    // start marks where this number's text begins, so a carry never runs into text added before
    // it.
    const int start = text.Length();
    double f = std::fmod(v, 1.0);
    double i = v - f;
    char integer[400];
    int n = 0;
    // Integer digits come from repeated fmod by 10, least significant first, up to 399 of them. A
    // value below 1 prints a single 0.
    if (v < 1) {
        integer[n++] = '0';
    } else {
        do {
            const double d = std::trunc(std::fmod(i, 10.0));
            integer[n++] = char('0' + int(d));
            i = (i - d) / 10;
        } while (i >= 1 && n < 399);
    }
    while (n > 0) text.Add(integer[--n]);
    if (p > 0 || alt) text.Add('.');
    // Each fraction digit is the fraction times 10, truncated; f keeps the rest for the rounding
    // test.
    for (int k = 0; k < p; ++k) {
        f = f * 10;
        const double d = std::trunc(std::fmod(f, 10.0));
        f = f - d;
        text.Add(char('0' + int(d)));
    }
    // 9.996 with precision 2 gives "9.99" with 0.6 left. That carries to "0.00" and returns true,
    // so a '1' goes in front: "10.00".
    if (RoundsUp(f) && CarryDigits(text.Mutable() + start, text.Mutable() + text.Length())) text.Insert(start, '1');
}

// The first digit and `p` more of the exponent forms, rounded, in `digits`; x is the
// exponent. v is normalised to m in [1, 10) with v = m * 10^x.
void ExponentDigits(double v, int p, char* digits, int& x) {
    double m = v;
    x = 0;
    if (v != 0) {
        while (m < 1) m = m * 10, --x;
        while (m >= 10) m = m / 10, ++x;
    }
    digits[0] = char('0' + int(std::trunc(m)));
    double f = std::fmod(m, 1.0);
    for (int k = 1; k <= p; ++k) {
        f = f * 10;
        const double d = std::trunc(std::fmod(f, 10.0));
        f = f - d;
        digits[k] = char('0' + int(d));
    }
    // 9.99 carried is 10.0: one digit 1, the exponent one up.
    if (RoundsUp(f) && CarryDigits(digits, digits + p + 1)) {
        digits[0] = '1';
        ++x;
    }
}

void ExponentText(Text& text, double v, int p, bool alt, bool upper, char* digits) {
    int x = 0;
    ExponentDigits(v, p, digits, x);
    text.Add(digits[0]);
    if (p > 0 || alt) text.Add('.');
    // 1234.5 with %.2e gives digits 1, 2, 3 with 0.45 left, which is not above a half, so the text
    // is "1.23e+003".
    for (int k = 1; k <= p; ++k) text.Add(digits[k]);
    text.Add(upper ? 'E' : 'e');
    Exponent3(text, x);
}

// The general form lays out the rounded digits of the exponent form; the fixed layout takes
// them as they are, so nothing is rounded twice (12345.678 would print 12345.8).
void GeneralText(Text& text, double v, int precision, bool alt, bool upper, char* digits) {
    // P is the count of significant digits: 6 with no precision, 1 for a precision of 0.
    const int P = precision < 0 ? 6 : precision == 0 ? 1 : precision;
    int x = 0;
    ExponentDigits(v, P - 1, digits, x);
    // L: the place after the first digit of the last one that is not zero, -1 when none.
    int L = -1;
    for (int k = 0; k < P - 1; ++k)
        if (digits[k + 1] != '0') L = k;
    // The fixed layout is used while the exponent is from 0 to P - 1. Without '#', p stops at the
    // last nonzero digit. For 12345.678 with P 6: digits 1, 2, 3, 4, 5, 7 after rounding, x 4 and
    // L 4, so p is 1 and the text is "12345.7".
    if (x >= 0 && x < P) {
        const int p = alt ? P - 1 - x : (L - x + 1 > 0 ? L - x + 1 : 0);
        for (int k = 0; k <= x; ++k) text.Add(digits[k]);
        if (p > 0 || alt) text.Add('.');
        for (int k = 0; k < p; ++k) text.Add(digits[x + 1 + k]);
    } else if (x >= -4 && x < 0) {
        // Exponents from -4 to -1 print "0.", then zeros, then the digits. For 0.00123 with P 6: x
        // is -3, and p starts at 8 and is cut to L - x + 1 = 1 + 3 + 1 = 5. The first two places
        // are zeros, giving "0.00123".
        int p = P - x - 1;
        if (!alt && L - x + 1 < p) p = L - x + 1;
        text.Add('0');
        text.Add('.');
        // The zeros after the point, then the digits from the first on.
        for (int k = 0; k < p; ++k) text.Add(k + x + 1 < 0 ? '0' : digits[k + x + 1]);
    } else {
        text.Add(digits[0]);
        // Otherwise the exponent layout is used, with digits up to the last nonzero one, or all P
        // of them with '#'.
        const int count = alt ? P - 1 : L + 1;
        if (count > 0 || alt) text.Add('.');
        for (int k = 1; k <= count; ++k) text.Add(digits[k]);
        text.Add(upper ? 'E' : 'e');
        Exponent3(text, x);
    }
}

void HexText(Text& text, double v, int p, bool alt, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    double m = v;
    int x = 0;
    // m is normalised to [1, 2) with v = m * 2^x, so the leading hex digit is 1, or 0 for a zero.
    // 1.0 with the default precision prints "0x1.000000p+0".
    if (v != 0) {
        while (m < 1) m = m * 2, --x;
        while (m >= 2) m = m * 0.5, ++x;
    }
    int first = int(std::trunc(m));
    text.Add("0x");
    const int firstAt = text.Length();
    text.Add('0');
    if (p > 0 || alt) text.Add('.');
    // The digits go in as values and become characters once rounded.
    const int digitsAt = text.Length();
    double f = std::fmod(m, 1.0);
    for (int k = 0; k < p; ++k) {
        f = f * 16;
        const double d = std::trunc(std::fmod(f, 16.0));
        f = f - d;
        text.Add(char(int(d)));
    }
    char* digits = text.Mutable();
    // Rounding up carries in the digits: the value plus a unit of the last digit can pass the
    // largest double, and the digits of an infinity never come out.
    if (std::fmod(f * 16, 16.0) > 8.0) {
        bool carry = true;
        for (int k = text.Length() - 1; k >= digitsAt && carry; --k) {
            carry = digits[k] == 15;
            digits[k] = carry ? 0 : char(digits[k] + 1);
        }
        // 1.ff carried is 2.00: one digit 1, the exponent one up.
        if (carry && ++first == 2) first = 1, ++x;
    }
    digits[firstAt] = char('0' + first);
    for (int k = digitsAt; k < text.Length(); ++k) digits[k] = set[int(digits[k])];
    text.Add(upper ? 'P' : 'p');
    // The binary exponent is written in decimal, with a sign and no minimum width.
    text.Add(x < 0 ? '-' : '+');
    char e[12];
    int n = 0, a = x < 0 ? -x : x;
    do {
        e[n++] = char('0' + a % 10);
        a /= 10;
    } while (a != 0);
    while (n > 0) text.Add(e[--n]);
}

// "1.#INF" and its kin, cut to the precision.
void SpecialBase(Text& text, bool nan, int p, bool alt, bool fill) {
    // A precision of 0 keeps only the '1', with a point only for '#'.
    if (p == 0) {
        text.Add('1');
        if (alt) text.Add('.');
        return;
    }
    static const char* const kNan[] = {"1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    static const char* const kInf[] = {"1.$", "1.#J", "1.#IO", "1.#INF"};
    const int N = nan ? 5 : 4;
    // The precision chooses the entry, up to the last and longest one. With fill, zeros make up
    // the rest, so an infinity at precision 6 gives "1.#INF00".
    const int kept = p < N ? p : N;
    text.Add(nan ? kNan[kept - 1] : kInf[kept - 1]);
    if (fill)
        for (int k = 0; k < p - kept; ++k) text.Add('0');
}

void SpecialText(Text& text, uint32_t letter, bool nan, int precision, bool alt) {
    // The fixed, exponent and hex forms use precision 6 when none is given and fill with zeros.
    // The general form takes one less than the precision, or 5 with none, and does no zero fill.
    const int p = precision < 0 ? 6 : precision;
    switch (letter) {
        case 'f': SpecialBase(text, nan, p, alt, true); break;
        case 'e':
        case 'E':
            SpecialBase(text, nan, p, alt, true);
            text.Add(letter == 'e' ? "e+000" : "E+000");
            break;
        case 'a':
        case 'A':
            text.Add("0x");
            SpecialBase(text, nan, p, alt, true);
            text.Add(letter == 'a' ? "p+0" : "P+0");
            break;
        default: SpecialBase(text, nan, precision == 0 ? 0 : precision < 0 ? 5 : precision - 1, alt, false); break;
    }
}

void FormatFloat(Output& out, const Conversion& conv, uint32_t letter, double value) {
    const bool nan = std::isnan(value);
    const bool inf = std::isinf(value);
    bool negative = false;
    double v = value;
    // An infinity's sign comes from its value. A NaN is never given '-'. Only finite negatives are
    // made positive for the digit builders.
    if (inf) {
        negative = v < 0;
    } else if (!nan && v < 0) {
        negative = true;
        v = -v;
    }
    const char sign = negative ? '-' : conv.plus ? '+' : conv.space ? ' ' : 0;
    const int p = conv.precision;
    char fixedArea[kFloatArea];
    char digitArea[kFloatArea];
    char* area = fixedArea;
    char* digits = digitArea;
    void* allocated = nullptr;
    int precision = p;
    // Precisions of 1024 and up take one allocation split in two: the text area first, then the
    // exponent digits. When it cannot be had, the precision is cut to 1024, which the fixed areas
    // hold.
    if (precision >= 1024) {
        const int64_t need = 2 * (int64_t(precision) + kFloatSlack);
        allocated = need <= 0x7FFFFFFF ? MX_ALLOC(uint32_t(need)) : nullptr;
        if (allocated) {
            area = static_cast<char*>(allocated);
            digits = area + precision + kFloatSlack;
        } else {
            precision = 1024;
        }
    }
    Text text(area);
    if (nan || inf) {
        SpecialText(text, letter, nan, precision, conv.alt);
    } else {
        switch (letter) {
            case 'f': FixedText(text, v, precision < 0 ? 6 : precision, conv.alt); break;
            case 'e':
            case 'E': ExponentText(text, v, precision < 0 ? 6 : precision, conv.alt, letter == 'E', digits); break;
            case 'g':
            case 'G': GeneralText(text, v, precision, conv.alt, letter == 'G', digits); break;
            default: HexText(text, v, precision < 0 ? 6 : precision, conv.alt, letter == 'A'); break;
        }
    }
    // Unlike for integers, the '0' flag pads floats even with a precision given, and pads
    // infinities and NaNs too; '-' still takes priority over it.
    const int64_t pad = int64_t(conv.width) - (sign ? 1 : 0) - text.Length();
    if (conv.left) {
        if (sign) out.Put(uint32_t(sign));
        out.Ascii(text.Data(), text.Length());
        out.Repeat(' ', pad);
    } else if (conv.zero) {
        if (sign) out.Put(uint32_t(sign));
        out.Repeat('0', pad);
        out.Ascii(text.Data(), text.Length());
    } else {
        out.Repeat(' ', pad);
        if (sign) out.Put(uint32_t(sign));
        out.Ascii(text.Data(), text.Length());
    }
    if (allocated) MX_FREE(allocated);
}

// ---- characters and strings

void FormatChar(Output& out, const Conversion& conv, uint32_t code) {
    // The width counts the character as one place, so %3c writes two fill characters. A code of 0
    // writes only the fill.
    const int64_t fill = conv.width >= 2 ? conv.width - 1 : 0;
    if (conv.left) {
        if (code) out.Put(code);
        out.Repeat(' ', fill);
    } else {
        out.Repeat(conv.zero ? '0' : ' ', fill);
        if (code) out.Put(code);
    }
}

void FormatString(Output& out, const Conversion& conv, const void* string, int stringPage, int outputPage) {
    // A null string prints nothing, not even padding.
    if (!string) return;
    const int unit = CpUnitSize(outputPage);
    const int stringUnit = CpUnitSize(stringPage);
    if (unit <= 0 || stringUnit <= 0) return;
    unsigned char fixedArea[kStringArea];
    void* allocated = nullptr;
    const unsigned char* units = static_cast<const unsigned char*>(string);
    if (stringPage != outputPage) {
        // A string in another page is converted into an area of (CpStrLen + 1) * unit * 8 bytes,
        // which is on the heap when that is more than kStringArea.
        const int64_t need = (int64_t(CpStrLen(stringPage, string)) + 1) * unit * 8;
        if (need > 0x7FFFFFFF) return;
        unsigned char* area = fixedArea;
        if (need > kStringArea) {
            allocated = MX_ALLOC(uint32_t(need));
            if (!allocated) return;
            area = static_cast<unsigned char*>(allocated);
        }
        ConvertString(string, -1, stringPage, area, int(need), outputPage);
        units = area;
    }
    // Precision and width count output units, not characters.
    int64_t n = CpStrLen(outputPage, units);
    if (conv.precision >= 0 && n > conv.precision) n = conv.precision;
    const int64_t pad = int64_t(conv.width) - n;
    if (conv.left) {
        out.Units(units, n, unit);
        out.Repeat(' ', pad);
    } else {
        out.Repeat(conv.zero ? '0' : ' ', pad);
        out.Units(units, n, unit);
    }
    if (allocated) MX_FREE(allocated);
}

bool IsConversion(uint32_t c) {
    switch (c) {
        case 'c':
        case 'C':
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
        case 'p':
        case 's':
        case 'S': return true;
        default: return false;
    }
}

}  // namespace

int CpVsnprintf(int outputCodePage, int wideCall, int narrowCodePage, int wideCodePage, void* buffer, int capacity,
                const void* format, va_list args) {
    const int unit = CpUnitSize(outputCodePage);
    if (unit <= 0 || capacity <= 0 || !buffer) return 0;
    const int64_t room = int64_t(capacity) * unit;
    // With no buffer, CpPutCharCode gives the bytes of the zero code. When even that does not fit
    // in room, nothing is written and 0 is returned.
    const int T = CpPutCharCode(0, outputCodePage, nullptr, int(room > 64 ? 64 : room));
    if (T == 0) return 0;

    uint32_t fixedCodes[kFormatArea / 4];
    uint32_t* codes = fixedCodes;
    void* allocated = nullptr;
    // The format is read in the output page. A failed allocation for a long format returns -1,
    // while the other early exits return 0.
    const int need = CpStrToCodes(format, outputCodePage, nullptr);
    if (need > kFormatArea) {
        allocated = MX_ALLOC(uint32_t(need));
        if (!allocated) return -1;
        codes = static_cast<uint32_t*>(allocated);
    }
    CpStrToCodes(format, outputCodePage, codes);

    va_list ap;
    va_copy(ap, args);
    Output out(outputCodePage, static_cast<unsigned char*>(buffer), room, T);
    const int ownPage = wideCall ? wideCodePage : narrowCodePage;
    const int otherPage = wideCall ? narrowCodePage : wideCodePage;
    const uint32_t* c = codes;
    // Each literal code and each conversion is followed by Check, so the walk stops as soon as
    // only the terminator fits.
    while (*c && !out.Ended()) {
        if (*c != '%') {
            out.Put(*c++);
            out.Check();
            continue;
        }
        if (c[1] == '%') {
            out.Put('%');
            c += 2;
            out.Check();
            continue;
        }
        const uint32_t* at = c + 1;
        Conversion conv;
        bool digitSeen = false, dotSeen = false, lengthSeen = false, valid = false;
        uint32_t letter = 0;
        for (;;) {
            const uint32_t k = *at;
            // Flags count only before any width, point or length; met later, they end the parse as
            // an invalid conversion.
            if (k == ' ' || k == '#' || k == '+' || k == '-') {
                if (digitSeen || dotSeen || lengthSeen) break;
                if (k == ' ') conv.space = true;
                if (k == '#') conv.alt = true;
                if (k == '+') conv.plus = true;
                if (k == '-') conv.left = true;
                ++at;
            } else if (k == '0' && !digitSeen && !dotSeen && !lengthSeen) {
                conv.zero = true;
                ++at;
            } else if (k >= '0' && k <= '9') {
                if (lengthSeen) break;
                uint32_t value = 0;
                for (int n = 0; *at >= '0' && *at <= '9' && n < 1024; ++n) value = value * 10 + (*at++ - '0');
                if (dotSeen) {
                    conv.precision = int32_t(value);
                } else {
                    conv.width = int32_t(value);
                    digitSeen = true;
                }
            } else if (k == '.') {
                if (dotSeen || lengthSeen) break;
                dotSeen = true;
                // A point with no digits sets precision 0, so "%.f" prints no fraction.
                conv.precision = 0;
                ++at;
            } else if (k == '*') {
                if (lengthSeen) break;
                // '*' takes the next int from the arguments; a negative value means none was
                // given.
                const int value = va_arg(ap, int);
                if (dotSeen) {
                    conv.precision = value < 0 ? -1 : value;
                } else {
                    conv.width = value < 0 ? -1 : value;
                }
                ++at;
            } else if (k == 'h' || k == 'l' || k == 'w' || k == 'I') {
                lengthSeen = true;
                ++at;
                if (k == 'h') conv.length = kShort;
                if (k == 'w') conv.length = kWide;
                if (k == 'l') {
                    conv.length = kLong;
                    if (*at == 'l') conv.length = kLongLong, ++at;
                }
                if (k == 'I') {
                    conv.length = kI32;
                    if (at[0] == '3' && at[1] == '2')
                        at += 2;
                    else if (at[0] == '6' && at[1] == '4')
                        conv.length = kI64, at += 2;
                }
            } else if (k == 'n' || k == 'Z') {
                ++at;
                // Letter 0 makes the switch below do nothing, so 'n' and 'Z' consume no argument
                // and write nothing.
                letter = 0;
                valid = true;
                break;
            } else if (IsConversion(k)) {
                letter = k;
                ++at;
                valid = true;
                break;
            } else {
                break;
            }
        }
        if (!valid) {
            // The '%' and what was parsed are dropped; the walk goes on from this code.
            c = at;
            continue;
        }
        c = at;
        // "ll" and "I64" read 64-bit values; 'l', 'w', "I" and "I32" read 32 bits, as with no
        // modifier.
        const bool wide64 = conv.length == kLongLong || conv.length == kI64;
        switch (letter) {
            case 0: break;
            case 'd':
            case 'i': {
                int64_t value;
                // 'h' values are narrowed to 16 bits and others to 32 before the sign is read, so
                // %hd of 65535 prints -1.
                if (wide64)
                    value = va_arg(ap, long long);
                else if (conv.length == kShort)
                    value = int16_t(va_arg(ap, int));
                else
                    value = int32_t(va_arg(ap, int));
                // The magnitude is taken in unsigned arithmetic, so even the smallest 64-bit value
                // has one.
                const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
                FormatInteger(out, conv, magnitude, value < 0, true, 10, false, "");
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                uint64_t value;
                if (wide64)
                    value = va_arg(ap, unsigned long long);
                else if (conv.length == kShort)
                    value = uint16_t(va_arg(ap, unsigned int));
                else
                    value = uint32_t(va_arg(ap, unsigned int));
                const int base = letter == 'u' ? 10 : letter == 'o' ? 8 : 16;
                const char* prefix = letter == 'o' ? "0" : letter == 'x' ? "0x" : letter == 'X' ? "0X" : "";
                FormatInteger(out, conv, value, false, false, base, letter == 'X', prefix);
                break;
            }
            case 'p': {
                const uint64_t value = uint64_t(reinterpret_cast<uintptr_t>(va_arg(ap, void*)));
                Conversion pointer = conv;
                // A pointer gets at least 8 uppercase hex digits, with the "0X" prefix only for
                // '#': 0x1234 prints "00001234".
                pointer.precision = 8;
                FormatInteger(out, pointer, value, false, false, 16, true, "0X");
                break;
            }
            case 'c':
            case 'C': {
                const int page = letter == 'c' ? ownPage : otherPage;
                const uint32_t slot = va_arg(ap, unsigned int);
                const int charUnit = CpUnitSize(page);
                // The argument is cut to the unit size of its page: with one-byte units, only the
                // low 8 bits are kept.
                uint32_t code = charUnit == 1 ? (slot & 0xFF) : charUnit == 2 ? (slot & 0xFFFF) : slot;
                if (page != outputCodePage) code = ConvertCharCode(code, page, outputCodePage);
                // A character with no equivalent in the output page is dropped.
                FormatChar(out, conv, code);
                break;
            }
            case 's':
            case 'S': {
                const void* string = va_arg(ap, const void*);
                FormatString(out, conv, string, letter == 's' ? ownPage : otherPage, outputCodePage);
                break;
            }
            // Each remaining letter is a floating conversion: e, E, f, g, G, a or A.
            default: FormatFloat(out, conv, letter, va_arg(ap, double)); break;
        }
        out.Check();
    }
    va_end(ap);
    // The terminator is written even when the output ended early, since its bytes were kept free.
    out.Terminate();
    if (allocated) MX_FREE(allocated);
    // Returns the units written, not counting the terminator. When the output was cut, this is
    // what fitted, not what the whole text would need.
    return int(out.Written() / unit);
}

int CpSnprintf(int outputCodePage, int wideCall, int narrowCodePage, int wideCodePage, void* buffer, int capacity,
               const void* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = CpVsnprintf(outputCodePage, wideCall, narrowCodePage, wideCodePage, buffer, capacity, format, args);
    va_end(args);
    return n;
}

int CpVsprintf(int outputCodePage, int wideCall, int narrowCodePage, int wideCodePage, void* buffer, const void* format,
               va_list args) {
    // The capacity is 0x7FFFFFFF units. room is figured in 64 bits, so multiplying it by the unit
    // size does not overflow.
    return CpVsnprintf(outputCodePage, wideCall, narrowCodePage, wideCodePage, buffer, 0x7FFFFFFF, format, args);
}

int CpSprintf(int outputCodePage, int wideCall, int narrowCodePage, int wideCodePage, void* buffer, const void* format,
              ...) {
    va_list args;
    va_start(args, format);
    const int n = CpVsprintf(outputCodePage, wideCall, narrowCodePage, wideCodePage, buffer, format, args);
    va_end(args);
    return n;
}

int NarrowSnprintf(char* buffer, int capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int narrow = DefaultNarrowCodePage(), wide = DefaultWideCodePage();
    // Narrow output in the default narrow page, with 'c' and 's' read in that page and 'C' and 'S'
    // in the wide one.
    const int n = CpVsnprintf(narrow, 0, narrow, wide, buffer, capacity, format, args);
    va_end(args);
    return n;
}

int WideVsnprintf(char16_t* buffer, int capacity, const char16_t* format, va_list args) {
    const int narrow = DefaultNarrowCodePage(), wide = DefaultWideCodePage();
    // Wide output, with 'c' and 's' read in the wide page and 'C' and 'S' in the narrow one.
    return CpVsnprintf(wide, 1, narrow, wide, buffer, capacity, format, args);
}

int WideSnprintf(char16_t* buffer, int capacity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = WideVsnprintf(buffer, capacity, format, args);
    va_end(args);
    return n;
}

int WideSprintf(char16_t* buffer, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int narrow = DefaultNarrowCodePage(), wide = DefaultWideCodePage();
    const int n = CpVsprintf(wide, 1, narrow, wide, buffer, format, args);
    va_end(args);
    return n;
}

}  // namespace MxLib
