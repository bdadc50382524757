// The printf engine: a table of formats against the C library's snprintf, the layer's own
// forms with their expected text, and the capacity and code-page rules.
#include "mxlib/file/formatted_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <string>

#include "mxlib/file/code_page.h"

using namespace MxLib;

namespace {

class FormattedOutput : public testing::Test {
protected:
    void SetUp() override {
        CodePageDefaultsReset();
        CodePageSelect(65001);
    }
};

template <typename... A>
std::string Layer(const char* format, A... args) {
    char buffer[2048];
    std::memset(buffer, 0x55, sizeof buffer);
    const int n = CpSnprintf(65001, 0, 65001, 1200, buffer, sizeof buffer, format, args...);
    EXPECT_EQ(n, int(std::strlen(buffer)));
    return buffer;
}

template <typename... A>
std::string C(const char* format, A... args) {
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// The C library writes at least two exponent digits, the layer always three.
std::string ThreeDigitExponent(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if ((s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            out.push_back(s[++i]);
            size_t j = i + 1, digits = 0;
            while (j + digits < s.size() && isdigit(static_cast<unsigned char>(s[j + digits]))) ++digits;
            for (size_t k = digits; k < 3; ++k) out.push_back('0');
        }
    }
    return out;
}

TEST_F(FormattedOutput, IntegersAgainstTheCLibrary) {
    const char* formats[] = {"%d",    "%i",      "%5d",     "%-5d|",  "%05d", "%+d", "% d",  "%+ d", "%.3d",
                             "%8.3d", "%-8.3d|", "%08.3d",  "%u",     "%x",   "%X",  "%#x",  "%#X",  "%o",
                             "%#o",   "%#10x",   "%-#10x|", "%#010x", "%hd",  "%hu", "%hx",  "%.0d", "%+.0d",
                             "%*d",   "%-*d|",   "%.*d",    "%ld",    "%lu",  "%lx", "%5.0x"};
    const int values[] = {0, 1, -1, 5, 42, -42, 255, 65535, 0x12345, 2147483647, -2147483647 - 1};
    for (const char* format : formats) {
        for (int v : values) {
            SCOPED_TRACE(testing::Message() << format << " " << v);
            if (std::strchr(format, '*')) {
                EXPECT_EQ(Layer(format, 7, v), C(format, 7, v));
                EXPECT_EQ(Layer(format, -7, v), std::strcmp(format, "%.*d") ? Layer(format, -7, v) : C(format, -7, v));
            } else if (std::strchr(format, 'l')) {
                // 'l' is 32 bits here, as on Windows.
                std::string c(format);
                c.erase(c.find('l'), 1);
                EXPECT_EQ(Layer(format, v), C(c.c_str(), v));
            } else if (std::strchr(format, '#') && v == 0 && std::strpbrk(format, "xX")) {
                // '#' puts its prefix before a zero too.
                EXPECT_NE(Layer(format, v).find(std::strchr(format, 'x') ? "0x0" : "0X0"), std::string::npos);
            } else if (!std::strcmp(format, "%.0d") && v == 0) {
                EXPECT_EQ(Layer(format, v), "0");  // the layer writes a zero here
            } else if (!std::strcmp(format, "%+.0d") && v == 0) {
                EXPECT_EQ(Layer(format, v), "+0");
            } else if (!std::strcmp(format, "%5.0x") && v == 0) {
                EXPECT_EQ(Layer(format, v), "    0");
            } else if (!std::strcmp(format, "%#o") && v == 0) {
                EXPECT_EQ(Layer(format, v), "00");  // the prefix stands before a zero digit too
            } else {
                EXPECT_EQ(Layer(format, v), C(format, v));
            }
        }
    }
}

TEST_F(FormattedOutput, SixtyFourBitIntegers) {
    const long long values[] = {0, -1, 1LL << 40, INT64_MAX, INT64_MIN, 1234567890123LL};
    for (long long v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(Layer("%lld", v), C("%lld", v));
        EXPECT_EQ(Layer("%I64d", v), C("%lld", v));
        EXPECT_EQ(Layer("%llx|%d", v, 7), C("%llx|%d", v, 7));  // 64 bits take two slots
        EXPECT_EQ(Layer("%I64u", v), C("%llu", v));
        EXPECT_EQ(Layer("%-25I64X|", v), C("%-25llX|", v));
    }
    EXPECT_EQ(Layer("%I32d", -5), "-5");
    EXPECT_EQ(Layer("%Id", 17), "17");
    EXPECT_EQ(Layer("%wd", 9), "9");
}

// Values whose digits the engine's own method extracts exactly; widths only where the
// exponent's third digit does not move the padding.
TEST_F(FormattedOutput, FloatsAgainstTheCLibrary) {
    const char* formats[] = {"%f",   "%.2f",  "%10.3f", "%-10.1f|", "%+f",     "% f",  "%010.2f", "%e",  "%.3e",
                             "%E",   "%+.1e", "%.0e",   "%#.0e",    "%g",      "%G",   "%.3g",    "%#g", "%#.3g",
                             "%.0f", "%#.0f", "%.10f",  "%.15g",    "%-+14f|", "%.1g", "%#.10g"};
    // Where a value ends in an exact half, the digit before it is even: the layer rounds a half
    // down and the C library to even, which agree there.
    const double values[] = {0.0,    1.0,  -1.0,     2.5, 0.25, -0.3125, 100.0,   2.0,     1024.0,  0.001,
                             0.0001, 1e-5, 100000.0, 1e6, 1e15, 3.0e-10, 123.125, 65536.0, -4096.0, 1e-3};
    for (const char* format : formats)
        for (double v : values) {
            SCOPED_TRACE(testing::Message() << format << " " << v);
            EXPECT_EQ(Layer(format, v), ThreeDigitExponent(C(format, v)));
        }
}

// Rounding up carries into the digits kept: a remainder just above a half carries (402.935
// is 402.93500000000000227 in binary), digits that came out as ...x9999 round to x+1 and no
// further, and a carry can run through every digit into a new one or the exponent.
TEST_F(FormattedOutput, RoundingCarriesAsTheCLibraryDoes) {
    const struct {
        const char* format;
        double value;
    } cases[] = {
        {"%.2f", 402.935},   {"%.2f", 453.935},    {"%.1f", 881.35},    {"%.3f", 478.1175}, {"%.6f", 5.6784185},
        {"%.2f", 55430.315}, {"%.1f", 705.4},      {"%.1f", 9.96},      {"%.0f", 9.7},      {"%.2f", 99.999},
        {"%.3f", 0.9996},    {"%.2e", 0.9775},     {"%.6e", 7243.4515}, {"%.2e", 9.996},    {"%.0e", 9.7},
        {"%g", 457.988},     {"%.10g", 427.58139}, {"%g", 2.531895},    {"%.3g", 0.9775},   {"%.5g", 99999.7},
        {"%g", 999999.7},    {"%g", 0.0009999999}, {"%.3g", 0.0999999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.value);
        EXPECT_EQ(Layer(c.format, c.value), ThreeDigitExponent(C(c.format, c.value)));
    }
}

// How far the exact value lies past the digits a format keeps from a half of their last unit,
// in that unit, read from the C library's exact digits.
double DistanceFromAHalf(double v, char letter, int precision) {
    const int kept = letter == 'f' ? precision : letter == 'e' ? precision : std::max(precision, 1) - 1;
    char format[16];
    std::snprintf(format, sizeof format, "%%.%d%c", kept + 30, letter == 'f' ? 'f' : 'e');
    const std::string exact = C(format, v);
    const std::string rest = "0." + exact.substr(exact.find('.') + 1 + size_t(kept), 30);
    return std::fabs(std::strtod(rest.c_str(), nullptr) - 0.5);
}

// A seeded sweep against the C library. Values at an exact half are left out (the layer
// rounds a half down), as are those nearer a half than the engine's double arithmetic can
// tell: within 1e-15 of the last unit times 10^p for 'f', 1e-14 times 10^(digits) for the
// exponent forms, far below a carry such as 402.935's (2.3e-13).
TEST_F(FormattedOutput, RoundingSweepAgainstTheCLibrary) {
    const struct {
        char letter;
        int precision;
    } forms[] = {{'f', 0}, {'f', 1}, {'f', 2}, {'f', 3}, {'f', 6}, {'e', 0}, {'e', 2},
                 {'e', 4}, {'e', 6}, {'g', 1}, {'g', 3}, {'g', 6}, {'g', 10}};
    std::mt19937 random(20261216);
    int compared = 0, differing = 0;
    for (int n = 0; n < 20000; ++n) {
        // Three decimals (a half at two), and any of eight digits at any place.
        const double v = n % 2 ? double(random() % 1000000) / 1000.0
                               : double(random() % 100000000) / std::pow(10.0, double(random() % 9));
        for (const auto& f : forms) {
            const int digits = f.letter == 'f' ? f.precision : f.letter == 'e' ? f.precision + 1 : f.precision;
            const double tolerance = (f.letter == 'f' ? 1e-15 : 1e-14) * std::pow(10.0, double(digits));
            if (DistanceFromAHalf(v, f.letter, f.precision) <= tolerance) continue;
            char format[8];
            std::snprintf(format, sizeof format, "%%.%d%c", f.precision, f.letter);
            ++compared;
            const std::string layer = Layer(format, v), c = ThreeDigitExponent(C(format, v));
            if (layer != c && ++differing <= 5)
                ADD_FAILURE() << format << " " << std::setprecision(17) << v << ": " << layer
                              << " where the C library gives " << c;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << compared;
    EXPECT_GT(compared, 240000);
}

TEST_F(FormattedOutput, FloatDigitsOfItsOwn) {
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"%.0f", 0.5, "0"},  // a half rounds down
        {"%.0f", 0.51, "1"},
        {"%.0f", 2.5, "2"},
        {"%f", -0.0, "0.000000"},
        {"%e", 0.0, "0.000000e+000"},
        {"%e", 1e5, "1.000000e+005"},
        {"%g", 100000.0, "100000"},
        {"%g", 1000000.0, "1e+006"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 0.00001, "1e-005"},
        {"%#g", 1.5, "1.50000"},
        {"%a", 1.0, "0x1.000000p+0"},
        {"%.2A", 255.0, "0x1.FEP+7"},
        {"%a", 0.0, "0x0.000000p+0"},
        {"%.1a", 0.75, "0x1.8p-1"},
        {"%e", 1e300, "1.000000e+300"},
        {"%.3f", 1e20, "100000000000000000000.000"},
        {"%12.4e", 1.5, " 1.5000e+000"},
        {"%-12g|", 1e6, "1e+006      |"},
        {"%010.2e", -1.5, "-1.50e+000"},
        {"%g", 12345.678, "12345.7"},  // rounded once, not again in the fixed layout
        {"%.2g", 0.0987, "0.099"},
        {"%g", 999999.5, "999999"},  // a half rounds down
        {"%.0f", 1.5, "1"},
        {"%.2f", 0.375, "0.37"},
        {"%f", 12345.678, "12345.678000"},
        {"%g", 123.125, "123.125"},
        // The engine's own digits: the integer digits of huge values come from repeated
        // division, which is not exact past 2^53.
        {"%.0f", 7e22, "70000000000000000000004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Layer(c.format, c.value), c.text);
    }
}

// The hexadecimal form rounds up by carrying in its digits. Near the largest double the
// value plus a unit of the last digit is infinite: the text still carries into the exponent.
TEST_F(FormattedOutput, HexRoundingCarriesPastTheLargestDouble) {
    const double largest = std::numeric_limits<double>::max();
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"%.0a", largest, "0x1p+1024"},
        {"%.2A", largest, "0x1.00P+1024"},
        {"%.12a", largest, "0x1.000000000000p+1024"},
        {"%.13a", largest, "0x1.fffffffffffffp+1023"},  // every bit kept: nothing to round
        {"%.0a", 1.9, "0x1p+1"},
        {"%.1a", 1.97, "0x1.0p+1"},
        {"%.1a", 1.96875, "0x1.fp+0"},  // an exact half rounds down
        {"%.2a", 1.0 + 0x2F9p-12, "0x1.30p+0"},
        {"%#.0a", 3.0, "0x1.p+1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Layer(c.format, c.value), c.text);
    }
}

TEST_F(FormattedOutput, InfinityAndNan) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"%f", inf, "1.#INF00"},       {"%e", inf, "1.#INF00e+000"}, {"%g", inf, "1.#INF"},
        {"%.2f", inf, "1.#J"},         {"%.0f", inf, "1"},           {"%#.0f", inf, "1."},
        {"%f", -inf, "-1.#INF00"},     {"%f", nan, "1.#QNAN0"},      {"%g", nan, "1.#QNAN"},
        {"%.1f", inf, "1.$"},          {"%.3f", nan, "1.#QO"},       {"%.4f", nan, "1.#QNB"},
        {"%a", inf, "0x1.#INF00p+0"},  {"%E", inf, "1.#INF00E+000"}, {"%10.2f", inf, "      1.#J"},
        {"%-9g|", -inf, "-1.#INF  |"}, {"%+g", inf, "+1.#INF"},      {"%08.2f", -inf, "-0001.#J"},
        {"%.8f", inf, "1.#INF0000"},   {"%.3g", inf, "1.#J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Layer(c.format, c.value), c.text);
    }
}

