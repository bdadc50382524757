#include "runtime/catalogue/message_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <printf.h>
#endif

namespace {

// The rows as UTF-8, encoded by Python's codecs when the rows were generated: the oracle for
// the UTF-16 literals and for the lookup's conversion.
struct CatalogueUtf8Row {
    const char* japanese;
    const char* english;
};
constexpr CatalogueUtf8Row kCatalogueUtf8Rows[] = {
#include "runtime/catalogue/message_catalogue_rows_utf8.inc"
};

class MessageCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { savedLanguage_ = MessageLanguageIndex.load(); }
    void TearDown() override { MessageLanguageIndex = savedLanguage_; }

private:
    int32_t savedLanguage_ = 1;
};

std::string CatalogueLookup(const char16_t* key) { return GetMessageText(key); }

// ---- printf conversions, as the C library and the layer's printf read them

enum class CatalogueArg { Int, Int64, Double, String };

// The arguments a format takes in order. A '%' that starts no conversion (the "[%]" of the
// settings' names) is plain text.
std::vector<CatalogueArg> CatalogueFormatArgs(std::string_view format) {
    std::vector<CatalogueArg> args;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        size_t j = i + 1;
        if (j < format.size() && format[j] == '%') {
            i = j;
            continue;
        }
        while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (j < format.size() && format[j] == '.') {
            ++j;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        }
        bool wide = false;
        if (format.substr(j, 3) == "I64" || format.substr(j, 2) == "ll") {
            wide = true;
            j += format[j] == 'I' ? 3 : 2;
        }
        if (j >= format.size()) break;
        const char c = format[j];
        if (c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'c') {
            args.push_back(wide ? CatalogueArg::Int64 : CatalogueArg::Int);
        } else if (c == 'f' || c == 'e' || c == 'g') {
            args.push_back(CatalogueArg::Double);
        } else if (c == 's') {
            args.push_back(CatalogueArg::String);
        } else {
            continue;
        }
        i = j;
    }
    return args;
}

// ---- the rows

TEST_F(MessageCatalogueTest, RowsAreSevenHundredTwentyFourWithUniqueKeysAndEveryTextGiven) {
    ASSERT_EQ(MessageCatalogRows.size(), 724u);
    ASSERT_EQ(std::size(kCatalogueUtf8Rows), MessageCatalogRows.size());
    std::set<std::u16string_view> keys;
    int englishIsKey = 0;
    for (const MessageCatalogRow& row : MessageCatalogRows) {
        EXPECT_FALSE(row.japanese.empty());
        EXPECT_FALSE(row.english.empty());
        EXPECT_TRUE(keys.insert(row.japanese).second) << "a key twice";
        EXPECT_EQ(row.japanese.data()[row.japanese.size()], u'\0');
        EXPECT_EQ(row.english.data()[row.english.size()], u'\0');
        englishIsKey += row.japanese == row.english;
    }
    // The archive texts, symbols and watch lines that stay as they are, with the two map-list marks.
    EXPECT_EQ(englishIsKey, 44);
    // The escapes of the table: one backslash before the v, and the Game.ini template's line ends.
    EXPECT_EQ(MessageCatalogRows[669].japanese, u"\u30A8\u30E9\u30FC\uFF1A\\v[\u306E\u300C]\u300D\u304C\u898B\u3064\u304B\u308A\u307E\u305B\u3093");
    EXPECT_EQ(MessageCatalogRows[447].english.substr(0, 20), u"[DEFAULT]\r\nStart=%d\n");
}

TEST_F(MessageCatalogueTest, EveryRowLooksUpInBothLanguagesAsPythonEncodesIt) {
    for (int language : {0, 1}) {
        MessageLanguageIndex = language;
        for (size_t i = 0; i < MessageCatalogRows.size(); ++i) {
            const MessageCatalogRow& row = MessageCatalogRows[i];
            const std::u16string key(row.japanese);
            EXPECT_STREQ(GetMessageText(key), language == 0 ? kCatalogueUtf8Rows[i].japanese : kCatalogueUtf8Rows[i].english)
                << "row " << i + 1 << " language " << language;
            EXPECT_EQ(std::u16string_view(GetMessageTextW(key)), language == 0 ? row.japanese : row.english)
                << "row " << i + 1 << " language " << language;
        }
    }
}

