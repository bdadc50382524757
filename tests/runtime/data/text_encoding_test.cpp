// The runtime's text conversion: rings, replacement of invalid input, code-page texts with
// escape spans, UTF-8 validity and the two width rules.
#include "runtime/data/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/headless.h"
#include "runtime/catalogue/language_slots.h"
#if !defined(_WIN32)
#include "ansi_page_oracle.inc"
#include "support/locale_variables.h"
#endif

namespace {

TEST(TextEncoding, LocaleCodePage) {
    EXPECT_EQ(LocaleCodePage("jpn_jpn.932"), 932);
    EXPECT_EQ(LocaleCodePage("kor.949x"), 949);
    EXPECT_EQ(LocaleCodePage("1252"), 1252);
    EXPECT_EQ(LocaleCodePage("SJIS"), 0);
    EXPECT_EQ(LocaleCodePage("a.b.950"), 0);
    EXPECT_EQ(LocaleCodePage(""), 0);
    EXPECT_EQ(LocaleCodePage(nullptr), 0);
    EXPECT_EQ(LocaleCodePage(".99999999999"), 0);
}

TEST(TextEncoding, RingsKeepTenResults) {
    const char16_t* first = Utf8ToWide("first");
    const char16_t* second = Utf8ToWide("second");
    for (int i = 0; i < 8; ++i) Utf8ToWide("filler");
    // Nine more calls after it: still valid.
    EXPECT_TRUE(std::u16string(first) == u"first");
    // The eleventh takes the first one's slot; the second stays.
    Utf8ToWide("eleventh");
    EXPECT_TRUE(std::u16string(second) == u"second");
    // Each function has its own ring.
    const char* narrow = WideToUtf8(u"keep");
    for (int i = 0; i < 20; ++i) Utf8ToWide("x");
    EXPECT_STREQ(narrow, "keep");
}

TEST(TextEncoding, RingsBelongToTheirThread) {
    const char16_t* mine = Utf8ToWide("main");
    std::thread other([] {
        for (int i = 0; i < 25; ++i) Utf8ToWide("other");
    });
    other.join();
    EXPECT_TRUE(std::u16string(mine) == u"main");
}

TEST(TextEncoding, Utf8AndUtf16WithReplacement) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"A\xE3\x81\x82", u"A\u3042"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\x80z", u"a\uFFFDz"},
        {"\xC3", u"\uFFFD"},
        {"\xC3\x41", u"\uFFFDA"},
        {"\xE3\x81", u"\uFFFD"},                  // a cut-short sequence is one replacement
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFF", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_TRUE(std::u16string(Utf8ToWide(c.utf8.c_str())) == c.utf16);
    }
    EXPECT_STREQ(WideToUtf8(u"A\u3042\U0001F600"), "A\xE3\x81\x82\xF0\x9F\x98\x80");
    EXPECT_STREQ(WideToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
    EXPECT_STREQ(WideToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
    EXPECT_STREQ(WideToUtf8(nullptr), "");
}

TEST(TextEncoding, CodePageTexts) {
    int length = -1;
    EXPECT_EQ(CodePageToUtf8("jpn_jpn.932", "\x82\xA0", &length), "\xE3\x81\x82");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(CodePageToUtf8("jpn_jpn.932", "", &length), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(CodePageToUtf8("kor_kor.949", "\xB0\xA1"), "\xEA\xB0\x80");
    EXPECT_EQ(CodePageToUtf8("chs.936", "\xC4\xE3"), "\xE4\xBD\xA0");
    EXPECT_EQ(CodePageToUtf8("cht.950", "\xA4\xA4"), "\xE4\xB8\xAD");
    EXPECT_EQ(CodePageToUtf8("enu.1252", "caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(CodePageToUtf8("utf.65001", "\xC3\xA9"), "\xC3\xA9");
    // Invalid bytes become U+FFFD; a bad pair gives up only its lead byte.
    EXPECT_EQ(CodePageToUtf8("jpn.932",
                             "\x85\x40"
                             "A"),
              "\xEF\xBF\xBD@A");
    EXPECT_EQ(CodePageToUtf8("jpn.932", "A\x82"), "A\xEF\xBF\xBD");
    EXPECT_TRUE(std::u16string(CodePageToWide("jpn.932", "\x82\xA0z")) == u"\u3042z");
    EXPECT_STREQ(WideToCodePage("jpn.932", u"\u3042z"), "\x82\xA0z");
    EXPECT_STREQ(WideToCodePage("jpn.932", u"\u0E01\U0001F600"), "??");
    EXPECT_STREQ(Utf8ToCodePage("jpn.932", "\xE3\x81\x82"), "\x82\xA0");
    EXPECT_STREQ(Utf8ToCodePage("enu.1252", "\xE2\x82\xAC"), "\x80");
    // A byte-order mark is left out only before more text.
    EXPECT_STREQ(WideToCodePage("enu.1252", u"\uFEFF"), "?");
    EXPECT_STREQ(WideToCodePage("enu.1252", u"\uFEFFA"), "A");
    EXPECT_STREQ(WideToCodePage("enu.1252", u"\uFFFEA"), "A");
    // A page the layer has no table of is read by the system.
    EXPECT_EQ(CodePageToUtf8("rus.1251", "ab\xE9"), "ab\xD0\xB9");
    // One the system does not know either keeps ASCII only.
    EXPECT_EQ(CodePageToUtf8("xx.12345", "ab\xE9"), "ab\xEF\xBF\xBD");
}

#if !defined(_WIN32)
// The system pages the layer has no table of (Thai, Central European, Cyrillic, Greek,
// Turkish, Hebrew, Arabic, Baltic, Vietnamese) read as Python's codecs read them: every byte
// but zero, in one text, a byte the page lacks giving U+FFFD.
TEST(TextEncoding, PagesWithoutATableReadAsTheSystemReadsThem) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    for (const oracle::AnsiPage& page : oracle::kAnsiPages) {
        SCOPED_TRACE(page.page);
        const std::string locale = "xx." + std::to_string(page.page);
        const std::string expected(reinterpret_cast<const char*>(page.utf8), page.size);
        EXPECT_EQ(CodePageToUtf8(locale.c_str(), all), expected);
        EXPECT_TRUE(std::u16string(CodePageToWide(locale.c_str(), all.c_str())) ==
                    std::u16string(Utf8ToWide(expected.c_str())));
        // A zero byte passes as it stands.
        EXPECT_EQ(CodePageToUtf8(locale.c_str(), std::string_view("A\0B", 3)), std::string("A\0B", 3));
    }
}
#endif

#if !defined(_WIN32)
// On Linux the system's page of a language slot without one (7 to 9) is the page Windows
// gives the locale's language: a Russian, Polish or Greek player reads the game's bytes as
// Python's codecs read them in that page.
TEST(TextEncoding, SlotsWithoutAPageReadTheLocalesPageOnLinux) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    const int32_t was = DataLanguageSlot;
    DataLanguageSlot = 7;
    const struct {
        const char* locale;
        int page;
    } cases[] = {{"ru_RU.UTF-8", 1251}, {"pl_PL.UTF-8", 1250}, {"el_GR.UTF-8", 1253}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        TestSupport::LocaleVariables locale(nullptr, nullptr, c.locale);
        const oracle::AnsiPage* page = nullptr;
        for (const oracle::AnsiPage& p : oracle::kAnsiPages)
            if (p.page == c.page) page = &p;
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(CodePageToUtf8(DataLocaleName(), all),
                  std::string(reinterpret_cast<const char*>(page->utf8), page->size));
        if (c.page == 1251) {
            EXPECT_EQ(CodePageToUtf8(DataLocaleName(), "\xCF\xF0\xE8"), "При");
        }
    }
    DataLanguageSlot = was;
}
#endif

// A game whose language slot names no page (slots 7 to 9) reads its data in the system's
// ANSI page, also where the layer has no table of it.
TEST(TextEncoding, SlotsWithoutAPageReadTheSystemsPage) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    platform.codePages.ansiCodePage = 1251;
    const int32_t was = DataLanguageSlot;
    for (int32_t slot : {7, 8, 9}) {
        DataLanguageSlot = slot;
        EXPECT_EQ(CodePageToUtf8(DataLocaleName(), "\xCF\xF0\xE8"), "\xD0\x9F\xD1\x80\xD0\xB8") << slot;
        EXPECT_STREQ(Utf8ToCodePage(DataLocaleName(), "\xD0\x9F\xD1\x80\xD0\xB8"), "\xCF\xF0\xE8") << slot;
    }
    DataLanguageSlot = was;
}

// Written as the system writes them: of several Shift-JIS codes the one Windows picks, and a
// best fit for a character the page lacks (the C library's iconv agrees on these).
TEST(TextEncoding, CodePageTextsTakeTheSystemsCodes) {
    struct Case {
        const char* locale;
        const char* utf8;
        const char* bytes;
    };
    const Case cases[] = {
        {"jpn_jpn.932", "\xE2\x89\x92", "\x81\xE0"},   // U+2252, not 87 90
        {"jpn_jpn.932", "\xE2\x88\xB5", "\x81\xE6"},   // U+2235, not FA 5B
        {"jpn_jpn.932", "\xC2\xAC", "\x81\xCA"},       // U+00AC
        {"jpn_jpn.932", "\xE2\x85\xA0", "\x87\x54"},   // U+2160, not FA 4A
        {"jpn_jpn.932", "\xE2\x84\x96", "\x87\x82"},   // U+2116, not FA 59
        {"jpn_jpn.932", "\xE2\x85\xB0", "\xFA\x40"},   // U+2170, not EE EF
        {"enu_usa.1252", "\xC5\x81ukasz", "Lukasz"},   // U+0141
        {"enu_usa.1252", "\xE3\x81\x82!", "?!"},       // U+3042
        {"jpn_jpn.932", "\xE0\xB8\x81!", "?!"},        // U+0E01
        {"jpn_jpn.932", "a\xF0\x9F\x98\x80!", "a?!"},  // one "?" for a pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_STREQ(Utf8ToCodePage(c.locale, c.utf8), c.bytes);
        EXPECT_STREQ(WideToCodePage(c.locale, Utf8ToWide(c.utf8)), c.bytes);
    }
}

TEST(TextEncoding, EscapeSpansStayRaw) {
    const std::string text =
        "\x82\xA0"
        "\x01\x03\x41\x42"
        "\x82\xA2";
    EXPECT_EQ(EscapedCodePageToUtf8("jpn.932", text),
              "\xE3\x81\x82"
              "\x01\x03\x41\x42"
              "\xE3\x81\x84");
    // Bytes inside a span are never converted, even when they look like a lead byte.
    EXPECT_EQ(EscapedCodePageToUtf8("jpn.932",
                                    "\x01\x02\x82"
                                    "A"),
              "\x01\x02\x82"
              "A");
    // A length of 16 or more: the whole text converts as plain text, 0x01 and all.
    const std::string bad =
        "a\x01\x10"
        "b";
    EXPECT_EQ(EscapedCodePageToUtf8("jpn.932", bad), CodePageToUtf8("jpn.932", bad));
    EXPECT_EQ(EscapedCodePageToUtf8("jpn.932", bad),
              "a\x01\x10"
              "b");
    // A span reaching past the end is not a span either.
    EXPECT_EQ(EscapedCodePageToUtf8("jpn.932",
                                    "a\x01\x05"
                                    "b"),
              "a\x01\x05"
              "b");
    EXPECT_EQ(EscapedCodePageToUtf8("jpn.932", "\x82\xA0\x01"), "\xE3\x81\x82\x01");
    EXPECT_EQ(EscapedCodePageToUtf8("jpn.932", "plain"), "plain");
    // A span may hold a zero byte.
    const std::string withZero(
        "\x01\x03\x00\x41"
        "x",
        5);
    EXPECT_EQ(EscapedCodePageToUtf8("jpn.932", withZero), withZero);
}

TEST(TextEncoding, Utf8Validity) {
    EXPECT_FALSE(IsValidUtf8(nullptr));
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("\xC3\xA9"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xC3\x41"));
    EXPECT_FALSE(IsValidUtf8("\x80"));
    EXPECT_FALSE(IsValidUtf8("\xF8\x88\x80\x80\x80"));
    EXPECT_TRUE(IsValidUtf8("\xC0\xAF"));      // overlong forms pass
    EXPECT_TRUE(IsValidUtf8("\xED\xA0\x80"));  // so do surrogates
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xF0\x9F\x98"));
}

TEST(TextEncoding, DisplayWidth) {
    struct Case {
        const char* text;
        int width;
    };
    const Case cases[] = {
        {"abc", 3},
        {"\xE3\x81\x82", 2},
        {"\xEF\xBD\xB1", 1},  // U+FF71
        {"\xEF\xBD\xA1", 2},  // U+FF61 counts 2 here
        {"\xEF\xBF\x9F", 1},  // U+FFDF
        {"\xEF\xBF\xA0", 2},  // U+FFE0
        {"a\tb", 2},
        {"a\t", 1},
        {"\x80\xC1"
         "a",
         1},
        {"\xE3\x81", 2},  // cut short: counts by its lead byte
        {"\xF0\x9F\x98\x80"
         "x",
         3},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utf8DisplayWidth(c.text), c.width);
    }
}

TEST(TextEncoding, CutToWidth) {
    const char* text = "ab\xE3\x81\x82\xE3\x81\x84";
    struct Case {
        const char* text;
        unsigned limit;
        bool ellipsis;
        std::string expected;
    };
    const Case cases[] = {
        {text, 4, false, "ab\xE3\x81\x82"},
        {text, 4, true, "ab\xE3\x81\x82.."},
        {text, 3, false, "ab"},
        {text, 3, true, "ab.."},
        {text, 6, true, text},
        {"ab\xE3\x81\x82", 3, true, "ab"},
        {"", 5, true, ""},
        {"abc", 0, true, ".."},
        {"ab\ncd", 2, false, "ab"},
        {"a\nb", 2, false, "a\nb"},
        {"\xEF\xBD\xA1\xEF\xBD\xA1", 2, false, "\xEF\xBD\xA1\xEF\xBD\xA1"},  // U+FF61 counts 1 here
        {"\xEF\xBF\x9F"
         "x",
         2, true, "\xEF\xBF\x9F.."},  // U+FFDF counts 2 here
        {"\xEF", 4, false, "\xEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CutUtf8ToWidth(c.text, c.limit, c.ellipsis), c.expected);
    }
}

}  // namespace
