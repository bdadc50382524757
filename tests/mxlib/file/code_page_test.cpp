// Code pages: one character in each page, the defaults, and ConvertString's paths and limits.
#include "mxlib/file/code_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace MxLib;

namespace {

// Copies n bytes from p into a vector so expected bytes can be compared and printed. n must stay
// within what p holds.
std::vector<uint8_t> Out(const void* p, int n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

TEST(CodePage, UnitSizesAndCharacterLengths) {
    struct Case {
        int page;
        std::vector<uint8_t> text;
        int bytes;
    };
    // The length comes from the first unit. In 932, leads 0x82 and 0xE0 give 2 while 0xA0 and 0xFD
    // stand alone. A UTF-16 high surrogate gives a four-byte pair, and a lone low surrogate gives
    // two bytes. UTF-8 leads up to 0xFC give up to six bytes. A continuation byte, 0xFE and page
    // 1251 give -1.
    const Case cases[] = {
        {932, {0x82, 0xA0}, 2},  {932, {0xA0}, 1},        {932, {0xE0, 0x40}, 2},  {932, {0xFD}, 1},
        {936, {0x80, 0x41}, 2},  {949, {0xB0, 0xA1}, 2},  {950, {0x7F}, 1},        {1252, {0xE9}, 1},
        {1200, {0x3D, 0xD8}, 4}, {1200, {0x00, 0xDC}, 2}, {1201, {0xD8, 0x3D}, 4}, {32766, {1, 0, 0, 0}, 4},
        {65001, {0x41}, 1},      {65001, {0xC3}, 2},      {65001, {0xF0}, 4},      {65001, {0xFC}, 6},
        {65001, {0x80}, -1},     {65001, {0xFE}, -1},     {1251, {0x41}, -1},      {932, {0x00}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(CpCharBytes(c.text.data(), c.page), c.bytes);
        // CharByteLength takes its arguments in the other order and must give the same lengths.
        EXPECT_EQ(CharByteLength(c.page, c.text.data()), c.bytes);
    }
    EXPECT_EQ(CpUnitSize(932), 1);
    EXPECT_EQ(CpUnitSize(1201), 2);
    EXPECT_EQ(CpUnitSize(32767), 4);
    // The unit size is 1, 2 or 4 bytes by page, and -1 for page 0.
    EXPECT_EQ(CpUnitSize(0), -1);
}

TEST(CodePage, ReadingOneCharacter) {
    int taken = -1;
    const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE, 0, 0};
    EXPECT_EQ(CpGetCharCode(pair, 1200, &taken), 0x1F600u);
    EXPECT_EQ(taken, 4);
    const uint8_t sixBytes[] = {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0};
    // Six-byte UTF-8 reaches 0x7FFFFFFF.
    EXPECT_EQ(CpGetCharCode(sixBytes, 65001, &taken), 0x7FFFFFFFu);
    EXPECT_EQ(taken, 6);
    const uint8_t zero16[] = {0, 0};
    // A terminator reads as 0 with its unit counted in taken. A stray byte also gives 0 but takes
    // nothing, which tells the two apart.
    EXPECT_EQ(CpGetCharCode(zero16, 1200, &taken), 0u);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(CpGetCharCode("\x80", 65001, &taken), 0u);
    EXPECT_EQ(taken, 0);
    // A two-byte 932 character comes back as lead byte times 256 plus trail byte.
    EXPECT_EQ(CpGetCharCode("\x82\xA0", 932, &taken), 0x82A0u);
    const uint8_t be32[] = {0x00, 0x01, 0xF6, 0x00};
    // Page 32767 is big-endian, so 00 01 F6 00 reads as 0x1F600.
    EXPECT_EQ(CpGetCharCode(be32, 32767, &taken), 0x1F600u);
    // A character cut short by the terminator is not read past it.
    EXPECT_EQ(CpGetCharCode("\xE3\x81", 65001, &taken), 0u);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(CpGetCharCode("\x82", 932, &taken), 0u);
    EXPECT_EQ(taken, 0);
    const uint8_t lonelyHigh[] = {0x3D, 0xD8, 0, 0};
    // A high surrogate followed by the terminator fails.
    EXPECT_EQ(CpGetCharCode(lonelyHigh, 1200, &taken), 0u);
    EXPECT_EQ(taken, 0);
    int units = 0;
    CpGetCharCodeCounted(pair, 1200, &taken, &units);
    CpGetCharCodeCounted("\xE3\x81\x82", 65001, &taken, &units);
    // The counted form adds the units it takes to the running total without resetting it: two for
    // the UTF-16 pair, then three for the UTF-8 bytes.
    EXPECT_EQ(units, 2 + 3);
}

TEST(CodePage, WritingOneCharacter) {
    struct Case {
        uint32_t code;
        int page;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x20AC, 65001, {0xE2, 0x82, 0xAC}},
        {0x7FF, 65001, {0xDF, 0xBF}},
        {0x1FFFFF, 65001, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x3FFFFFF, 65001, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x7FFFFFFF, 65001, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x80000000, 65001, {}},
        {0x1F600, 1200, {0x3D, 0xD8, 0x00, 0xDE}},
        {0x1F600, 1201, {0xD8, 0x3D, 0xDE, 0x00}},
        {0x110000, 1200, {}},
        {0x1F600, 32766, {0x00, 0xF6, 0x01, 0x00}},
        {0x1F600, 32767, {0x00, 0x01, 0xF6, 0x00}},
        {0x82A0, 932, {0x82, 0xA0}},
        {0x41, 936, {0x41}},
        {0x1E9, 1252, {0xE9}},
        {0, 1200, {0, 0}},
        {0x41, 1251, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        uint8_t buffer[8] = {};
        // The result is the byte count written. A code the page cannot hold gives 0, such as
        // 0x80000000 in UTF-8, 0x110000 in UTF-16 or any code in page 1251.
        const int n = CpPutCharCode(c.code, c.page, buffer, 8);
        EXPECT_EQ(n, int(c.bytes.size()));
        EXPECT_EQ(Out(buffer, n), c.bytes);
        // A null buffer only measures, whether or not a bound is given.
        EXPECT_EQ(CpPutCharCode(c.code, c.page, nullptr, 8), n);
        EXPECT_EQ(CpPutCharCodeUnbounded(c.code, c.page, nullptr), n);
    }
    uint8_t room[4] = {0x55, 0x55, 0x55, 0x55};
    // When the character does not fit, nothing is written and 0 comes back. Measuring with the
    // same bound of 2 also gives 0.
    EXPECT_EQ(CpPutCharCode(0x20AC, 65001, room, 2), 0);
    EXPECT_EQ(room[0], 0x55);
    EXPECT_EQ(CpPutCharCode(0x20AC, 65001, room, 3), 3);
    EXPECT_EQ(Out(room, 3), (std::vector<uint8_t>{0xE2, 0x82, 0xAC}));
    EXPECT_EQ(CpPutCharCode(0x20AC, 65001, nullptr, 2), 0);
}

TEST(CodePage, DefaultsAndTheirSetUp) {
    CodePageDefaultsReset();
    NarrowCodePageSet(1251);
    // From a fresh reset, page 1251 gives index 1, but when 950 was set first it gives 3.
    EXPECT_EQ(CharSetIndexGet(), 1);
    EXPECT_EQ(DefaultWideCodePage(), 1200);
    CodePageDefaultsReset();
    NarrowCodePageSet(950);
    NarrowCodePageSet(1251);
    EXPECT_EQ(CharSetIndexGet(), 3);
    // An explicit choice made before the lazy set-up wins.
    CodePageDefaultsReset();
    // Selecting returns 0 here, and the later lazy set-up leaves that choice in place.
    EXPECT_EQ(CodePageSelect(65001), 0);
    InitDefaultCodePages();
    EXPECT_EQ(DefaultNarrowCodePage(), 65001);
    EXPECT_EQ(CharSetIndexGet(), 7);
    // The lazy set-up gives one of the pages it knows.
    CodePageDefaultsReset();
    // After a reset the index is 0 until asking for the default page runs the lazy set-up.
    EXPECT_EQ(CharSetIndexGet(), 0);
    const int narrow = DefaultNarrowCodePage();
    EXPECT_TRUE(narrow == 932 || narrow == 936 || narrow == 949 || narrow == 950 || narrow == 1252) << narrow;
    EXPECT_NE(CharSetIndexGet(), 0);
    // UTF-8 is selected again so later tests find the state they expect.
    CodePageDefaultsReset();
    CodePageSelect(65001);
}

TEST(CodePage, CountingAndIndexingCharacters) {
    const char* text = "a\xC3\xA9";
    EXPECT_EQ(CpStrCharCount(text, 65001), 2);
    EXPECT_EQ(CpStrCharAt(text, 65001, 0), text);
    // An index equal to the character count gives the terminator, and one past it gives null.
    EXPECT_EQ(CpStrCharAt(text, 65001, 2), text + 3);
    EXPECT_EQ(CpStrCharAt(text, 65001, 3), nullptr);
    const char* three =
        "a\xC3\xA9"
        "b";
    EXPECT_EQ(CpStrCharAt(three, 65001, 2), three + 3);
    // The stray 0x80 ends the count, so "cd" after it is not counted.
    EXPECT_EQ(CpStrCharCount("ab\x80"
                             "cd",
                             65001),
              2);
    uint32_t codes[4];
    // Codes are written with a zero terminator, and the byte count comes back: (2 + 1) * 4 = 12.
    // With no buffer, "abc" measures (3 + 1) * 4 = 16.
    EXPECT_EQ(CpStrToCodes("a\xE3\x81\x82", 65001, codes), 12);
    EXPECT_EQ(codes[0], 0x61u);
    EXPECT_EQ(codes[1], 0x3042u);
    EXPECT_EQ(codes[2], 0u);
    EXPECT_EQ(CpStrToCodes("abc", 65001, nullptr), 16);
}

TEST(CodePage, ConvertCharCode) {
    struct Case {
        uint32_t code;
        int from, to;
        uint32_t expected;
    };
    // In page 32764, 0x80 and 0xA4 both give U+20AC, and 0x9F and 0xBE both give U+0178. Back from
    // Unicode the higher code is chosen, 0xA4 or 0xBE. Page 32765 hands codes through, but U+3042
    // is too large for a byte and gives 0. Unsupported pages and unmappable codes give 0.
    const Case cases[] = {
        {0xA4, 32764, 1200, 0x20AC}, {0x20AC, 1200, 32764, 0xA4},   {0x80, 32764, 1200, 0x20AC},
        {0xA4, 1252, 1200, 0xA4},    {0xA4, 1200, 32764, 0xA4},     {0xE9, 32765, 1200, 0xE9},
        {0x3042, 1200, 32765, 0},    {0x82A0, 932, 1200, 0x3042},   {0x3042, 65001, 932, 0x82A0},
        {0x82A0, 932, 32765, 0},     {0x41, 932, 32765, 0x41},      {0x1F600, 1200, 932, 0},
        {0x12345, 932, 1200, 0},     {0x41, 1251, 1200, 0},         {0x41, 1200, 1251, 0},
        {0x82A0, 932, 932, 0x82A0},  {0x3042, 1200, 65001, 0x3042}, {0x1F600, 32765, 932, 0x1F600},
        {0xBE, 32764, 1200, 0x178},  {0x178, 1200, 32764, 0xBE},    {0x9F, 32764, 1200, 0x178},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << std::dec << c.from << "->" << c.to);
        EXPECT_EQ(ConvertCharCode(c.code, c.from, c.to), c.expected);
    }
}

TEST(CodePage, ConvertStringMeasuresAndWrites) {
    const char* text = "A\xE3\x81\x82";
    uint8_t out[16];
    std::memset(out, 0x55, sizeof out);
    // "A" and U+3042 become two 16-bit units plus a terminator, 6 bytes.
    EXPECT_EQ(ConvertString(text, -1, 65001, out, sizeof out, 1200), 6);
    EXPECT_EQ(Out(out, 6), (std::vector<uint8_t>{0x41, 0, 0x42, 0x30, 0, 0}));
    EXPECT_EQ(ConvertString(text, -1, 65001, nullptr, 0, 1200), 6);
    std::memset(out, 0x55, sizeof out);
    // With 4 bytes only "A" and the terminator fit. U+3042 is dropped, and the result counts only
    // what was written.
    EXPECT_EQ(ConvertString(text, -1, 65001, out, 4, 1200), 4);
    EXPECT_EQ(Out(out, 5), (std::vector<uint8_t>{0x41, 0, 0, 0, 0x55}));
    // Below the terminator's size nothing is written.
    EXPECT_EQ(ConvertString(text, -1, 65001, out, 1, 1200), 0);
    // A shorter character after one that does not fit still goes in.
    std::memset(out, 0x55, sizeof out);
    // The emoji needs 4 bytes plus a 2-byte terminator, more than the 4 given, so it is skipped.
    // "B" and the terminator then fill exactly 4.
    EXPECT_EQ(ConvertString("\xF0\x9F\x98\x80"
                            "B",
                            -1, 65001, out, 4, 1200),
              4);
    EXPECT_EQ(Out(out, 4), (std::vector<uint8_t>{0x42, 0, 0, 0}));
}

TEST(CodePage, ConvertStringSamePageCopiesUnits) {
    const char16_t text[] = u"xyz";
    char16_t out[3] = {};
    // The same page copies units up to the size, so 6 bytes hold "xy" and the terminator.
    EXPECT_EQ(ConvertString(text, -1, 1200, out, 6, 1200), 6);
    EXPECT_TRUE(std::u16string(out) == u"xy");
    // The length counts source units, so one unit gives 'x' and the terminator, 4 bytes.
    EXPECT_EQ(ConvertString(text, 1, 1200, nullptr, 0, 1200), 4);
    // An unsupported page gives -1 even when both sides are the same.
    EXPECT_EQ(ConvertString("abc", -1, 1251, nullptr, 0, 1251), -1);
    char small[1];
    EXPECT_EQ(ConvertString(text, -1, 1200, small, 1, 1200), 0);
}

TEST(CodePage, ConvertStringPathsAndUnsupportedPages) {
    struct Case {
        std::string source;
        int length, from, to;
        std::vector<uint8_t> expected;  // including the terminator
    };
    // An unsupported source page yields only a one-byte terminator, and an unsupported target
    // yields nothing at all. An invalid UTF-8 byte ends the text where it stands.
    const Case cases[] = {
        // A length of one unit still takes the whole two-byte character that starts there.
        {"\x82\xA0\x82\xA2", 1, 932, 65001, {0xE3, 0x81, 0x82, 0}},
        {"\x82\xA0", 0, 932, 65001, {0}},
        {std::string("\xF0\x9F\x98\x80", 4), -1, 65001, 1200, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {std::string("\xF0\x9F\x98\x80", 4), -1, 65001, 932, {0}},
        {std::string("\xF0\x9F\x98\x80", 4), -1, 65001, 32766, {0x00, 0xF6, 0x01, 0x00, 0, 0, 0, 0}},
        {"ab\x80"
         "cd",
         -1,
         65001,
         1200,
         {'a', 0, 'b', 0, 0, 0}},
        {"\xE9\x41", -1, 65001, 32765, {0}},  // 0xE9 starts a three-byte character
        {"\xC3\xA9\xE3\x81\x82", -1, 65001, 32765, {0xE9, 0}},
        {"\x80\xA4", -1, 32764, 65001, {0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC, 0}},
        {"\xE9", -1, 1252, 932, {0}},
        {"\xB0\xA1", -1, 949, 65001, {0xEA, 0xB0, 0x80, 0}},
        {"abc", -1, 1251, 65001, {0}},
        {"abc", -1, 65001, 1251, {}},
        {"\xE9", -1, 32765, 1200, {0xE9, 0, 0, 0}},
        {"\xE9", -1, 32765, 932, {0xE9, 0}},  // the pass-through page hands its bytes on as codes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
        uint8_t out[32];
        std::memset(out, 0x55, sizeof out);
        const int n = ConvertString(c.source.c_str(), c.length, c.from, out, sizeof out, c.to);
        EXPECT_EQ(n, int(c.expected.size()));
        EXPECT_EQ(Out(out, int(c.expected.size())), c.expected);
        // Measuring with a null buffer must give the same count as writing.
        EXPECT_EQ(ConvertString(c.source.c_str(), c.length, c.from, nullptr, 0, c.to), n);
    }
}

// Shift-JIS bytes the page does not hold are dropped, not written as a zero unit that
// would cut the text short.
TEST(CodePage, UnmappableShiftJisIsDroppedOnTheDirectPaths) {
    const char* text =
        "A\x85\x40"
        "B";
    for (int to : {1200, 1201, 32766, 32767, 65001, 32765}) {
        SCOPED_TRACE(to);
        uint8_t out[32];
        const int n = ConvertString(text, -1, 932, out, sizeof out, to);
        const int unit = CpUnitSize(to);
        // "A", "B" and the terminator make three units, for example 12 bytes in page 32766.
        EXPECT_EQ(n, 3 * unit);
        // The second unit must be 'B', showing that 0x85 0x40 vanished rather than ending the
        // text.
        EXPECT_EQ(CpGetCharCode(out + unit, to, nullptr), to == 32765 ? 0x42u : 0x42u);
    }
}

TEST(CodePage, ConvertStringBetweenUnicodeForms) {
    const char32_t source[] = U"a\u00E9\u3042\U0001F600";
    const int forms[] = {1200, 1201, 32766, 32767, 65001};
    for (int from : forms)
        for (int to : forms) {
            SCOPED_TRACE(testing::Message() << from << "->" << to);
            uint8_t a[64], b[64], c[64];
            // The source is UTF-32 little-endian: four characters and a terminator in 20 bytes.
            // Each trip through two forms must give those bytes back exactly.
            const int n = ConvertString(source, -1, 32766, a, sizeof a, from);
            ASSERT_GT(n, 0);
            const int m = ConvertString(a, -1, from, b, sizeof b, to);
            ASSERT_GT(m, 0);
            const int k = ConvertString(b, -1, to, c, sizeof c, 32766);
            ASSERT_EQ(k, 20);
            EXPECT_EQ(std::memcmp(c, source, 20), 0);
        }
}

}  // namespace
