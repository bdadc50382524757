/*
 * Checks the language slot tables and the global that picks a slot. Each of the kLanguageSlotCount
 * slots gives a locale name, a Japanese and an English display name, and a character set name, and
 * LocaleCodePage reads a code page from the locale name. DataLanguageSlotFromValue maps a stored
 * value to a slot. DataLocaleName follows the global DataLanguageSlot, which the last test changes
 * and then puts back.
 */
#include "runtime/catalogue/language_slots.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "runtime/data/text_encoding.h"

namespace {

TEST(LanguageSlotsTest, EachSlotNamesItsLocaleNamesAndCharacterSet) {
    struct Case {
        const char* locale;
        const char16_t* japanese;
        const char16_t* english;
        const char16_t* charset;
        int codePage;
    };
    // Slots 0 and 1 are the same Japanese entry, and the last three are empty, so LocaleCodePage
    // must give 0 for an empty locale name.
    const Case cases[kLanguageSlotCount] = {
        {"jpn_jpn.932", u"日本語", u"Japanese", u"SJIS", 932},
        {"jpn_jpn.932", u"日本語", u"Japanese", u"SJIS", 932},
        {"KOR_KOR.949", u"韓国語/ハングル文字", u"Korean (Hangul)", u"UHC", 949},
        {"cht_hkg.950", u"中国語/繁体字", u"Chinese (Traditional)", u"BIG5", 950},
        {"chs_chn.936", u"中国語/簡体字", u"Chinese (Simplified)", u"GB2312", 936},
        {"ENU_USA.1252", u"英語", u"English", u"CP1252", 1252},
        {"DEU_DEU.1252", u"西欧文字", u"European", u"ISO8859", 1252},
        {"", u"", u"", u"", 0},
        {"", u"", u"", u"", 0},
        {"", u"", u"", u"", 0},
    };
    for (int slot = 0; slot < kLanguageSlotCount; ++slot) {
        const Case& c = cases[slot];
        EXPECT_STREQ(LanguageLocaleNames[slot], c.locale) << slot;
        EXPECT_EQ(std::u16string(LanguageDisplayNamesJa[slot]), c.japanese) << slot;
        EXPECT_EQ(std::u16string(LanguageDisplayNamesEn[slot]), c.english) << slot;
        EXPECT_EQ(std::u16string(LanguageCharsetNames[slot]), c.charset) << slot;
        EXPECT_EQ(LocaleCodePage(LanguageLocaleNames[slot]), c.codePage) << slot;
    }
}

TEST(LanguageSlotsTest, TheBasicDataValueChoosesASlotAndNeverSlotZero) {
    const struct {
        int32_t value, slot;
    } cases[] = {{INT_MIN, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 2}, {6, 6}, {9, 9}, {10, 1}, {INT_MAX, 1}};
    for (const auto& c : cases) EXPECT_EQ(DataLanguageSlotFromValue(c.value), c.slot) << c.value;
}

TEST(LanguageSlotsTest, StoredTextConvertsWithTheCurrentSlotsCodePage) {
    const int32_t saved = DataLanguageSlot;
    EXPECT_EQ(saved, 1) << "the slot starts at 1";
    // "エラー" in Shift-JIS.
    EXPECT_EQ(CodePageToUtf8(DataLocaleName(), "\x83\x47\x83\x89\x81\x5B"), "エラー");
    // Slot 5 is ENU_USA.1252 in the table above, so the same conversion now reads the text as page
    // 1252.
    DataLanguageSlot = 5;
    EXPECT_EQ(CodePageToUtf8(DataLocaleName(), "caf\xE9"), "café");
    // A slot outside the tables reads as the default, never past them.
    for (int32_t outside : {-1, 10, 1000}) {
        DataLanguageSlot = outside;
        EXPECT_STREQ(DataLocaleName(), "jpn_jpn.932") << outside;
    }
    // DataLanguageSlot is a global shared with later tests; the checks above are EXPECTs that do
    // not return early, so this restore runs even when one fails.
    DataLanguageSlot = saved;
}

}  // namespace