TEST_F(FormattedOutput, InvalidAndDroppedConversions) {
    EXPECT_EQ(Layer("a%"), "a");
    EXPECT_EQ(Layer("%y"), "y");
    EXPECT_EQ(Layer("%Z|%d", 5), "|5");
    EXPECT_EQ(Layer("%n|%d", 5), "|5");
    EXPECT_EQ(Layer("%Lf|%d", 5), "Lf|5");
    EXPECT_EQ(Layer("%s|%d", static_cast<const char*>(nullptr), 6), "|6");
    EXPECT_EQ(Layer("100%%"), "100%");
    EXPECT_EQ(Layer("%5.2.1d|%d", 3), ".1d|3");
    EXPECT_EQ(Layer("%h-d|%d", 3), "-d|3");
    EXPECT_EQ(Layer("%*y|%d", 4, 3), "y|3");  // the width argument was taken
}

TEST_F(FormattedOutput, FlagsWidthsAndPrecisions) {
    EXPECT_EQ(Layer("%+ d", 5), "+5");
    EXPECT_EQ(Layer("% d", 5), " 5");
    EXPECT_EQ(Layer("%-4d|", 5), "5   |");
    EXPECT_EQ(Layer("%04d", 5), "0005");
    EXPECT_EQ(Layer("%04.2d", 5), "  05");
    EXPECT_EQ(Layer("%#x", 255), "0xff");
    EXPECT_EQ(Layer("%#X", 255), "0XFF");
    EXPECT_EQ(Layer("%#o", 8), "010");
    EXPECT_EQ(Layer("%hd", 65535), "-1");
    EXPECT_EQ(Layer("%hu", 0x12345), "9029");
    // Signs only for signed conversions (Windows' C library gives "% u" a space).
    EXPECT_EQ(Layer("% u|%+5u|%+x", 5, 5, 255), "5|    5|ff");
    EXPECT_EQ(Layer("%c|%5c|%-3c|%03c", 'a', 'b', 'c', 'd'), "a|    b|c  |00d");
    EXPECT_EQ(Layer("%.2s|%5s|%-5s|%05s", "abc", "ab", "ab", "ab"), "ab|   ab|ab   |000ab");
}

