#include "runtime/events/database_commands.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/services.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/game_folder_files.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/shell/game_paths.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/shell/game_random.h"
#include "support/container_growth_limited.h"
#include "support/documents_folder_info.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/temp_folder.h"

namespace {

using EventTestSupport::MakeDbType;

constexpr int32_t kRead = 1 << 12;
constexpr int32_t kSystemDb = 1 << 8, kUserDb = 2 << 8;
constexpr int32_t kStringVar = 3000000;

int32_t Var(int32_t i) {
    return 2000000 + i;
}
int32_t VarCell(int32_t type, int32_t data, int32_t field) {
    return 1100000000 + type * 1000000 + data * 100 + field;
}

// The commands run on the game's own variable database (the row operations know no
// other), with its name maps; both are put back afterwards.
class DatabaseCommandTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        InstallDatabaseCommands();
        savedDb_ = VariableDatabase;
        savedCounts_ = VariableDbOriginalCounts;
        for (int s = 0; s < 3; ++s) {
            savedTypeNames_[s] = DatabaseTypeNameMap[s];
            savedDataNames_[s] = DatabaseDataNameMaps[s];
            savedFieldNames_[s] = DatabaseFieldNameMaps[s];
        }
        VariableDatabase = Game_Database();
        VariableDatabase.kind = 1;
        VariableDatabase.types = {MakeDbType(2, 1, 10)};
        VariableDatabase.typeInfos.resize(1);
        for (int32_t d = 0; d < 10; ++d) VariableDatabase.types[0].data[size_t(d)].ints = {d * 10, d * 10 + 1};
        VariableDbOriginalCounts = {6};
        EventHost.variableDatabase = &VariableDatabase;
    }
    void TearDown() override {
        VariableDatabase = savedDb_;
        VariableDbOriginalCounts = savedCounts_;
        for (int s = 0; s < 3; ++s) {
            DatabaseTypeNameMap[s] = savedTypeNames_[s];
            DatabaseDataNameMaps[s] = savedDataNames_[s];
            DatabaseFieldNameMaps[s] = savedFieldNames_[s];
        }
        EventHostTest::TearDown();
    }
    // Runs the lines through the interpreter in one frame.
    void Run(std::vector<Game_EventCommand> lines) {
        Game_EventCommand end;
        end.intArgs = {-1};
        lines.push_back(end);
        list_ = std::move(lines);
        Game_CommandRunner r;
        r.Start(&list_, -1, -1);
        run.executedLines = 0;
        r.FrameUpdate();
    }
    static Game_EventCommand Line(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
        Game_EventCommand line;
        line.intArgs = std::move(args);
        line.stringArgs = std::move(strings);
        return line;
    }
    int32_t Cell(int32_t data, int32_t field) {
        return VariableDatabase.types[0].data[size_t(data)].ints[size_t(field)];
    }
    int32_t& Value(int32_t i) { return store->variableSets[0][size_t(i)]; }

    std::vector<Game_EventCommand> list_;

private:
    Game_Database savedDb_;
    std::vector<int32_t> savedCounts_;
    DatabaseNameMap savedTypeNames_[3];
    std::vector<DatabaseNameMap> savedDataNames_[3], savedFieldNames_[3];
};

TEST_F(DatabaseCommandTest, WritesApplyEachOperationWrappingAndTakingAZeroDivisorAsOne) {
    const struct {
        int32_t op, a, b, expected;
    } cases[] = {
        {0, 5, 3, 3},
        {1, 5, 3, 8},
        {2, 5, 3, 2},
        {3, 5, 3, 15},
        {4, 17, 5, 3},
        {4, 17, 0, 17},
        {5, 17, 5, 2},
        {5, -17, 5, -2},
        {5, 17, 0, 0},
        {6, 5, 3, 5},
        {7, 5, 3, 3},
        {8, 5, 3, 5},
        {1, INT_MAX, 1, INT_MIN},
        {3, 65536, 65536, 0},
        {4, INT_MIN, -1, INT_MIN},
        {5, INT_MIN, -1, 0},
        {2, INT_MIN, 1, INT_MAX},
    };
    for (const auto& c : cases) {
        Value(1) = c.a;
        Value(2) = c.b;
        Run({Line({250, 0, 3, 1, 0, Var(1)}), Line({250, 0, 3, 1, c.op << 4, Var(2)})});
        EXPECT_EQ(Cell(3, 1), c.expected) << c.op << ": " << c.a << ", " << c.b;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DatabaseCommandTest, WritesGrowTheTypeAndTakeTextsAndIndirectOperands) {
    Value(4) = Var(5);
    Value(5) = 77;
    store->stringVariables.assign(5, std::string());
    store->stringVariables[0] = "abc";
    Run({Line({250, 0, 12, 0, 1, Var(4)}),          // indirect: the value of Var(5)
         Line({250, 0, 2, 2, 2}, {"text"}),         // a literal text into the string field
         Line({250, 0, 2, 2, 1 << 4, kStringVar}),  // appended from string variable 0
         Line({250, 0, 2, 2, 0, Var(5)}),           // a number into a string cell: refused
         Line({250, 0, 2, 0, 2}, {"text"})});       // a text into a number cell: refused
    ASSERT_EQ(VariableDatabase.DataCount(0), 13);
    EXPECT_EQ(Cell(12, 0), 77);
    EXPECT_EQ(Cell(11, 0), 0) << "entries made on the way hold their defaults";
    EXPECT_EQ(VariableDatabase.types[0].data[2].strings[0], "textabc");
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0].title, "DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました");
    EXPECT_EQ(Errors()[0].location, std::to_string(VarCell(0, 2, 2)));
    EXPECT_EQ(Errors()[1].title, "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました");
}

