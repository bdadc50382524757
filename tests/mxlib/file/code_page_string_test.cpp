// The code-page string family: unit-wise members on every unit size, character-wise members
// and the number parsers and printer.
#include "mxlib/file/code_page_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxlib/file/code_page.h"

using namespace MxLib;

namespace {

// Each test starts from freshly reset defaults with page 65001 selected, so a default page left
// behind by an earlier test cannot change the results.
class CodePageString : public testing::Test {
protected:
    void SetUp() override {
        CodePageDefaultsReset();
        CodePageSelect(65001);
    }
};

TEST_F(CodePageString, BoundedCopies) {
    char16_t wide[8];
    std::memset(wide, 0x55, sizeof wide);
    // The size counts bytes, so 6 means three 16-bit units. That holds "ab" and the terminator,
    // the rest is cut off, and unit 3 keeps its fill.
    CpStrCpyS(1200, wide, 6, u"abcd");
    EXPECT_TRUE(std::u16string(wide) == u"ab");
    EXPECT_EQ(wide[3], 0x5555);
    char small[1] = {'x'};
    // A one-byte buffer cannot hold even one 16-bit unit, so it is left untouched.
    CpStrCpyS(1200, small, 1, u"abcd");
    EXPECT_EQ(small[0], 'x');

    char bytes[8];
    std::memset(bytes, 0x55, sizeof bytes);
    // As with strncpy, a source at least as long as the room fills all four bytes with no
    // terminator, and byte 4 keeps its fill.
    CpStrNCpyS(65001, bytes, 4, "abcdef", 10);
    EXPECT_EQ(std::string(bytes, 5), std::string("abcd\x55"));
    std::memset(bytes, 0x55, sizeof bytes);
    // A shorter source is padded with zeros up to the size, not just terminated.
    CpStrNCpyS(65001, bytes, 4, "ab", 10);
    EXPECT_EQ(std::string(bytes, 5), std::string("ab\0\0\x55", 5));
    std::memset(bytes, 0x55, sizeof bytes);
    // A count of zero writes nothing, not even a terminator. A count of two copies two units
    // without one.
    CpStrNCpy(65001, bytes, "ab", 0);
    EXPECT_EQ(bytes[0], 0x55);
    CpStrNCpy(65001, bytes, "abc", 2);
    EXPECT_EQ(std::string(bytes, 3), "ab\x55");

    char32_t wide32[4];
    // Page 32766 has four-byte units, so 12 bytes leave room for "xy" and the terminator.
    CpStrCpyS(32766, wide32, 12, U"xyz");
    EXPECT_TRUE(std::u32string(wide32) == U"xy");
}

TEST_F(CodePageString, Concatenation) {
    char buffer[8] = "abcdef";
    CpStrCatS(65001, buffer, 7, "X");  // already holds size - unit bytes
    EXPECT_STREQ(buffer, "abcdef");
    char room[8] = "ab";
    // Six bytes hold five units and the terminator, so "cdefg" is cut to "cde" instead of being
    // refused.
    CpStrCatS(65001, room, 6, "cdefg");
    EXPECT_STREQ(room, "abcde");
    char16_t wide[16] = u"ab";
    WideStrCat(wide, u"cd");
    // 12 bytes are six 16-bit units, and after "abcd" only "e" and the terminator fit.
    WideStrCatS(wide, 12, u"efgh");
    EXPECT_TRUE(std::u16string(wide) == u"abcde");
    char narrow[8] = "x";
    NarrowStrCatS(narrow, 8, "yz");
    EXPECT_STREQ(narrow, "xyz");
    EXPECT_EQ(NarrowStrLen(narrow), 3);
}

TEST_F(CodePageString, Comparisons) {
    // Units compare as unsigned, so 0xE3 sorts above 'A'. Results are -1, 0 or 1, never a
    // difference of values.
    EXPECT_EQ(CpStrCmp(65001, "\xE3", "A"), 1);
    EXPECT_EQ(CpStrCmp(65001, "abc", "abc"), 0);
    EXPECT_EQ(CpStrCmp(65001, "ab", "abc"), -1);
    EXPECT_EQ(CpStrCmp(1200, u"\xFF00", u"a"), 1);
    EXPECT_EQ(CpStrNCmp(65001, "abX", "abY", 2), 0);
    // A count of zero compares nothing and reports equal.
    EXPECT_EQ(CpStrNCmp(65001, "abX", "abY", 0), 0);
    EXPECT_EQ(CpStrNCmp(65001, "abX", "abY", 3), -1);
    EXPECT_EQ(CpStrCmpAscii(1200, u"LOOP", "LOOP"), 0);
    EXPECT_EQ(CpStrCmpAscii(1200, u"LOOQ", "LOOP"), 1);
    EXPECT_EQ(WideStrCmp(u"a", u"b"), -1);
    EXPECT_EQ(NarrowStrCmp("b", "a"), 1);
}

TEST_F(CodePageString, CaseInsensitiveComparison) {
    struct Case {
        int page;
        std::string a, b;
        int expected;
    };
    // The 932 cases order whole characters: the one-byte 0xDF sorts before the two-byte 0x81 0x40,
    // and 0x88 0x9F after 'z'. In UTF-8 a text that is a prefix of the other sorts first.
    const Case cases[] = {
        {65001, "abc", "ABD", -1},       {65001, "a", "A", 0},
        {65001, "z", "\xC3\xA9", -1},    {65001, "\xC3\xA9", "z", 1},
        {65001, "ab", "AB\xC3\xA9", -1}, {932, "\xDF", "\x81\x40", -1},  // one byte before two
        {932, "\x88\x9F", "z", 1},       {932, "\x82\xA0", "\x82\xA0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(CpStrICmp(c.page, c.a.c_str(), c.b.c_str()), c.expected);
    }
    EXPECT_EQ(WideStrICmp(u"Hello", u"hELLO"), 0);
    EXPECT_EQ(WideStrICmp(u"\xFF41", u"\xFF21"), 1);  // full-width letters are not folded
}

TEST_F(CodePageString, Searching) {
    const char* text =
        "a\xE3\x81\x82"
        "b";
    // The search goes by character code and returns the first byte of the match: U+3042, stored as
    // E3 81 82, starts at offset 1 and 'b' at 4.
    EXPECT_EQ(CpStrChr(65001, text, 0x3042), text + 1);
    EXPECT_EQ(CpStrChr(65001, text, 'b'), text + 4);
    // Searching for zero gives null rather than a pointer to the terminator.
    EXPECT_EQ(CpStrChr(65001, text, 0), nullptr);
    const char* stray = "a\200b";  // a byte that starts no character is stepped over alone
    EXPECT_EQ(CpStrChr(65001, stray, 'b'), stray + 2);
    const char16_t* wide = u"x\xF600y";
    EXPECT_EQ(WideStrChr(wide, uint16_t(0x1F600)), wide + 1);  // only 16 bits are searched for
    const char16_t pair[] = u"x\U0001F600";
    // Page 1200 reads surrogate pairs, so the full code 0x1F600 matches the pair at unit 1.
    EXPECT_EQ(CpStrChr(1200, pair, 0x1F600), pair + 1);
    const char* hay = "abcabd";
    // An empty needle matches at the start of a non-empty text, but in an empty text nothing is
    // found.
    EXPECT_EQ(CpStrStr(65001, hay, ""), hay);
    EXPECT_EQ(CpStrStr(65001, "", ""), nullptr);
    EXPECT_EQ(CpStrStr(65001, hay, "abd"), hay + 3);
    EXPECT_EQ(CpStrStr(65001, hay, "abdx"), nullptr);
    const char16_t* id = u"USB\\VID_045E";
    EXPECT_EQ(WideStrStr(id, u"VID_"), id + 4);
    // Unit-wise: a match may start inside a character.
    const char* sjis = "\x82\x60\x60";
    EXPECT_EQ(CpStrStr(932, sjis, "\x60\x60"), sjis + 1);
}

TEST_F(CodePageString, CaseFolding) {
    char16_t wide[] = u"abZ\xFF41\U0001F600q";
    // Only ASCII letters change, while the full-width U+FF41 and the surrogate pair stay as they
    // are.
    CpStrUpr(1200, wide);
    EXPECT_TRUE(std::u16string(wide) == u"ABZ\xFF41\U0001F600Q");
    CpStrLwr(1200, wide);
    EXPECT_TRUE(std::u16string(wide) == u"abz\xFF41\U0001F600q");
    char sjis[] = "a\x82\x61z";  // the trail byte 0x61 is not a letter
    // The walk goes character by character, so the trail byte of 0x82 0x61 is passed over with its
    // lead and only the single-byte letters change.
    CpStrUpr(932, sjis);
    EXPECT_STREQ(sjis, "A\x82\x61Z");
    char stray[] = "a\x80z";
    // A stray UTF-8 byte is passed over, the letters around it still change, and the buffer itself
    // is returned.
    EXPECT_EQ(CpStrUpr(65001, stray), stray);
    EXPECT_STREQ(stray, "A\x80Z");
    // An unsupported page still returns the buffer it was given.
    EXPECT_EQ(CpStrUpr(1251, stray), stray);
}

TEST_F(CodePageString, DecimalParsing) {
    struct Case {
        std::string text;
        int32_t value;
    };
    // Leading whitespace and one sign are taken, and digits stop at the first other character. Any
    // number of leading zeros is allowed, and 32-bit overflow clamps to INT32_MAX or INT32_MIN.
    const Case cases[] = {
        {" \t-0042x", -42}, {"2147483648", 2147483647},       {"-2147483649", -2147483647 - 1}, {"+", 0},
        {"+17", 17},        {std::string(300, '0') + "7", 7}, {"99999999999999", 2147483647},   {"", 0},
        {"\n\v\f\r 5", 5},  {"2147483647", 2147483647},       {"-2147483648", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CpAtoi(65001, c.text.c_str()), c.value);
    }
    EXPECT_EQ(CpAtoi(65001, nullptr), 0);
    EXPECT_EQ(CpAtoi(1200, u"  -12"), -12);
    EXPECT_EQ(CpAtoi64(65001, nullptr), 0);
    // Unlike the 32-bit parser, 256 digits give -1 while 255 zeros still give 0, so the 64-bit
    // parser limits how long a text it reads.
    EXPECT_EQ(CpAtoi64(65001, std::string(256, '1').c_str()), -1);
    EXPECT_EQ(CpAtoi64(65001, ("-" + std::string(256, '0')).c_str()), -1);
    EXPECT_EQ(CpAtoi64(65001, std::string(255, '0').c_str()), 0);
    // Nothing is clamped at 64 bits: 2^63 lands on INT64_MIN and 2^64 + 1 on 1.
    EXPECT_EQ(CpAtoi64(65001, "9223372036854775808"), INT64_MIN);
    EXPECT_EQ(CpAtoi64(65001, "-9223372036854775807"), -INT64_MAX);
    EXPECT_EQ(CpAtoi64(65001, "18446744073709551617"), 1);  // wraps
    EXPECT_EQ(CpAtoi64(32766, U"123456789012"), 123456789012LL);
}

TEST_F(CodePageString, IntegerToText) {
    struct Case {
        int32_t value;
        int radix;
        const char* text;
    };
    // Negative values get a minus sign and the magnitude in any radix, with lower-case digits up
    // to 'z' for radix 36. INT32_MIN prints in full.
    const Case cases[] = {
        {-255, 16, "-ff"},    {0, 10, "0"},  {-2147483647 - 1, 10, "-2147483648"},
        {255, 2, "11111111"}, {35, 36, "z"}, {2147483647, 10, "2147483647"},
    };
    for (const Case& c : cases) {
        char out[40];
        EXPECT_EQ(CpItoa(65001, c.value, out, c.radix), out);
        EXPECT_STREQ(out, c.text);
        char16_t wide[40];
        EXPECT_EQ(WideItoa(c.value, wide, c.radix), wide);
        std::u16string expected(c.text, c.text + std::strlen(c.text));
        EXPECT_TRUE(std::u16string(wide) == expected);
    }
}

TEST_F(CodePageString, UnsupportedPagesDoNothing) {
    char buffer[4] = "ab";
    // Page 1251 is not handled here. Lengths and comparisons give 0, searches give null, and
    // copies and the printer leave the buffer as it was.
    EXPECT_EQ(CpStrLen(1251, buffer), 0);
    CpStrCpy(1251, buffer, "xyz");
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(CpStrCmp(1251, "a", "b"), 0);
    EXPECT_EQ(CpStrICmp(1251, "a", "b"), 0);
    EXPECT_EQ(CpStrChr(1251, "a", 'a'), nullptr);
    EXPECT_EQ(CpStrStr(1251, "a", "a"), nullptr);
    EXPECT_EQ(CpItoa(1251, 5, buffer, 10), buffer);
    EXPECT_STREQ(buffer, "ab");
}

// Wide text read from a file need not sit at an even address.
TEST_F(CodePageString, UnalignedWideText) {
    alignas(4) unsigned char raw[16] = {0};
    const char16_t text[] = u"Ab";
    std::memcpy(raw + 1, text, sizeof text);
    EXPECT_EQ(CpStrLen(1200, raw + 1), 2);
    unsigned char out[16] = {};
    // The destination sits at an odd address too, three bytes in. Copy, compare and case-folding
    // compare all read both texts there.
    CpStrCpy(1200, out + 3, raw + 1);
    EXPECT_EQ(CpStrCmp(1200, out + 3, raw + 1), 0);
    EXPECT_EQ(CpStrICmp(1200, out + 3, u"aB"), 0);
}

}  // namespace