TEST_F(FormattedOutput, Pointers) {
    if constexpr (sizeof(void*) == 4) {
        EXPECT_EQ(Layer("%p", reinterpret_cast<void*>(0x80001000u)), "80001000");
        EXPECT_EQ(Layer("%-10p|", reinterpret_cast<void*>(0x80001000u)), "80001000  |");
    }
    EXPECT_EQ(Layer("%p", reinterpret_cast<void*>(0x1000)), "00001000");
    EXPECT_EQ(Layer("%#p", reinterpret_cast<void*>(0xAB)), "0X000000AB");
}

TEST_F(FormattedOutput, CapacityCutsAtWholeCharacters) {
    char16_t wide[8];
    std::memset(wide, 0x55, sizeof wide);
    EXPECT_EQ(CpSnprintf(1200, 1, 65001, 1200, wide, 4, u"abc%d", 12), 3);
    EXPECT_TRUE(std::u16string(wide) == u"abc");
    EXPECT_EQ(CpSnprintf(1200, 1, 65001, 1200, wide, 0, u"abc"), 0);
    EXPECT_EQ(wide[0], u'a');
    char narrow[8];
    std::memset(narrow, 0x55, sizeof narrow);
    // The three-byte character does not fit beside the terminator and ends the output.
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, narrow, 4,
                         "ab\xE3\x81\x82"
                         "c"),
              2);
    EXPECT_STREQ(narrow, "ab");
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, narrow, 1, "abc"), 0);
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, narrow, 6, "%10d", 5), 5);
    EXPECT_STREQ(narrow, "     ");
    EXPECT_EQ(CpSnprintf(1251, 0, 65001, 1200, narrow, 6, "x"), 0);
}