// The cell's value is read before the operand is judged: in a game before version 3.19 that
// read grows the type to the entry, also when the write is then refused.
TEST_F(DatabaseCommandTest, TheCellIsReadBeforeTheOperandIsJudged) {
    basic.wordSettings[15] = 300;
    Run({Line({250, 0, 15, 0, 2}, {"text"})});  // a text into a number cell: refused
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました");
    EXPECT_EQ(VariableDatabase.DataCount(0), 16) << "grown by the read";
}

// A text knows only assignment and appending: with any other operation the line reads no
// source at all. Here each source is one whose read is seen: a user-database entry that is not
// there (its box), and a variable-database entry past the end in a game before version 3.19
// (the type grows to it).
TEST_F(DatabaseCommandTest, StringOperationsBeyondAppendReadNothing) {
    constexpr int32_t kMissingUserText = 1000000000 + 50 * 100 + 2;  // user type 0, data 50, its string field
    basic.wordSettings[15] = 300;
    const struct {
        const char* name;
        int32_t data, flags, operand;
        bool growsType;  // the source is variable-database data 15
    } cases[] = {
        {"write from a variable", 2, 0, kMissingUserText, false},
        {"write from a variable named by a variable", 2, 1, Var(6), false},
        {"read a user cell", 50, kUserDb | kRead, kStringVar, false},
        {"read a variable cell", 15, kRead, kStringVar, true},
    };
    for (const auto& c : cases) {
        for (int32_t op = 0; op < 16; ++op) {
            SCOPED_TRACE(std::string(c.name) + ", operation " + std::to_string(op));
            VariableDatabase.types[0].data.resize(10);
            VariableDatabase.types[0].data[2].strings = {"cell"};
            store->stringVariables.assign(1, "target");
            Value(6) = kMissingUserText;
            Errors().clear();
            Run({Line({250, 0, c.data, 2, c.flags | (op << 4), c.operand})});
            const bool reads = op <= 1;
            if (c.growsType) {
                EXPECT_EQ(VariableDatabase.DataCount(0), reads ? 16 : 10);
            } else if (reads) {
                EXPECT_FALSE(Errors().empty()) << "the missing entry's box";
            }
            if (!reads) {
                EXPECT_TRUE(Errors().empty()) << Errors()[0].title;
                EXPECT_EQ(VariableDatabase.types[0].data[2].strings[0], "cell");
                EXPECT_EQ(store->stringVariables[0], "target");
            }
        }
    }
}

TEST_F(DatabaseCommandTest, NegativeNumbersAreReportedAndWriteNothing) {
    Value(1) = -4;
    Run({Line({250, Var(1), 1, 0, 0, 5}), Line({250, 0, Var(1), 0, 0, 5}), Line({250, 0, 1, Var(1), 0, 5})});
    ASSERT_EQ(Errors().size(), 3u);
    EXPECT_EQ(Errors()[0].title, "DB操作：タイプ番号がマイナスです！");
    EXPECT_EQ(Errors()[0].message, "-4");
    EXPECT_EQ(Errors()[1].title, "DB操作：データ番号がマイナスです！ => データ -4");
    EXPECT_EQ(Errors()[2].title, "DB操作：内容番号がマイナスです！");
    EXPECT_EQ(Errors()[2].message, "1") << "the data number";
    EXPECT_EQ(Cell(1, 0), 10);
}

TEST_F(DatabaseCommandTest, ReadsGiveCellsNamesAndCounts) {
    user.typeInfos[0].name = "Items";
    user.typeInfos[0].fieldNames = {"Price", "Slot\\d[2]", "Note"};
    user.types[0].data[1].strings = {"a <\\v[1]> b"};
    system.types[2] = MakeDbType(1, 0, 25);  // 15 sounds and the 10 spare entries
    store->stringVariables.assign(5, std::string());
    Value(1) = 3;
    Value(7) = 5;
    Value(8) = 100;
    Run({Line({250, 0, 1, 1, kUserDb | kRead, Var(2)}),             // cell 12
         Line({250, 0, 1, 0, kUserDb | kRead | (1 << 4), Var(2)}),  // + cell 11
         Line({250, 0, -3, -3, kUserDb | kRead, kStringVar + 1}),   // type name
         Line({250, 0, -3, 1, kUserDb | kRead, kStringVar + 2}),    // field name of field 1
         Line({250, 0, 1, 2, kUserDb | kRead, kStringVar + 3}),     // a string cell, expanded
         Line({250, 2, -1, 0, kSystemDb | kRead, Var(3)}),          // data count
         Line({250, 0, 0, -1, kUserDb | kRead, Var(4)}),            // field count
         Line({250, 0, -1, 0, kRead | (2 << 4), Var(8)}),           // 100 - the variable count
         Line({250, 7, -1, 0, kUserDb | kRead, Var(5)}),            // no type 7
         Line({250, 7, 0, -1, kUserDb | kRead, Var(7)})});          // its fields: none
    EXPECT_EQ(Value(2), 23);
    EXPECT_EQ(store->stringVariables[1], "Items");
    EXPECT_EQ(store->stringVariables[2], "Slot3");
    EXPECT_EQ(store->stringVariables[3], "a <3> b");
    EXPECT_EQ(Value(3), 15);
    EXPECT_EQ(Value(4), 3);
    EXPECT_EQ(Value(8), 90);
    EXPECT_EQ(Value(7), 0) << "a type that does not exist has no fields";
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ");
    EXPECT_EQ(Errors()[0].message, "ユーザDB タイプ7");
}

