/*
 * Tests CSV export and import for one database type. BuildCsvText writes a UTF-8 BOM, a quoted
 * header of field names, then one CRLF line per entry: ints bare, strings quoted with inner quotes
 * doubled, and each cell followed by a comma. ExportCsv writes that text to a file. ImportCsv and
 * ParseCsvText skip the header and read up to a given number of lines into entries starting at a
 * given index. Passing false only counts the lines, while true also stores them. Cell text in the
 * code page or in UTF-8 ends up as UTF-8.
 */
#include <gtest/gtest.h>

#include "runtime/data/data_test_folder.h"
#include "runtime/data/database.h"

namespace {

class DatabaseCsvTest : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        db.kind = 0;
        db.SetTypeCount(1);
        // Field 0 is used as an int and field 1 as a string throughout, matching the Set calls.
        db.types[0].fieldCodes = {1000, 2000};
        db.typeInfos[0].fieldNames = {"num", "text"};
        db.SetDataCount(0, 4);
    }
    Game_Database db;
};

TEST_F(DatabaseCsvTest, ExportBytesAndTheRoundTrip) {
    db.SetInt(0, 0, 0, 5);
    db.SetString(0, 0, 1, "five");
    db.SetInt(0, 1, 0, -3);
    db.SetString(0, 1, 1, "a,\"b\"");  // a quote is doubled, so the text reads back
    const std::string expected = "\xEF\xBB\xBF\"num\",\"text\",\r\n5,\"five\",\r\n-3,\"a,\"\"b\"\"\",\r\n";
    // The arguments are type, first entry and count; only entries 0 and 1 are written.
    EXPECT_EQ(db.BuildCsvText(0, 0, 2), expected);
    ASSERT_TRUE(db.ExportCsv("out.csv", 0, 0, 2));
    EXPECT_EQ(Get("out.csv"), expected);
    Game_Database quoted = db;
    quoted.SetString(0, 1, 1, "");
    // Returns the number of lines read, and the doubled quotes come back as single ones.
    EXPECT_EQ(quoted.ImportCsv("out.csv", 0, 0, 2, true), 2);
    EXPECT_EQ(quoted.GetString(0, 1, 1), "a,\"b\"");
    EXPECT_FALSE(db.ExportCsv("no/such/folder/out.csv", 0, 0, 2));
    // The header, never read back, writes its names as they stand.
    db.typeInfos[0].fieldNames = {"n\"1", "text"};
    EXPECT_EQ(db.BuildCsvText(0, 0, 0), "\xEF\xBB\xBF\"n\"1\",\"text\",\r\n");
    db.typeInfos[0].fieldNames = {"num", "text"};

    db.SetString(0, 1, 1, "plain");
    ASSERT_TRUE(db.ExportCsv("out.csv", 0, 0, 2));
    Game_Database copy = db;
    copy.SetInt(0, 0, 0, 0);
    copy.SetString(0, 1, 1, "");
    // Lines land from entry 2 onward, so file rows 0 and 1 become entries 2 and 3.
    EXPECT_EQ(copy.ImportCsv("out.csv", 0, 2, 2, true), 2);
    EXPECT_EQ(copy.GetInt(0, 2, 0), 5);
    EXPECT_EQ(copy.GetString(0, 3, 1), "plain");
    EXPECT_EQ(copy.GetInt(0, 3, 0), -3);

    // A missing file reads 0 lines and shows one message box.
    EXPECT_EQ(db.ImportCsv("none.csv", 0, 0, 2, true), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "読み込みエラー");
    EXPECT_EQ(Boxes()[0].text, "データファイル none.csv がありません");
}