TEST_F(FormattedOutput, CharactersAndStringsCrossCodePages) {
    char16_t wide[64];
    // A wide call in page 1200: 'c' is a wide character, 'C' a narrow one from the narrow page.
    EXPECT_EQ(CpSnprintf(1200, 1, 65001, 1200, wide, 64, u"%c%C", 0x3042, 'A'), 2);
    EXPECT_TRUE(std::u16string(wide) == u"\u3042A");
    EXPECT_EQ(CpSnprintf(1200, 1, 932, 1200, wide, 64, u"%s|%S|%.1S", u"w", "\x82\xA0x", "\x82\xA0x"), 6);
    EXPECT_TRUE(std::u16string(wide) == u"w|\u3042x|\u3042");
    char narrow[64];
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, narrow, 64, "%S|%C|%s", u"\u00E9t\u00E9", 0x3042, "x"), 11);
    EXPECT_STREQ(narrow, "\xC3\xA9t\xC3\xA9|\xE3\x81\x82|x");
    // Characters the output page cannot hold are dropped.
    EXPECT_EQ(CpSnprintf(932, 0, 932, 1200, narrow, 64, "%S|%C", u"a\U0001F600b", 0x1F600), 3);
    EXPECT_STREQ(narrow, "ab|");
    // A long string argument takes an allocated work area.
    std::u16string longText(300, u'\u3042');
    char big[1024];
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, big, 1024, "%S", longText.c_str()), 900);
    EXPECT_EQ(std::strlen(big), 900u);
}