// How many numbers the game's generator gave since it was set to `seed` (-1: more than 10).
int DrawsSince(uint32_t seed) {
    const int32_t now = GameRandom(int32_t(GameRandomMode::Read));
    GameRandom(int32_t(GameRandomMode::Set), seed);
    for (int n = 0; n <= 10; ++n, GameRandom(int32_t(GameRandomMode::Next)))
        if (GameRandom(int32_t(GameRandomMode::Read)) == now) return n;
    return -1;
}

// A name read takes the type or field argument again only while it builds the name, after
// the target has passed its check, and the field number once for each number in the name:
// a code that draws a random number draws there and nowhere else.
TEST_F(DatabaseCommandTest, NameReadsTakeTheirArgumentAgainOnlyToBuildTheName) {
    constexpr int32_t kDraw = 8000000;  // a random number below 1: always 0, one draw a read
    user.typeInfos[0].name = "Items";
    DatabaseTypeNameMap[2]["Items"] = 0;
    store->stringVariables.assign(3, std::string());
    const std::vector<std::string> strings = {"", "Items", "", ""};
    const struct {
        const char* name;
        int32_t type, data, field, flags, target;
        const char* fieldName;
        int draws;
    } cases[] = {
        {"type name", kDraw, -3, -3, 0, kStringVar + 1, "", 2},
        {"type name into a number", kDraw, -3, -3, 0, Var(1), "", 1},
        {"type number by name", kDraw, -3, -3, 1 << 16, Var(1), "", 1},
        {"field name with two numbers", 0, -3, kDraw, 0, kStringVar + 2, "Slot\\d[2]x\\d[5]", 3},
        {"field name without a number", 0, -3, kDraw, 0, kStringVar + 2, "Price", 1},
        {"field name into a number", 0, -3, kDraw, 0, Var(1), "Slot\\d[2]", 1},
    };
    for (const auto& c : cases) {
        user.typeInfos[0].fieldNames = {c.fieldName};
        GameRandom(int32_t(GameRandomMode::Set), 31337);
        Run({Line({250, c.type, c.data, c.field, kUserDb | kRead | c.flags, c.target}, strings)});
        EXPECT_EQ(DrawsSince(31337), c.draws) << c.name;
    }
    EXPECT_EQ(store->stringVariables[1], "Items");
    EXPECT_EQ(store->stringVariables[2], "Price");
    Run({Line({250, 0, -3, 0, kUserDb | kRead, kStringVar + 2})});
    EXPECT_EQ(store->stringVariables[2], "Slot2") << "the last field name, its number built";
}

// The number after "\d[" is read as the CSV import reads an integer cell: blanks and a sign
// first, digits wrapped modulo 2^32, the rest ignored.
TEST_F(DatabaseCommandTest, FieldNameNumbersReadAsIntegerCells) {
    store->stringVariables.assign(3, std::string());
    const struct {
        const char* fieldName;
        const char* built;  // with the field number 3
    } cases[] = {
        {"A\\d[4]", "A7"},
        {"A\\d[ -5]", "A-2"},
        {"A\\d[+2x]", "A5"},
        {"A\\d[4294967296]", "A3"},
        {"A\\d[4294967295]", "A2"},
        {"A\\d[x]", "A3"},
        {"A\\d[2147483647]", "A-2147483646"},
        {"A\\d[18446744073709551617]", "A4"},
        {"A\\d[-18446744073709551617]", "A2"},
    };
    for (const auto& c : cases) {
        user.typeInfos[0].fieldNames = {"", "", "", c.fieldName};
        Run({Line({250, 0, -3, 3, kUserDb | kRead, kStringVar + 2})});
        EXPECT_EQ(store->stringVariables[2], c.built) << c.fieldName;
    }
}

TEST_F(DatabaseCommandTest, NamesTurnIntoNumbersAndAMissingNameEndsTheCommand) {
    DatabaseTypeNameMap[0]["Party"] = 0;
    DatabaseDataNameMaps[0].assign(1, DatabaseNameMap{{"Hero", 4}});
    DatabaseFieldNameMaps[0].assign(1, DatabaseNameMap{{"HP", 1}});
    const int32_t names = (1 << 16) | (1 << 17) | (1 << 18);
    Run({Line({250, 9, 9, 9, names, 555}, {"", "Party", "Hero", "HP"}),
         Line({250, 9, 9, 9, names | kRead, Var(6)}, {"", "Party", "Hero", "HP"}),
         Line({250, 9, 9, 9, names, 1}, {"", "Party", "Villain", "HP"})});
    EXPECT_EQ(Cell(4, 1), 555);
    EXPECT_EQ(Value(6), 555);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "【DB操作】 タイプ0  には以下のデータ名は存在しません");
    EXPECT_EQ(Errors()[0].message, "Villain");
}