TEST_F(DatabaseCsvTest, TheDialect) {
    struct Case {
        const char* body;                                   // after a header line
        int32_t stored;                                     // lines the storing pass reports
        int32_t counted;                                    // lines the counting pass reports
        std::vector<std::pair<int32_t, std::string>> rows;  // what data 0 and 1 hold afterwards
    };
    const Case cases[] = {
        {"1,\"a\"\"b\",\n", 1, 1, {{1, "a\"b"}, {0, ""}}},
        {"2,\"x,y\"\n", 1, 1, {{2, "x,y"}, {0, ""}}},
        {"3,\"p\nq\"\n", 1, 1, {{3, "p\r\nq"}, {0, ""}}},
        {"4,ab\"c\n", 1, 1, {{4, "abc"}, {0, ""}}},
        {"7", 1, 0, {{0, ""}, {0, ""}}},
        {"7,", 1, 1, {{7, ""}, {0, ""}}},
        {"7\n", 1, 1, {{7, ""}, {0, ""}}},
        {"\n8,z\n", 2, 2, {{0, ""}, {8, "z"}}},
        {",w\r\n", 1, 1, {{0, "w"}, {0, ""}}},
        {"  -12x,\"q\"junk,ignored\n", 1, 1, {{-12, "q"}, {0, ""}}},
        {"9,\x01\x04,\"\n,tail\n", 1, 1, {{9, "\x01\x04,\"\n"}, {0, ""}}},  // a span hides its separators
        {"1,a\n2,b\n3,c\n", 2, 2, {{1, "a"}, {2, "b"}}},                    // at most count lines
        {"5,s,extra,cells\n", 1, 1, {{5, "s"}, {0, ""}}},
    };
    for (const Case& c : cases) {
        Game_Database d = db;
        for (int i = 0; i < 2; ++i) {
            d.SetInt(0, i, 0, 0);
            d.SetString(0, i, 1, "");
        }
        const std::string text = std::string("\"num\",\"text\",\r\n") + c.body;
        // The counting pass runs first, so the storing pass still starts from zeroed entries.
        EXPECT_EQ(d.ParseCsvText(text.c_str(), 0, 0, 2, false), c.counted) << c.body;
        EXPECT_EQ(d.ParseCsvText(text.c_str(), 0, 0, 2, true), c.stored) << c.body;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(d.GetInt(0, i, 0), c.rows[size_t(i)].first) << c.body;
            EXPECT_EQ(d.GetString(0, i, 1), c.rows[size_t(i)].second) << c.body;
        }
    }
    EXPECT_EQ(db.ParseCsvText("no line end at all", 0, 0, 5, true), 1);
    // Lines past the type's entries are dropped, never written outside it.
    Game_Database small = db;
    // All three lines are reported, but only entry 3 exists from start 3, and the type keeps 4
    // entries.
    EXPECT_EQ(small.ParseCsvText("h\n1,a\n2,b\n3,c\n", 0, 3, 10, true), 3);
    EXPECT_EQ(small.DataCount(0), 4);
    EXPECT_EQ(small.GetInt(0, 3, 0), 1);
    EXPECT_EQ(small.ParseCsvText("h\n1,a\n", 0, -5, 10, true), 1);
    EXPECT_EQ(db.ParseCsvText("h\n\x01", 0, 0, 2, true), 1) << "a span cut by the end";
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DatabaseCsvTest, EncodingsOfTheFile) {
    // Slot 1 selects the code page the Shift-JIS cells are converted from.
    DataLanguageSlot = 1;
    // Shift-JIS bytes of "日本" (Python's cp932 codec), as cells of a code-page file.
    const std::string sjis = "h\n1,\x93\xFA\x96\x7B\n";
    EXPECT_EQ(db.ParseCsvText(sjis.c_str(), 0, 0, 1, true), 1);
    EXPECT_EQ(db.GetString(0, 0, 1), "日本");
    // The same text in UTF-8, with and without the byte-order mark.
    EXPECT_EQ(db.ParseCsvText("h\n2,日本\n", 0, 0, 1, true), 1);
    EXPECT_EQ(db.GetString(0, 0, 1), "日本");
    // The BOM is skipped before the header line.
    EXPECT_EQ(db.ParseCsvText("\xEF\xBB\xBFh\n3,\xE6\x97\xA5\n", 0, 0, 1, true), 1);
    EXPECT_EQ(db.GetString(0, 0, 1), "日");
    EXPECT_EQ(db.GetInt(0, 0, 0), 3);
}

}  // namespace
