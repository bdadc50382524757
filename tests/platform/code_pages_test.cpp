// The platform's own multibyte conversion, which the layer builds its tables from.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/services.h"
#include "support/locale_variables.h"

namespace {

Platform::CodePageService& Service() {
    return *Platform::NativeServices().codePages;
}

TEST(PlatformCodePages, ConvertsValidInputWithItsTerminator) {
    char16_t out[8] = {};
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "\x82\xA0", out, 8), 2);
    EXPECT_EQ(out[0], 0x3042);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(1252, "\x80", out, 8), 2);
    EXPECT_EQ(out[0], 0x20AC);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(936, "\xC4\xE3", out, 8), 2);
    EXPECT_EQ(out[0], 0x4F60);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(949, "AB", out, 8), 3);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(950, "", out, 8), 1);
}

TEST(PlatformCodePages, RefusesInvalidInputAndShortOutput) {
    char16_t out[8] = {};
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "\x82", out, 8), 0);      // lead byte alone
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "\x81\x7F", out, 8), 0);  // no such trail byte
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "abc", out, 2), 0);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(932, "a", nullptr, 8), 0);
    EXPECT_EQ(Service().MultiByteToUtf16Strict(12345, "a", out, 8), 0);
}

// The C library's iconv and Windows write the same here: where a Shift-JIS character has
// several codes, the lowest outside the NEC-selected IBM rows; where a page lacks a character,
// its best fit; where there is none, "?".
struct Encoding {
    int codePage;
    std::u16string_view text;
    std::string_view bytes;
};

constexpr Encoding kEncodings[] = {
    {932, u"a\u3042z", "a\x82\xA0z"},
    {932, u"\u2252", "\x81\xE0"},  // also 87 90
    {932, u"\u2235", "\x81\xE6"},  // also 87 9A, FA 5B
    {932, u"\u00AC", "\x81\xCA"},
    {932, u"\u2160", "\x87\x54"},  // also FA 4A
    {932, u"\u2116", "\x87\x82"},  // also FA 59
    {932, u"\u2170", "\xFA\x40"},  // also EE EF
    {932, u"\u0E01x", "?x"},
    {1252, u"\u0141ukasz", "Lukasz"},
    {1252, u"\u20AC", "\x80"},
    {1252, u"\u3042x", "?x"},
    {1252,
     u"a\xD800"
     u"b",
     "a?b"},
    {936, u"\u4F60", "\xC4\xE3"},
    {949, u"\uAC00", "\xB0\xA1"},
    {950, u"\u4E2D", "\xA4\xA4"},
    {12345, u"a\u00E9", "a?"},
};

TEST(PlatformCodePages, EncodesAsTheSystemWrites) {
    for (const Encoding& c : kEncodings) {
        SCOPED_TRACE(testing::Message() << c.codePage << " " << testing::PrintToString(std::u16string(c.text)));
        std::string out = "keep";
        Service().Utf16ToMultiByte(c.codePage, c.text, out);
        EXPECT_EQ(out, "keep" + std::string(c.bytes));
    }
}

TEST(PlatformCodePages, ReportsTheSystemPages) {
    EXPECT_GT(Service().OemCodePage(), 0);
    EXPECT_GT(Service().AnsiCodePage(), 0);
}

#ifndef _WIN32
// The system's ANSI page on Linux is the one Windows gives the language of the locale the
// environment names (LC_ALL, then LC_CTYPE, then LANG); the OEM page stays the East Asian
// page or 850, which the layer reads as its Western systems' default.
TEST(IconvCodePages, AnsiPageFollowsTheLocaleLanguage) {
    const struct {
        const char* all;
        const char* ctype;
        const char* lang;
        int ansi;
        int oem;
    } cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", 1251, 850},
        {nullptr, nullptr, "uk_UA.UTF-8", 1251, 850},
        {nullptr, nullptr, "bg_BG.UTF-8", 1251, 850},
        {nullptr, nullptr, "sr_RS", 1251, 850},
        {nullptr, nullptr, "sr_RS@latin", 1250, 850},
        {nullptr, nullptr, "pl_PL.UTF-8", 1250, 850},
        {nullptr, nullptr, "cs_CZ.ISO-8859-2", 1250, 850},
        {nullptr, nullptr, "hu_HU", 1250, 850},
        {nullptr, nullptr, "el_GR.UTF-8", 1253, 850},
        {nullptr, nullptr, "tr_TR.UTF-8", 1254, 850},
        {nullptr, nullptr, "he_IL.UTF-8", 1255, 850},
        {nullptr, nullptr, "ar_EG.UTF-8", 1256, 850},
        {nullptr, nullptr, "fa_IR", 1256, 850},
        {nullptr, nullptr, "lt_LT.UTF-8", 1257, 850},
        {nullptr, nullptr, "et_EE", 1257, 850},
        {nullptr, nullptr, "vi_VN", 1258, 850},
        {nullptr, nullptr, "th_TH.UTF-8", 874, 850},
        {nullptr, nullptr, "ja_JP.UTF-8", 932, 932},
        {nullptr, nullptr, "ko_KR.EUC-KR", 949, 949},
        {nullptr, nullptr, "zh_TW.UTF-8", 950, 950},
        {nullptr, nullptr, "zh_HK", 950, 950},
        {nullptr, nullptr, "zh_CN.UTF-8", 936, 936},
        {nullptr, nullptr, "zh_SG", 936, 936},
        {nullptr, nullptr, "de_DE.UTF-8", 1252, 850},
        {nullptr, nullptr, "en_US", 1252, 850},
        {nullptr, nullptr, "C.UTF-8", 1252, 850},
        {nullptr, nullptr, "POSIX", 1252, 850},
        {nullptr, nullptr, "kok_IN", 1252, 850},  // Konkani: a code that only begins like Korean's
        {nullptr, nullptr, nullptr, 1252, 850},
        {"ru_RU.UTF-8", "el_GR.UTF-8", "ja_JP.UTF-8", 1251, 850},
        {nullptr, "el_GR.UTF-8", "ja_JP.UTF-8", 1253, 850},
        {"", "", "pl_PL.UTF-8", 1250, 850},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
                                        << (c.lang ? c.lang : "-"));
        TestSupport::LocaleVariables locale(c.all, c.ctype, c.lang);
        EXPECT_EQ(Service().AnsiCodePage(), c.ansi);
        EXPECT_EQ(Service().OemCodePage(), c.oem);
    }
}
#endif

}  // namespace