TEST_F(DatabaseCommandTest, ResetFormsGoBackToTheShippedCountOrOneEntry) {
    Run({Line({250, 0, 2, -2, 0, 0})});
    EXPECT_EQ(Cell(2, 0), 0);
    EXPECT_EQ(Cell(3, 0), 30) << "only the named entry";
    Run({Line({250, 0, -2, 0, 0, 0})});
    ASSERT_EQ(VariableDatabase.DataCount(0), 6);
    for (int32_t d = 0; d < 6; ++d) EXPECT_EQ(Cell(d, 1), 0) << d;
}

TEST_F(DatabaseCommandTest, RowCommandsInsertRemoveAndCopyAndNamesFollowTheirRows) {
    const auto names = [] { return DatabaseDataNameMaps[0][0]; };
    DatabaseDataNameMaps[0].assign(1, DatabaseNameMap{{"two", 2}, {"eight", 8}});
    Run({Line({252, 0, 3, 0, 0, 2})});  // insert 2 at 3
    ASSERT_EQ(VariableDatabase.DataCount(0), 12);
    EXPECT_EQ(Cell(5, 0), 30);
    EXPECT_EQ(names(), (DatabaseNameMap{{"two", 2}, {"eight", 10}}));
    Run({Line({252, 0, 9, 0, 1 << 12, 50})});  // remove from 9 to the end: 3 rows
    ASSERT_EQ(VariableDatabase.DataCount(0), 9);
    EXPECT_EQ(names().at("eight"), -1);
    Run({Line({252, 0, 20, 0, 2 << 12, 4})});  // copy 4 onto 20
    ASSERT_EQ(VariableDatabase.DataCount(0), 21);
    EXPECT_EQ(Cell(20, 0), Cell(4, 0));
    VariableDatabase.types[0].data.resize(9998, VariableDatabase.types[0].data[0]);
    Run({Line({252, 0, 3, 0, 0, 5})});
    EXPECT_EQ(VariableDatabase.DataCount(0), 10000) << "at most 10000 rows";
    VariableDatabase.types[0].data.resize(10);
    Run({Line({252, 0, 9999, 0, 0, 50})});
    EXPECT_EQ(VariableDatabase.DataCount(0), 10049) << "the count is judged against the rows there";
    VariableDatabase.types[0].data.resize(10);
    Run({Line({252, 0, 20000, 0, 0, 5})});
    EXPECT_EQ(VariableDatabase.DataCount(0), 20005) << "grown to the point, past the rows cell codes name";
    EXPECT_TRUE(Errors().empty());
    VariableDatabase.types[0].data.resize(10);
    Run({Line({252, 0, 3, 0, kSystemDb, 5}), Line({252, 0, 20000, 0, 2 << 12, 4})});
    EXPECT_EQ(VariableDatabase.DataCount(0), 10);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0].title, "DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません");
    EXPECT_EQ(Errors()[1].title, "Ev-1 Common-1 Line1 DBの存在しない部分を読みに行こうとしました");
}

TEST_F(DatabaseCommandTest, APreparedLineBoundToACellUsesTheRowThatIsThereAfterRowsMove) {
    // Data 2, field 0 = Var(7) in the prepared calculation form; Var(2) = data 2, field 1
    // in the prepared read form.
    commons.events.resize(1);
    commons.events[0].commands = {Line({121, VarCell(0, 2, 0), Var(7), 0, 0}), Line({250, 0, 2, 1, kRead, Var(2)}),
                                  Line({-1})};
    store->PrecompileCommonEvents();
    ASSERT_EQ(commons.events[0].commands[0].intArgs[0], 210000) << "prepared";
    ASSERT_EQ(commons.events[0].commands[1].intArgs[0], 250101) << "prepared";
    const auto runCommon = [&](int32_t value) {
        Value(7) = value;
        Game_CommandRunner r;
        r.Start(&commons.events[0].commands, -1, 0);
        run.executedLines = 0;
        r.FrameUpdate();
    };
    runCommon(500);
    EXPECT_EQ(Cell(2, 0), 500);
    EXPECT_EQ(Value(2), 21);
    Run({Line({252, 0, 0, 0, 0, 1})});  // a row inserted before it
    runCommon(600);
    EXPECT_EQ(Cell(2, 0), 600) << "data 2 is now the row that was 1";
    EXPECT_EQ(Cell(3, 0), 500) << "the row that moved keeps its value";
    EXPECT_EQ(Value(2), 11);
    Run({Line({252, 0, 0, 0, 1 << 12, 9})});  // all rows but two removed
    runCommon(700);
    EXPECT_EQ(VariableDatabase.DataCount(0), 2) << "a row that is gone takes no write";
    EXPECT_EQ(Value(2), 0) << "and reads as the field's default";
}

// ---- command 251 --------------------------------------------------------------------------

struct CsvOracleRow {
    const char* name;
    int32_t hp;
    const char* memo;
};
#include "database_csv_oracle.inc"