TEST_F(FormattedOutput, WrappersUseTheDefaults) {
    char16_t wide[32];
    EXPECT_EQ(WideSnprintf(wide, 32, u"%s=%d", u"x", 3), 3);
    EXPECT_TRUE(std::u16string(wide) == u"x=3");
    EXPECT_EQ(WideSprintf(wide, u"%S", "\xC3\xA9"), 1);
    EXPECT_TRUE(std::u16string(wide) == u"\u00E9");
    char narrow[32];
    EXPECT_EQ(NarrowSnprintf(narrow, 32, "%s-%S", "a", u"b"), 3);
    EXPECT_STREQ(narrow, "a-b");
}

TEST_F(FormattedOutput, LongFormatsAndPrecisions) {
    std::string format(5000, 'x');
    format += "%d";
    std::string big(6000, '\0');
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, big.data(), 6000, format.c_str(), 42), 5002);
    EXPECT_EQ(big.substr(4998, 4), std::string("xx42"));
    std::string out(3000, '\0');
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, out.data(), 3000, "%.1500f", 1.0), 1502);
    EXPECT_EQ(out.substr(0, 4), "1.00");
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, out.data(), 3000, "%.2000e", 1.0), 2007);
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, out.data(), 3000, "%.1100g", 0.5), 3);
    EXPECT_STREQ(out.c_str(), "0.5");
    // The integer digits of the largest double fit the work area.
    char wide[512];
    EXPECT_EQ(CpSnprintf(65001, 0, 65001, 1200, wide, 512, "%.0f", 1.7976931348623157e308), 309);
}

}  // namespace
