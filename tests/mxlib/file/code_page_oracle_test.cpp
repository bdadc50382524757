// The tables built from the platform's own conversion, against Python's codecs: every
// candidate code of 932, 936, 949, 950 and 1252, and whole strings through ConvertString.
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "code_page_oracle.inc"
#include "mxlib/file/code_page.h"

using namespace MxLib;

namespace {

struct PageOracle {
    int page;
    std::span<const oracle::Pair> decode;
    std::span<const oracle::Pair> encode;
};

const PageOracle kPages[] = {
    {932, oracle::kDecode932, oracle::kEncode932},    {936, oracle::kDecode936, oracle::kEncode936},
    {949, oracle::kDecode949, oracle::kEncode949},    {950, oracle::kDecode950, oracle::kEncode950},
    {1252, oracle::kDecode1252, oracle::kEncode1252},
};

// Where the platform's own table and Python's differ: `count` codes from `code` on, with the
// platform's and Python's characters each counting up from the given one (0 stays 0).
struct Difference {
    int page;
    uint16_t code;
    uint16_t count;
    uint16_t platform;
    uint16_t python;
};

#if defined(_WIN32)
// Wine's tables (derived from Microsoft's published code pages).
const Difference kDifferences[] = {
#include "code_page_differences_windows.inc"
};
#else
// glibc's iconv.
const Difference kDifferences[] = {
    // 932: glibc leaves the single bytes 0x80, 0xA0 and 0xFD-0xFF out; Python gives them.
    {932, 0x0080, 1, 0x0000, 0x0080},
    {932, 0x00A0, 1, 0x0000, 0xF8F0},
    {932, 0x00FD, 3, 0x0000, 0xF8F1},
    // 936: the euro sign at 0x80, which Python's GBK does not have.
    {936, 0x0080, 1, 0x20AC, 0x0000},
    // 950: glibc keeps 0x80 and puts rows C6A1-C8FE in the private use area, as Microsoft's
    // table does; Python gives them the ETEN extensions (kana, Cyrillic, circled numbers).
    {950, 0x0080, 1, 0x0080, 0x0000},
    {950, 0xC6A1, 1, 0xF6B1, 0x30FE},
    {950, 0xC6A2, 2, 0xF6B2, 0x309D},
    {950, 0xC6A4, 1, 0xF6B4, 0x3005},
    {950, 0xC6A5, 83, 0xF6B5, 0x3041},
    {950, 0xC6F8, 7, 0xF708, 0x30A1},
    {950, 0xC740, 63, 0xF70F, 0x30A8},
    {950, 0xC7A1, 16, 0xF74E, 0x30E7},
    {950, 0xC7B1, 2, 0xF75E, 0x0414},
    {950, 0xC7B3, 1, 0xF760, 0x0401},
    {950, 0xC7B4, 7, 0xF761, 0x0416},
    {950, 0xC7BB, 19, 0xF768, 0x0423},
    {950, 0xC7CE, 1, 0xF77B, 0x0451},
    {950, 0xC7CF, 26, 0xF77C, 0x0436},
    {950, 0xC7E9, 10, 0xF796, 0x2460},
    {950, 0xC7F3, 10, 0xF7A0, 0x2474},
    {950, 0xC7FD, 2, 0xF7AA, 0x0000},
    {950, 0xC840, 63, 0xF7AC, 0x0000},
    {950, 0xC8A1, 94, 0xF7EB, 0x0000},
};
#endif

// The to-Unicode table this platform should give: Python's, with the named differences.
std::vector<uint16_t> ExpectedToUnicode(const PageOracle& o) {
    std::vector<uint16_t> table(65536, 0);
    for (const oracle::Pair& p : o.decode) table[p.code] = p.unit;
    for (const Difference& d : kDifferences) {
        if (d.page != o.page) continue;
        for (int i = 0; i < d.count; ++i) table[d.code + i] = d.platform ? uint16_t(d.platform + i) : 0;
    }
    return table;
}

TEST(CodePageOracle, ToUnicodeTableIsPythonsWithTheNamedDifferences) {
    for (const PageOracle& o : kPages) {
        SCOPED_TRACE(o.page);
        const uint16_t* to = CodePageToUnicodeTable(o.page);
        ASSERT_NE(to, nullptr);
        std::vector<uint16_t> python(65536, 0);
        for (const oracle::Pair& p : o.decode) python[p.code] = p.unit;
        // Each named difference is real, so the list stays exact.
        for (const Difference& d : kDifferences) {
            if (d.page != o.page) continue;
            for (int i = 0; i < d.count; ++i) {
                EXPECT_EQ(python[d.code + i], d.python ? d.python + i : 0) << std::hex << d.code + i;
                EXPECT_NE(to[d.code + i], python[d.code + i]) << std::hex << d.code + i;
            }
        }
        const std::vector<uint16_t> expected = ExpectedToUnicode(o);
        int wrong = 0;
        for (int code = 0; code < 65536 && wrong < 10; ++code)
            if (to[code] != expected[code]) {
                ++wrong;
                ADD_FAILURE() << std::hex << "code " << code << " gives " << to[code] << ", expected "
                              << expected[code];
            }
    }
}

// Of several codes for one character, the from-Unicode table keeps the highest.
TEST(CodePageOracle, FromUnicodeKeepsTheHighestCodeOfACharacter) {
    for (const PageOracle& o : kPages) {
        SCOPED_TRACE(o.page);
        const std::vector<uint16_t> to = ExpectedToUnicode(o);
        std::vector<uint16_t> highest(65536, 0);
        for (int code = 0; code < 65536; ++code)
            if (to[code] != 0 || code == 0) highest[to[code]] = uint16_t(code);
        const uint16_t* from = CodePageFromUnicodeTable(o.page);
        int wrong = 0;
        for (int u = 0; u < 65536 && wrong < 10; ++u)
            if (from[u] != highest[u]) {
                ++wrong;
                ADD_FAILURE() << std::hex << "U+" << u << " gives " << from[u] << ", expected " << highest[u];
            }
        // Where a character has one code, Python's encoder agrees.
        std::map<uint16_t, int> codesOf;
        for (int code = 0; code < 65536; ++code)
            if (to[code]) ++codesOf[to[code]];
        for (const oracle::Pair& p : o.encode)
            if (codesOf[p.unit] == 1 && to[p.code] == p.unit) {
                EXPECT_EQ(from[p.unit], p.code) << std::hex << p.unit;
            }
    }
}

// The characters with several codes: Python's encoder takes the lowest, the layer the highest.
struct SeveralCodes {
    int page;
    uint16_t unit;
    uint16_t layer;
    uint16_t python;
};
const SeveralCodes kSeveralCodes[] = {
    {932, 0x2252, 0x8790, 0x81E0},  // approximately equal: JIS row 2 and NEC row 13
    {932, 0x2116, 0xFA59, 0x8782},  // numero: NEC row 13 and IBM extension
    {932, 0x2160, 0xFA4A, 0x8754},  // Roman numeral one
    {932, 0xFFE2, 0xFA54, 0x81CA},  // not sign: JIS, NEC-selected IBM and IBM
    {932, 0x7E8A, 0xFA5C, 0xED40},  // a kanji of the NEC-selected IBM rows
    {950, 0x2550, 0xF9F9, 0xA2A4},  // box drawing, duplicated in the ETEN rows
    {950, 0x256D, 0xF9FA, 0xA27E},
};

TEST(CodePageOracle, CharactersWithSeveralCodes) {
    std::map<int, int> count;
    for (const PageOracle& o : kPages) {
        const std::vector<uint16_t> to = ExpectedToUnicode(o);
        std::map<uint16_t, int> codesOf;
        for (int code = 1; code < 65536; ++code)
            if (to[code]) ++codesOf[to[code]];
        for (const auto& [unit, n] : codesOf) count[o.page] += n > 1;
    }
    EXPECT_EQ(count[932], 396);
    EXPECT_EQ(count[936], 0);
    EXPECT_EQ(count[949], 0);
    EXPECT_EQ(count[1252], 0);
    for (const SeveralCodes& s : kSeveralCodes) {
        SCOPED_TRACE(s.unit);
        EXPECT_EQ(CodePageFromUnicodeTable(s.page)[s.unit], s.layer);
        EXPECT_EQ(ConvertCharCode(s.unit, CP_UTF16LE, s.page), s.layer);
        EXPECT_EQ(ConvertCharCode(s.python, s.page, CP_UTF16LE), s.unit);
        for (const PageOracle& o : kPages)
            if (o.page == s.page)
                for (const oracle::Pair& p : o.encode)
                    if (p.unit == s.unit) {
                        EXPECT_EQ(p.code, s.python);
                    }
    }
}

std::string CodeBytes(uint16_t code) {
    std::string s;
    if (code >= 256) s.push_back(char(code >> 8));
    s.push_back(char(code & 0xFF));
    return s;
}

// Every valid code of a page in one string, to UTF-16 and back, through ConvertString.
TEST(CodePageOracle, EveryValidSequenceConvertsToUtf16AndBack) {
    for (const PageOracle& o : kPages) {
        SCOPED_TRACE(o.page);
        const std::vector<uint16_t> to = ExpectedToUnicode(o);
        std::vector<uint16_t> highest(65536, 0);
        for (int code = 1; code < 65536; ++code)
            if (to[code]) highest[to[code]] = uint16_t(code);
        std::string text, back;
        std::u16string wide;
        for (int code = 1; code < 65536; ++code) {
            // A byte that the length rule reads as a lead byte cannot stand alone in a text.
            const char single[2] = {char(code), 0};
            if (!to[code] || (code < 256 && CpCharBytes(single, o.page) == 2)) continue;
            text += CodeBytes(uint16_t(code));
            wide.push_back(char16_t(to[code]));
            back += CodeBytes(highest[to[code]]);
        }
        const int need = ConvertString(text.c_str(), -1, o.page, nullptr, 0, CP_UTF16LE);
        ASSERT_EQ(need, int(wide.size() + 1) * 2);
        std::u16string got(wide.size() + 1, u'\0');
        ASSERT_EQ(ConvertString(text.c_str(), -1, o.page, got.data(), need, CP_UTF16LE), need);
        got.pop_back();
        EXPECT_TRUE(got == wide);
        std::string again(back.size() + 1, '\0');
        ASSERT_EQ(ConvertString(wide.c_str(), -1, CP_UTF16LE, again.data(), int(again.size()), o.page),
                  int(back.size() + 1));
        again.pop_back();
        EXPECT_TRUE(again == back);
        // Through UTF-8 as well, which takes the direct converters for 932.
        const int utf8Size = ConvertString(text.c_str(), -1, o.page, nullptr, 0, CP_UTF8);
        std::string utf8(size_t(utf8Size), '\0');
        ConvertString(text.c_str(), -1, o.page, utf8.data(), utf8Size, CP_UTF8);
        std::string fromUtf8(back.size() + 1, '\0');
        ASSERT_EQ(ConvertString(utf8.c_str(), -1, CP_UTF8, fromUtf8.data(), int(fromUtf8.size()), o.page),
                  int(back.size() + 1));
        fromUtf8.pop_back();
        EXPECT_TRUE(fromUtf8 == back);
    }
}

// Invalid sequences: a lead byte with a trail byte the page does not have converts to nothing
// (the layer drops what it cannot map), and a lead byte before the terminator ends the text.
TEST(CodePageOracle, InvalidSequencesAreDropped) {
    struct Case {
        int page;
        const char* bytes;
        std::u16string expected;
    };
    // Octal escapes end after three digits, so the bytes can run on into letters.
    const Case cases[] = {
        {932, "A\205\100B", u"AB"},  // unassigned row
        {932, "A\201\177B", u"AB"},  // 0x7F is never a trail byte
        {932, "A\202", u"A"},        // lead byte at the end
        {936, "A\377\101B", u"AB"},
        {950, "A\243\300B", u"AB"},
#if defined(_WIN32)
        // Windows gives the user-defined rows and the undefined Western bytes characters.
        {949, "A\311\241B", u"A\uE000B"},
        {1252, "A\201B", u"A\u0081B"},
#else
        {949, "A\311\241B", u"AB"},  // user-defined row
        {1252, "A\201B", u"AB"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        char16_t out[16] = {};
        const int n = ConvertString(c.bytes, -1, c.page, out, sizeof out, CP_UTF16LE);
        EXPECT_EQ(n, int(c.expected.size() + 1) * 2);
        EXPECT_TRUE(std::u16string(out) == c.expected);
    }
}

}  // namespace