// Type 1 of the variable database: a string, an integer and a string field, six entries.
class DatabaseCsvCommandTest : public DatabaseCommandTest {
protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        Game_DbType type;
        type.fieldCodes = {2000, 1000, 2001};
        Game_DbData entry;
        entry.ints = {-1};
        entry.strings = {"old", "old"};
        type.data.assign(6, entry);
        VariableDatabase.types.push_back(type);
        VariableDatabase.typeInfos.resize(2);
        VariableDatabase.typeInfos[1].fieldNames = {"Name", "HP", "Memo"};
        basic.stringSettings = {"Csv Game"};
        previousDir_ = Platform::Files().CurrentDirectory();
        documents_ = TestSupport::MakeTempFolder("csv_docs");
        info_.folder = documents_;
        previous_ = Platform::Installed();
        Platform::Services services = previous_;
        services.systemInfo = &info_;
        Platform::Install(services);
        gameFolder_ = documents_ + "/My Games/Csv Game/";
    }
    void TearDown() override {
        Platform::Install(previous_);
        Platform::Files().SetCurrentDirectory(previousDir_);
        TestSupport::RemoveTree(documents_);
        DatabaseCommandTest::TearDown();
    }
    // An export leaves the working folder at the player's folder, as the game's working
    // folder always is; the test's own folder, where the error log is read, comes back.
    void Run(std::vector<Game_EventCommand> lines) {
        DatabaseCommandTest::Run(std::move(lines));
        Platform::Files().SetCurrentDirectory(previousDir_);
    }
    // Command 251 on the variable database: import (export false) or export.
    Game_EventCommand Csv(bool exporting, int32_t type, int32_t first, int32_t count, const std::string& path) {
        return Line({251, type, first, 0, exporting ? 1 << 12 : 0, count}, {path});
    }
    void PutFile(const std::string& path, const std::string& bytes) {
        CreateFolderOf(path);
        ASSERT_TRUE(TestSupport::WriteWholeFile(path, bytes));
    }
    static void CreateFolderOf(const std::string& path) {
        for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
            Platform::Files().CreateDirectory(path.substr(0, at));
    }
    const Game_DbData& Entry(int32_t data) { return VariableDatabase.types[1].data[size_t(data)]; }
    // A line break read by Python's csv reader is one "\n"; the game keeps "\r\n".
    static std::string GameLineBreaks(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
            out += text[i];
        }
        return out;
    }

    std::string documents_, gameFolder_;

private:
    TestSupport::FixedDocumentsInfo info_;
    Platform::Services previous_;
    std::string previousDir_;
};

TEST_F(DatabaseCsvCommandTest, AFileWrittenByPythonsCsvModuleImportsToItsValuesAndGrowsTheType) {
    PutFile(gameFolder_ + "in/oracle.csv", kCsvOracleFile);
    Run({Csv(false, 1, 3, 30, "<<MYGAMES>>in/oracle.csv")});
    const size_t lines = std::size(kCsvOracleRows);
    ASSERT_EQ(VariableDatabase.DataCount(1), int32_t(3 + lines)) << "grown to the lines the file holds";
    for (size_t i = 0; i < lines; ++i) {
        const Game_DbData& e = Entry(int32_t(3 + i));
        EXPECT_EQ(e.strings[0], GameLineBreaks(kCsvOracleRows[i].name)) << i;
        EXPECT_EQ(e.ints[0], kCsvOracleRows[i].hp) << i;
        EXPECT_EQ(e.strings[1], GameLineBreaks(kCsvOracleRows[i].memo)) << i;
    }
    EXPECT_EQ(Entry(2).strings[0], "old");
    // A count smaller than the file changes only its own entries.
    Run({Csv(false, 1, 0, 2, "<<MYGAMES>>in/oracle.csv")});
    EXPECT_EQ(Entry(1).ints[0], kCsvOracleRows[1].hp);
    EXPECT_EQ(Entry(2).strings[0], "old");
    EXPECT_EQ(VariableDatabase.DataCount(1), int32_t(3 + lines));
    EXPECT_TRUE(Errors().empty());
}

// A negative type or first entry is reported and the command goes on: an import from a
// negative first entry drops only the lines before entry 0. Unsafe paths are refused before
// any file is touched.
TEST_F(DatabaseCsvCommandTest, NegativeNumbersAreReportedAndUnsafePathsRefused) {
    PutFile(gameFolder_ + "in.csv", kCsvOracleFile);
    Value(1) = -1;
    Run({Csv(false, 1, Var(1), 5, "<<MYGAMES>>in.csv")});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "DB操作：データ番号がマイナスです！ => データ -1");
    for (int32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(Entry(d).ints[0], kCsvOracleRows[d + 1].hp) << "line " << d + 2 << " into entry " << d;
        EXPECT_EQ(Entry(d).strings[0], GameLineBreaks(kCsvOracleRows[d + 1].name)) << d;
    }
    EXPECT_EQ(Entry(4).strings[0], "old");
    EXPECT_EQ(VariableDatabase.DataCount(1), 6);

    // A negative type: reported, and the import asks the database to grow a type it does
    // not have, which reports that too.
    Errors().clear();
    Run({Csv(false, Var(1), 0, 5, "<<MYGAMES>>in.csv")});
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0].title, "DB操作：タイプ番号がマイナスです！");
    EXPECT_EQ(Errors()[1].title, "このDBにタイプ-1は存在しません、対象DBを間違えていないかご確認下さい");

    // An export from a negative first entry writes its lines, the ones before the type
    // with the fields' defaults (entry 0 holds line 2 of the import above).
    Errors().clear();
    Run({Csv(true, 1, Var(1), 2, "<<MYGAMES>>neg/out.csv")});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "DB操作：データ番号がマイナスです！ => データ -1");
    EXPECT_EQ(TestSupport::ReadWholeFile(gameFolder_ + "neg/out.csv"),
              "\xEF\xBB\xBF\"Name\",\"HP\",\"Memo\",\r\n\"\",0,\"\",\r\n\"Bat, the\r\nsecond\",-7,\"\",\r\n");

    Errors().clear();
    Run({Csv(true, 1, 0, 5, "../out.csv"), Csv(true, 1, 0, 5, "C:/out.csv")});
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(shown[0].message, "../out.csv");
    EXPECT_EQ(shown[1].message, "C:/out.csv");
    EXPECT_EQ(VariableDatabase.DataCount(1), 6);
}