TEST_F(MessageCatalogueTest, EnglishFormatsTakeTheKeysPlaceholdersOrALeadingRunOfThem) {
    int formats = 0;
    for (size_t i = 0; i < std::size(kCatalogueUtf8Rows); ++i) {
        const std::vector<CatalogueArg> key = CatalogueFormatArgs(kCatalogueUtf8Rows[i].japanese);
        const std::vector<CatalogueArg> english = CatalogueFormatArgs(kCatalogueUtf8Rows[i].english);
        formats += !key.empty();
        ASSERT_LE(english.size(), key.size()) << "row " << i + 1;
        EXPECT_TRUE(std::equal(english.begin(), english.end(), key.begin())) << "row " << i + 1;
    }
    EXPECT_EQ(formats, 186);

    using A = CatalogueArg;
    struct Case {
        int row;
        std::vector<A> key, english;
    };
    const Case cases[] = {
        {668, {A::String, A::Int, A::Int}, {}},                              // "File Read Error"
        {711, {A::String, A::Int, A::String}, {A::String, A::Int}},          // the first two of three
        {246, {A::Int, A::Int64, A::Int64, A::String, A::Int, A::Int, A::Int, A::Int, A::Int, A::Int, A::String},
         {A::Int, A::Int64, A::Int64, A::String, A::Int, A::Int, A::Int, A::Int, A::Int, A::Int, A::String}},
        {241, {A::Int, A::Int, A::Int, A::Int, A::Int, A::Int, A::Int, A::Int, A::Double, A::Int, A::Int},
         {A::Int, A::Int, A::Int, A::Int, A::Int, A::Int, A::Int, A::Int, A::Double, A::Int, A::Int}},
        {592, {}, {}},  // "[%]" in a setting's name is text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CatalogueFormatArgs(kCatalogueUtf8Rows[c.row - 1].japanese), c.key) << "row " << c.row;
        EXPECT_EQ(CatalogueFormatArgs(kCatalogueUtf8Rows[c.row - 1].english), c.english) << "row " << c.row;
    }
    // The Game.ini template: fourteen values, the two proxy settings as strings.
    std::vector<A> ini(14, A::Int);
    ini[5] = ini[6] = A::String;
    EXPECT_EQ(CatalogueFormatArgs(kCatalogueUtf8Rows[447].japanese), ini);
    EXPECT_EQ(CatalogueFormatArgs(kCatalogueUtf8Rows[447].english), ini);
}

#if defined(__GLIBC__)
// The C library's own reading of every text agrees with the scanner above. glibc reads the
// Windows length "I64" as its locale-digits flag, so that length is handed over as "ll".
TEST_F(MessageCatalogueTest, TheCLibraryReadsTheSamePlaceholdersInEveryText) {
    for (size_t i = 0; i < std::size(kCatalogueUtf8Rows); ++i) {
        for (const char* text : {kCatalogueUtf8Rows[i].japanese, kCatalogueUtf8Rows[i].english}) {
            std::string format(text);
            for (size_t at = format.find("%I64"); at != std::string::npos; at = format.find("%I64", at)) {
                format.replace(at + 1, 3, "ll");
            }
            int types[64];
            const size_t n = parse_printf_format(format.c_str(), 64, types);
            std::vector<CatalogueArg> expected;
            for (size_t k = 0; k < n && k < 64; ++k) {
                const int t = types[k];
                if (t == PA_STRING) {
                    expected.push_back(CatalogueArg::String);
                } else if (t == PA_DOUBLE) {
                    expected.push_back(CatalogueArg::Double);
                } else if (t == (PA_INT | PA_FLAG_LONG_LONG) || (sizeof(long) == 8 && t == (PA_INT | PA_FLAG_LONG))) {
                    expected.push_back(CatalogueArg::Int64);
                } else {
                    ASSERT_EQ(t, PA_INT) << "row " << i + 1;
                    expected.push_back(CatalogueArg::Int);
                }
            }
            EXPECT_EQ(CatalogueFormatArgs(text), expected) << "row " << i + 1 << ": " << text;
        }
    }
}
#endif

// ---- the lookup

TEST_F(MessageCatalogueTest, LanguageChangesRefillTheCatalogueOnTheNextLookup) {
    MessageLanguageIndex = 1;
    EXPECT_EQ(CatalogueLookup(u"エラー"), "Error");
    MessageLanguageIndex = 0;
    EXPECT_EQ(CatalogueLookup(u"エラー"), "エラー");

    // A language without texts: every key misses, with the constant itself.
    MessageLanguageIndex = 2;
    EXPECT_EQ(GetMessageText(u"エラー"), kMessageErrorString);
    EXPECT_EQ(GetMessageTextW(u"エラー"), kMessageErrorStringW);
    MessageLanguageIndex = -1;
    EXPECT_EQ(GetMessageText(u"確認"), kMessageErrorString);
    MessageLanguageIndex = 0;
    EXPECT_EQ(CatalogueLookup(u"確認"), "確認");

    // Only the language at the lookup counts, however often it changed in between.
    MessageLanguageIndex = 1;
    MessageLanguageIndex = 0;
    MessageLanguageIndex = 1;
    EXPECT_EQ(CatalogueLookup(u"確認"), "Confirm");
    EXPECT_EQ(std::u16string(GetMessageTextW(u"確認")), u"Confirm");
}

