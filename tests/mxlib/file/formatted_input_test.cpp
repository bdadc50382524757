// The scanf engine: integer and float conversions against the C library's sscanf where the
// two agree, the layer's own rules, characters, strings and scan sets across code pages.
#include "mxlib/file/formatted_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mxlib/file/code_page.h"

using namespace MxLib;

namespace {

int Scan(const char* text, const char* format, void* a = nullptr, void* b = nullptr, void* c = nullptr) {
    return CpSscanf(65001, 0, 65001, 1200, text, format, a, b, c);
}

TEST(FormattedInput, IntegersAgainstTheCLibrary) {
    struct Case {
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {"%d", "123"},    {"%d", "-17"},    {"%d", "  42abc"},  {"%3d", "12345"},    {"%u", "4000000000"},
        {"%x", "1f"},     {"%X", "ABCDEF"}, {"%x", "-1a"},      {"%o", "777"},       {"%o", "-12"},
        {"%i", "017"},    {"%i", "0x1F"},   {"%i", "-25"},      {"%i", "-0x10"},     {"%2x", "fff"},
        {"%d%d", "1 2"},  {"%d,%d", "3,4"}, {"a%db", "a5b"},    {"%d %d", "7\n\t8"}, {"%*d%d", "5 6"},
        {"%d", "\r\n 9"}, {"%x", "0"},      {"%d:%d", "10:20"}, {"%5d", "-1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " on " << c.text);
        int layer[2] = {-99, -99}, libc[2] = {-99, -99};
        const int n = Scan(c.text, c.format, &layer[0], &layer[1]);
        const int m = std::sscanf(c.text, c.format, &libc[0], &libc[1]);
        EXPECT_EQ(n, m);
        EXPECT_EQ(layer[0], libc[0]);
        EXPECT_EQ(layer[1], libc[1]);
    }
}

TEST(FormattedInput, FloatsAgainstTheCLibrary) {
    const char* texts[] = {"1.5", "-2.25", "150", "1.5e2", "2.5E-3", ".5", "7.", "-0.125e+1", "3e0", "12.75xyz"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        float f = 0, g = 0;
        double d = 0, e = 0;
        EXPECT_EQ(Scan(text, "%f", &f), std::sscanf(text, "%f", &g));
        EXPECT_FLOAT_EQ(f, g);
        EXPECT_EQ(Scan(text, "%lf", &d), std::sscanf(text, "%lf", &e));
        EXPECT_DOUBLE_EQ(d, e);
    }
}

// Where the layer differs from sscanf on purpose.
TEST(FormattedInput, OwnRules) {
    int v = -99;
    EXPECT_EQ(Scan("+17", "%d", &v), 0);  // no '+'
    EXPECT_EQ(v, -99);
    EXPECT_EQ(Scan("0x1F", "%x", &v), 1);  // no 0x prefix: stores 0, leaves x1F
    EXPECT_EQ(v, 0);
    char rest[8] = {};
    EXPECT_EQ(Scan("0x1F", "%x%s", &v, rest), 2);
    EXPECT_STREQ(rest, "x1F");
    EXPECT_EQ(Scan("0x1F", "%i", &v), 1);
    EXPECT_EQ(v, 31);
    EXPECT_EQ(Scan("017", "%i", &v), 1);
    EXPECT_EQ(v, 15);
    v = -99;
    EXPECT_EQ(Scan("0", "%i", &v), 0);
    EXPECT_EQ(v, -99);
    // A literal that differs is passed over, and the scan goes on.
    EXPECT_EQ(Scan("X5", "a%d", &v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(Scan("5", "%0d", &v), 0);
    int w = 0;
    EXPECT_EQ(Scan("3%4", "%d%%%d", &v, &w), 2);
    EXPECT_EQ(w, 4);
    // An unknown letter counts, stores nothing and is matched as text.
    EXPECT_EQ(Scan("q7", "%q%d", &v), 2);
    EXPECT_EQ(v, 7);
    // ... and at the end of the text it does not end the scan: a 'c' after it still counts,
    // as it does after a literal.
    char ch[2] = {};
    EXPECT_EQ(Scan("", "%q%c", ch), 2);
    EXPECT_EQ(Scan("", "q%c", ch), 1);
    EXPECT_EQ(Scan("", "%q%d", &v), 1);
    EXPECT_EQ(Scan("", "%d", &v), 0);
    EXPECT_EQ(Scan("  ", " %d", &v), 0);
}

TEST(FormattedInput, IntegerSizes) {
    unsigned char bytes[8];
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(Scan("-2", "%hd", bytes), 1);
    EXPECT_EQ(bytes[0], 0xFE);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0xEE);
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(Scan("-2", "%ld", bytes), 1);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[4], 0xEE);
    int64_t big = 0;
    EXPECT_EQ(Scan("-9223372036854775807", "%I64d", &big), 1);
    EXPECT_EQ(big, -INT64_MAX);
    EXPECT_EQ(Scan("18446744073709551617", "%I64u", &big), 1);
    EXPECT_EQ(big, 1);  // wraps
    float f = 0;
    EXPECT_EQ(Scan("1.5e2", "%f", &f), 1);
    EXPECT_FLOAT_EQ(f, 150.0f);
    double d = 0;
    EXPECT_EQ(Scan("1e400", "%lf", &d), 1);
    EXPECT_TRUE(d > 1e308);
    EXPECT_EQ(Scan("1e-400", "%lf", &d), 1);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(Scan("-.", "%f", &f), 0);
}

TEST(FormattedInput, DeviceIdentifiers) {
    int vendor = 0;
    const char16_t* id = u"VID_045E&PID_028E";
    EXPECT_EQ(CpSscanf(1200, 1, 65001, 1200, id, u"VID_%4X", &vendor), 1);
    EXPECT_EQ(vendor, 0x45E);
    EXPECT_EQ(CpSscanf(1200, 1, 65001, 1200, id + 9, u"PID_%4X", &vendor), 1);
    EXPECT_EQ(vendor, 0x28E);
    vendor = 0;
    EXPECT_EQ(CpSscanf(1200, 1, 65001, 1200, u"USB\\VID_045E", u"VID_%4X", &vendor), 0);
    EXPECT_EQ(vendor, 0);
}

TEST(FormattedInput, CharactersAndStrings) {
    char s[16];
    std::memset(s, 0x55, sizeof s);
    EXPECT_EQ(Scan("abcdef", "%3s", s), 1);
    EXPECT_STREQ(s, "abc");
    char c[4] = {0, 0, 0, 0};
    EXPECT_EQ(Scan(" x", "%c", c), 1);
    EXPECT_EQ(c[0], ' ');
    EXPECT_EQ(Scan(" x", "%s", s), 1);
    EXPECT_STREQ(s, "x");
    std::memset(c, 0, sizeof c);
    EXPECT_EQ(Scan("abc", "%2c", c), 1);
    EXPECT_EQ(std::string(c), "ab");
    EXPECT_EQ(Scan("", "%c", c), 1);  // counts even at the end of the text
    // Strings in the other width: a narrow call stores 'S' in the wide page.
    char16_t wide[8];
    EXPECT_EQ(Scan("\xC3\xA9t\xC3\xA9 z", "%S", wide), 1);
    EXPECT_TRUE(std::u16string(wide) == u"\u00E9t\u00E9");
    // The width counts units of the destination: two UTF-8 bytes of the three-byte character.
    std::memset(s, 0x55, sizeof s);
    EXPECT_EQ(Scan("a\xE3\x81\x82", "%2s", s), 1);
    EXPECT_STREQ(s, "a");
    // A wide call stores 's' in the wide page and 'S' in the narrow one.
    EXPECT_EQ(CpSscanf(1200, 1, 65001, 1200, u"\u3042b c", u"%s %S", wide, s), 2);
    EXPECT_TRUE(std::u16string(wide) == u"\u3042b");
    EXPECT_STREQ(s, "c");
    // Characters the destination page cannot hold are dropped.
    EXPECT_EQ(CpSscanf(1200, 1, 932, 1200, u"a\U0001F600b", u"%S", s), 1);
    EXPECT_STREQ(s, "ab");
    EXPECT_EQ(Scan("abc", "%*s%d", s), 0);
}

TEST(FormattedInput, ScanSets) {
    char s[32];
    EXPECT_EQ(Scan("abcd", "%[a-c]", s), 1);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(Scan("ab,c", "%[^,]", s), 1);
    EXPECT_STREQ(s, "ab");
    EXPECT_EQ(Scan("zzz", "%[a-c]", s), 1);  // counts with nothing matched
    EXPECT_STREQ(s, "");
    EXPECT_EQ(Scan("c-a", "%[c-a]", s), 1);  // either order
    EXPECT_STREQ(s, "c");
    EXPECT_EQ(Scan("a-b", "%[-a]", s), 1);
    EXPECT_STREQ(s, "a-");
    EXPECT_EQ(Scan("abcabc", "%4[abc]", s), 1);
    EXPECT_STREQ(s, "abca");
    EXPECT_EQ(Scan("abc", "%[abc", s), 0);
    EXPECT_EQ(Scan("abc", "%l[abc]", s), 0);
    // Stored in the text's own page.
    EXPECT_EQ(Scan("\xE3\x81\x82\xE3\x81\x84x", "%[\xE3\x81\x82\xE3\x81\x84]", s), 1);
    EXPECT_STREQ(s, "\xE3\x81\x82\xE3\x81\x84");
    int n = 0;
    EXPECT_EQ(Scan("key=12", "%[^=]=%d", s, &n), 2);
    EXPECT_STREQ(s, "key");
    EXPECT_EQ(n, 12);
}

TEST(FormattedInput, LongTextsAndFormats) {
    std::string text(5000, ' ');
    text += "77";
    int v = 0;
    EXPECT_EQ(Scan(text.c_str(), "%d", &v), 1);
    EXPECT_EQ(v, 77);
    std::string format(3000, ' ');
    format += "%d";
    EXPECT_EQ(Scan("5", format.c_str(), &v), 1);
    EXPECT_EQ(v, 5);
    std::string digits(400, '1');
    int64_t big = 0;
    EXPECT_EQ(Scan(digits.c_str(), "%I64d%d", &big, &v), 2);  // 255 digits, then the rest
}

TEST(FormattedInput, UnsupportedPage) {
    int v = 0;
    EXPECT_EQ(CpSscanf(1251, 0, 65001, 1200, "5", "%d", &v), 0);
}

}  // namespace