// After the report of a negative first entry the import runs every later step: it reads
// its count (a code that draws a number draws it), checks its path and its file with their
// boxes, and grows the type to the counted lines past the first entry.
TEST_F(DatabaseCsvCommandTest, AnImportFromANegativeFirstEntryRunsEveryLaterStep) {
    constexpr int32_t kDraw = 8000000;  // a random number below 1: 0, so the command ends
    PutFile(gameFolder_ + "in.csv", kCsvOracleFile);
    Value(1) = -2;
    const char* const kNegative = "DB操作：データ番号がマイナスです！ => データ -2";
    const struct {
        const char* name;
        int32_t count;
        const char* path;
        std::vector<std::string> titles;
    } cases[] = {
        {"count drawn", kDraw, "<<MYGAMES>>in.csv", {kNegative}},
        {"unsafe path",
         5,
         "../in.csv",
         {kNegative, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"}},
        {"missing file", 5, "<<MYGAMES>>none.csv", {kNegative, "読み込みエラー"}},
    };
    for (const auto& c : cases) {
        Errors().clear();
        GameRandom(int32_t(GameRandomMode::Set), 4242u);
        Run({Csv(false, 1, Var(1), c.count, c.path)});
        EXPECT_EQ(DrawsSince(4242u), c.count == kDraw ? 1 : 0) << c.name;
        const auto shown = Errors().Read();
        std::vector<std::string> titles;
        for (const auto& box : shown) titles.push_back(box.title);
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(Entry(0).strings[0], "old") << c.name;
    }

    // Five lines from -2 into a type of two entries: grown to three, lines 3 to 5 stored.
    Errors().clear();
    VariableDatabase.SetDataCount(1, 2);
    Run({Csv(false, 1, Var(1), 30, "<<MYGAMES>>in.csv")});
    ASSERT_EQ(VariableDatabase.DataCount(1), 3);
    for (int32_t d = 0; d < 3; ++d) {
        EXPECT_EQ(Entry(d).ints[0], kCsvOracleRows[d + 2].hp) << d;
        EXPECT_EQ(Entry(d).strings[1], GameLineBreaks(kCsvOracleRows[d + 2].memo)) << d;
    }
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, kNegative);
}

// The import grows the type to what the first pass counts (also to the first entry when it
// counts no line, and with a report when the type does not exist), and the storing pass
// stores every line it reads, whatever the count found.
TEST_F(DatabaseCsvCommandTest, AnImportGrowsToTheCountedLinesAndStoresEveryLineItReads) {
    PutFile(gameFolder_ + "header.csv", "\xEF\xBB\xBF\"Name\",\"HP\",\"Memo\",\r\n");
    Run({Csv(false, 1, 9, 5, "<<MYGAMES>>header.csv")});
    EXPECT_EQ(VariableDatabase.DataCount(1), 9) << "grown to the first entry";
    Run({Csv(false, 4, 0, 5, "<<MYGAMES>>header.csv")});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "このDBにタイプ4は存在しません、対象DBを間違えていないかご確認下さい");

    // A double quote inside an unquoted cell opens a quoted cell for the counting pass, which
    // then sees two lines as one; the storing pass reads three lines and stores them all.
    Errors().clear();
    VariableDatabase.SetDataCount(1, 6);
    PutFile(gameFolder_ + "stray.csv",
            "\xEF\xBB\xBF\"Name\",\"HP\",\"Memo\",\r\na\"b,1,x,\r\n\"c\",2,\"y\",\r\n\"d\",3,\"z\",\r\n");
    Run({Csv(false, 1, 3, 3, "<<MYGAMES>>stray.csv")});
    EXPECT_EQ(VariableDatabase.DataCount(1), 6);
    EXPECT_EQ(Entry(3).strings[0], "ab");
    EXPECT_EQ(Entry(4).strings[0], "c");
    EXPECT_EQ(Entry(5).strings[0], "d") << "the last line is stored too";
    EXPECT_EQ(Entry(5).ints[0], 3);
    EXPECT_TRUE(Errors().empty());
}

// The type and the first entry are read before the selector is judged: a random draw in
// them is drawn whatever the selector.
TEST_F(DatabaseCsvCommandTest, TypeAndFirstAreReadBeforeTheSelectorIsJudged) {
    GameRandom(int32_t(GameRandomMode::Set), 77u);
    const uint32_t before = uint32_t(GameRandom(int32_t(GameRandomMode::Read)));
    Run({Line({251, 8000100, 8000100, 0, 5 << 8, 1}, {"x.csv"})});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "DB操作：CSV読み書き　データベース指定がおかしいです");
    EXPECT_NE(uint32_t(GameRandom(int32_t(GameRandomMode::Read))), before) << "both numbers were drawn";
}