TEST_F(MessageCatalogueTest, KeysMatchOnlyWhole) {
    struct Case {
        const char16_t* key;
        const char* japanese;
        const char* english;
    };
    const Case cases[] = {
        {u"；", "；", ";"},  // full width and ASCII are separate rows
        {u";", ";", ";"},
        {u"＼", "＼", "\\"},
        {u"□ ", "□ ", "|"},  // the trailing space is part of the key
        {u"□", kMessageErrorString, kMessageErrorString},
        {u"【乱数】0 ～ %d", kMessageErrorString, kMessageErrorString},
        {u"Meiryo", "Meiryo", "MS Gothic"},
        {u"ＭＳ ゴシック", "ＭＳ ゴシック", "MS UI Gothic"},
        {u"←", "←", "←"},
        {u"ｺﾓﾝ%d/", "ｺﾓﾝ%d/", "Common%d/"},
        {u"%d行]", "%d行]", "%dline]"},
        {u"画面モード調整\n", kMessageErrorString, kMessageErrorString},
        {u"", kMessageErrorString, kMessageErrorString},
    };
    for (int language : {0, 1}) {
        MessageLanguageIndex = language;
        for (const Case& c : cases) {
            EXPECT_EQ(CatalogueLookup(c.key), language == 0 ? c.japanese : c.english) << "language " << language;
        }
    }
    // A line end that differs misses in the wide lookup too.
    const std::u16string row459 = std::u16string(MessageCatalogRows[458].japanese);
    std::u16string lineFeedOnly = row459;
    lineFeedOnly.erase(lineFeedOnly.find(u'\r'), 1);
    EXPECT_NE(GetMessageTextW(row459), kMessageErrorStringW);
    EXPECT_EQ(GetMessageTextW(lineFeedOnly), kMessageErrorStringW);
}

TEST_F(MessageCatalogueTest, ThirtyResultsStayValidAndAMissTakesNoRingString) {
    MessageLanguageIndex = 1;
    std::vector<const char*> results;
    std::vector<std::string> expected;
    for (size_t i = 0; i < 30; ++i) {
        results.push_back(GetMessageText(std::u16string(MessageCatalogRows[100 + i].japanese)));
        expected.push_back(kCatalogueUtf8Rows[100 + i].english);
    }
    EXPECT_EQ(GetMessageText(u"no such key"), kMessageErrorString);
    const char* thirtyFirst = GetMessageText(u"エラー");
    EXPECT_EQ(thirtyFirst, results[0]) << "the thirty-first result reuses the first one's string";
    EXPECT_STREQ(thirtyFirst, "Error");
    for (size_t i = 1; i < 30; ++i) EXPECT_EQ(results[i], expected[i]) << i;
}

TEST_F(MessageCatalogueTest, FormatsFillWithTheCLibrarysPrintf) {
    char out[512];
    for (int language : {0, 1}) {
        MessageLanguageIndex = language;
        // The English text takes none of the three arguments.
        std::snprintf(out, sizeof out, GetMessageText(u"■ファイル %s (分割 %d,%d)が見つかりません\n"), "a.png", 3, 4);
        EXPECT_STREQ(out, language == 0 ? "■ファイル a.png (分割 3,4)が見つかりません\n" : "File Read Error");
        // A looked-up database name and the looked-up format that takes it, held at once.
        const char* name = GetMessageText(u"ユーザDB");
        const char* format = GetMessageText(u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています");
        std::snprintf(out, sizeof out, format, name, 3, 7);
        EXPECT_STREQ(out, language == 0 ? "【ユーザDB】エラー：タイプ 3 に存在しないデータ番号 7 を読みに行っています"
                                        : "[User DB] Error: Reading a data number that does not exist: Type 3 Data 7");
    }
}

// The download worker looks texts up while the main thread looks others up and switches the
// language: every result is whole, and the worker's results survive the main thread's lookups.
TEST_F(MessageCatalogueTest, LookupsFromASecondThreadStayWhole) {
    MessageLanguageIndex = 1;
    std::atomic<bool> mainDone{false};
    std::atomic<int> badResults{0};
    std::string heldAtEnd;
    std::thread worker([&] {
        const char* held = GetMessageText(u"ファイルが見つかりませんでした");
        std::string heldText = held;
        int lookups = 0;
        while (!mainDone.load() || lookups < 2000) {
            const std::string text = GetMessageText(u"エラー");
            if (text != "Error" && text != "エラー") badResults.fetch_add(1);
            const std::u16string wide = GetMessageTextW(u"確認");
            if (wide != u"Confirm" && wide != u"確認") badResults.fetch_add(1);
            ++lookups;
            // Fewer than thirty of its own lookups after the held one: check it, then take a new one.
            if (lookups % 14 == 0) {
                if (std::string(held) != heldText) badResults.fetch_add(1);
                held = GetMessageText(u"ファイルが見つかりませんでした");
                heldText = held;
                if (heldText != "File not found" && heldText != "ファイルが見つかりませんでした") badResults.fetch_add(1);
            }
        }
        heldAtEnd = held;
    });
    for (int i = 0; i < 2000; ++i) {
        // Each switch refills the catalogue under the worker's feet.
        if (i % 100 == 0) MessageLanguageIndex = (i / 100) % 2;
        const std::string text = GetMessageText(std::u16string(MessageCatalogRows[size_t(i) % MessageCatalogRows.size()].japanese));
        if (text == kMessageErrorString) badResults.fetch_add(1);
    }
    mainDone = true;
    worker.join();
    EXPECT_EQ(badResults.load(), 0);
    EXPECT_TRUE(heldAtEnd == "File not found" || heldAtEnd == "ファイルが見つかりませんでした") << heldAtEnd;
}

}  // namespace