// An import grows the type to its first entry plus the lines the file holds, past the rows
// cell codes name and from a first entry beyond the type's end too; only rows the memory
// cannot hold grow nothing, and the import fails as one the memory cannot carry.
TEST_F(DatabaseCsvCommandTest, AnImportGrowsToItsLinesFromAnyFirstEntry) {
    PutFile(gameFolder_ + "oracle.csv", kCsvOracleFile);
    Value(1) = 2000000000;
    {
        TestSupport::ContainerGrowthLimited limited(1 << 20);
        Run({Csv(false, 1, Var(1), 30, "<<MYGAMES>>oracle.csv")});
    }
    EXPECT_EQ(VariableDatabase.DataCount(1), 6) << "rows the memory cannot hold";
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "読み込みエラー");
    Errors().clear();

    std::string lines = "\xEF\xBB\xBF\"Name\",\"HP\",\"Memo\",\r\n";
    for (int i = 0; i < 200; ++i) lines += "\"n" + std::to_string(i) + "\"," + std::to_string(i) + ",\"m\",\r\n";
    PutFile(gameFolder_ + "200.csv", lines);
    VariableDatabase.SetDataCount(1, 100);
    Run({Csv(false, 1, 9900, 200, "<<MYGAMES>>200.csv")});
    ASSERT_EQ(VariableDatabase.DataCount(1), 10100);
    EXPECT_EQ(Entry(9900).ints[0], 0);
    EXPECT_EQ(Entry(10099).ints[0], 199) << "the last line is stored too";
    EXPECT_EQ(Entry(10099).strings[0], "n199");

    // From the type's end on, past the rows cell codes name: grown again; from beyond it too,
    // the entries between taking the defaults.
    Run({Csv(false, 1, 10100, 3, "<<MYGAMES>>200.csv")});
    ASSERT_EQ(VariableDatabase.DataCount(1), 10103);
    EXPECT_EQ(Entry(10102).ints[0], 2);
    Run({Csv(false, 1, 20000, 3, "<<MYGAMES>>200.csv")});
    ASSERT_EQ(VariableDatabase.DataCount(1), 20003);
    EXPECT_EQ(Entry(20002).ints[0], 2);
    EXPECT_EQ(Entry(20002).strings[0], "n2");
    EXPECT_EQ(Entry(19999).strings[0], "");
    EXPECT_TRUE(Errors().empty());
}

// An import whose new entries, or whose texts, the memory cannot hold fails as a file that
// cannot be read, and keeps nothing of itself: no entry grown, no cell stored.
TEST_F(DatabaseCsvCommandTest, AnImportTheMemoryCannotHoldKeepsNothingOfItself) {
    std::string lines = "\xEF\xBB\xBF\"Name\",\"HP\",\"Memo\",\r\n";
    for (int i = 0; i < 2010; ++i) lines += "\"x\",5,\"y\",\r\n";
    PutFile(gameFolder_ + "many.csv", lines);
    struct Case {
        const char* what;
        int32_t rows;   // the type's entries before
        int32_t first;  // where the lines go
    } cases[] = {
        {"2010 new entries", 6, 6},
        {"10 new entries, but 4020 texts", 2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VariableDatabase.SetDataCount(1, c.rows);
        Errors().clear();
        {
            // The file, its terminating zero and the cell it is read into fit.
            TestSupport::ContainerGrowthLimited limited(3 * lines.size());
            Run({Csv(false, 1, c.first, 3000, "<<MYGAMES>>many.csv")});
        }
        EXPECT_EQ(VariableDatabase.DataCount(1), c.rows);
        EXPECT_EQ(Entry(0).strings[0], "old");
        EXPECT_EQ(Entry(0).ints[0], -1);
        EXPECT_EQ(Errors().size(), 1u);
        if (Errors().empty()) continue;
        EXPECT_EQ(Errors()[0].title, "読み込みエラー");
        EXPECT_TRUE(Errors()[0].message.starts_with("データファイル ")) << Errors()[0].message;
        EXPECT_TRUE(Errors()[0].message.ends_with("many.csv がありません")) << Errors()[0].message;
    }
    Errors().clear();
    Run({Csv(false, 1, 0, 3000, "<<MYGAMES>>many.csv")});
    EXPECT_EQ(VariableDatabase.DataCount(1), 2010);
    EXPECT_EQ(Entry(2009).strings[0], "x");
    EXPECT_TRUE(Errors().empty());
}

// An export over a save or a file that pictures show is what they read next: the cached
// picture image goes, and a slot write waiting for the frame's end does not put the old save
// back over it. The caches of other files stay, and so do those of an export that writes nothing.
TEST_F(DatabaseCsvCommandTest, AnExportOverASaveOrAPictureFileIsReadAgain) {
    EventTestSupport::GameFolderFiles files(*Platform::Installed().files, root);
    const struct Restore {
        Platform::Services saved;
        std::string exe;
        ~Restore() {
            Platform::Install(saved);
            ReplaceSaveManager();
            PictureImageCache.Clear();
            ExeFolder = exe;
        }
    } restore{Platform::Installed(), ExeFolder};
    Platform::Services services = restore.saved;
    services.files = &files;
    Platform::Install(services);
    ExeFolder = GetExeFolder();
    // The folder of the save below "My Games" stands, as the slot write waiting in it needs.
    CreateFolderChain(gameFolder_ + "Save/");
    constexpr int32_t kVariable = 2000004;
    struct Case {
        const char *path, *save, *picture;
        std::string written;
        int32_t count;  // 0 writes nothing
    } cases[] = {
        {"Save/SaveData02.sav", "Save/SaveData02.sav", "../Save/SaveData02.sav", root + "/Save/SaveData02.sav", 2},
        {"Data/Picture/t.csv", "Data/Picture/t.csv", "Picture/t.csv", root + "/Data/Picture/t.csv", 2},
        {"<<MYGAMES>>Save/SaveData04.sav", "<<MYGAMES>>Save/SaveData04.sav", "../Save/SaveData04.sav",
         gameFolder_ + "Save/SaveData04.sav", 2},
        {"Save/SaveData05.sav", "Save/SaveData05.sav", "../Save/SaveData05.sav", root + "/Save/SaveData05.sav", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ReplaceSaveManager();
        WriteSaveSlotInt(0, kVariable, 7, c.save);
        WriteSaveSlotInt(0, kVariable, 7, "Save/other.sav");
        PictureImageCache.Append(c.picture, 1, 1, -1);
        PictureImageCache.Append("Picture/other.csv", 1, 1, -1);
        Run({Csv(true, 1, 0, c.count, c.path)});
        EXPECT_EQ(PictureImageCache.Find(c.picture, 1, 1) == -1, c.count > 0);
        EXPECT_NE(PictureImageCache.Find("Picture/other.csv", 1, 1), -1);
        FlushPendingSaveWrites();
        const std::string held = TestSupport::ReadWholeFile(c.written);
        if (c.count > 0)
            EXPECT_NE(held.find("old"), std::string::npos) << "the export, not the save waiting to be written";
        else
            EXPECT_GT(held.size(), 20u) << "the save's write is made";
        EXPECT_GT(TestSupport::ReadWholeFile(root + "/Save/other.sav").size(), 20u) << "the other slot's write";
        Platform::Files().RemoveFile(root + "/Save/other.sav");
        PictureImageCache.Clear();
    }
    for (const auto& e : Errors().Read()) ADD_FAILURE() << e.title << " / " << e.message;
}

TEST_F(DatabaseCsvCommandTest, AnExportGoesIntoTheFolderMadeForItAndPythonsCsvModuleReadsItBack) {
    VariableDatabase.types[1].data.resize(size_t(std::size(kCsvOracleRows)) + 1);
    for (size_t i = 0; i < std::size(kCsvOracleRows); ++i) {
        Game_DbData& e = VariableDatabase.types[1].data[i + 1];
        e.strings = {GameLineBreaks(kCsvOracleRows[i].name), GameLineBreaks(kCsvOracleRows[i].memo)};
        e.ints = {kCsvOracleRows[i].hp};
    }
    Run({Csv(true, 1, 1, 50, "<<MYGAMES>>out/sub/export.csv")});
    const std::string exported = gameFolder_ + "out/sub/export.csv";
    Platform::FileInfo info;
    ASSERT_TRUE(Platform::Files().Stat(exported, info)) << "written below the documents folder";
    // The export reads back through the import as it was written.
    Run({Csv(false, 1, 0, 50, "<<MYGAMES>>out/sub/export.csv")});
    for (size_t i = 0; i < std::size(kCsvOracleRows); ++i)
        EXPECT_EQ(Entry(int32_t(i)).strings[1], GameLineBreaks(kCsvOracleRows[i].memo)) << i;
    EXPECT_TRUE(Errors().empty());

    // Python's csv module reads the export; each cell comes back as hex of its UTF-8.
    const std::string parsed = documents_ + "/parsed.txt";
    const int exitCode = TestSupport::RunHostProgram(
        "/usr/bin/python3",
        {"-c",
         "import csv,sys\n"
         "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
         "open(sys.argv[2],'w').write('\\n'.join(' '.join('.'+c.encode().hex() for c in r) for r in rows))\n",
         TestSupport::HostPath(exported), TestSupport::HostPath(parsed)},
        20000);
    TARQ_REQUIRE_TOOL(exitCode >= 0, "Debian's /usr/bin/python3");
    ASSERT_EQ(exitCode, 0);
    auto file = Platform::Files().Open(parsed, Platform::OpenMode::Read);
    ASSERT_TRUE(file);
    std::string text(size_t(file->Size()), '\0');
    file->Read(text.data(), int64_t(text.size()));
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\n';
        if (c == '.') {
            cell.clear();
        } else if (c == ' ' || c == '\n') {
            rows.back().push_back(cell);
            if (c == '\n') rows.emplace_back();
        } else if (i + 1 < text.size()) {
            cell += char(std::stoi(text.substr(i, 2), nullptr, 16));
            ++i;
        }
    }
    rows.pop_back();
    ASSERT_EQ(rows.size(), std::size(kCsvOracleRows) + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Name", "HP", "Memo", ""})) << "each line ends in a comma";
    for (size_t i = 0; i < std::size(kCsvOracleRows); ++i) {
        EXPECT_EQ(GameLineBreaks(rows[i + 1].at(0)), GameLineBreaks(kCsvOracleRows[i].name)) << i;
        EXPECT_EQ(rows[i + 1].at(1), std::to_string(kCsvOracleRows[i].hp)) << i;
        EXPECT_EQ(GameLineBreaks(rows[i + 1].at(2)), GameLineBreaks(kCsvOracleRows[i].memo)) << i;
    }
}

}  // namespace
