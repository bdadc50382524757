#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/data/data_test_folder.h"
#include "runtime/data/database.h"
#include "runtime/data/database_resize.h"
#include "runtime/data/database_startup.h"
#include "support/container_growth_limited.h"
#include "support/database_writer.h"

namespace {

using TestSupport::DatabaseRecipe;
using TestSupport::DbTypeInfoRecipe;
using TestSupport::DbTypeOfKinds;

// `types` types of fields (int, string, int) with defaults 7, 0, 9 and `rows` entries named
// by `names` (cycled).
DatabaseRecipe RowsDatabase(int types, int rows, const std::vector<std::string>& names) {
    DatabaseRecipe db;
    for (int t = 0; t < types; ++t) {
        auto type = DbTypeOfKinds({1, 2, 1});
        DbTypeInfoRecipe info;
        info.name = "T" + std::to_string(t % 2);  // names repeat: the lowest number wins
        info.fieldNames = {"a", "b", "a"};
        info.defaults = {7, 0, 9};
        for (int r = 0; r < rows; ++r) {
            type.data.push_back({{r, r * 10}, {"s" + std::to_string(r)}});
            info.dataNames.push_back(names[size_t(r) % names.size()]);
        }
        db.types.push_back(type);
        db.infos.push_back(info);
    }
    return db;
}

// Rows inserted under a growth limit of kRowLimit bytes at a point so far past a type of 10 rows
// that the rows grown to reach it cannot fit, whatever this build's sizes: each new row takes at
// least its record and its name. The room for the records alone still fits, so it is the rows'
// growth that is refused.
constexpr size_t kRowLimit = size_t(1) << 20;
constexpr size_t kLeastRowBytes = sizeof(Game_DbData) + sizeof(std::string);
constexpr int32_t kPastTheLimit = int32_t(10 + kRowLimit / kLeastRowBytes + 1);
static_assert(uint64_t(kPastTheLimit - 10) * kLeastRowBytes > kRowLimit, "the grown rows must not fit");
static_assert((size_t(kPastTheLimit) + 1) * sizeof(Game_DbData) <= kRowLimit, "the records' room must fit");

class DatabaseStartupTest : public DataTestSupport::DataFolderTest {
protected:
    // The start-up's field layouts of the variable database fit every later save load.
    void TearDown() override {
        VariableDbFieldKinds.clear();
        VariableDbFieldDefaults.clear();
        DataTestSupport::DataFolderTest::TearDown();
    }
    void PutAll() {
        PutDatabase("Data/BasicData/SysDataBase", RowsDatabase(4, 20, {"sys"}));
        TestSupport::DataWrap wrap;
        wrap.form = TestSupport::DataForm::Protected;
        wrap.keyBlock = {0x9C};
        PutDatabase("Data/BasicData/DataBase", RowsDatabase(2, 10, {"x", "dup", "y", "dup"}), wrap);
        PutDatabase("Data/BasicData/CDataBase", RowsDatabase(3, 10, {"v"}));
    }
};

TEST_F(DatabaseStartupTest, LoadsAllThreeAndBuildsTheNameMaps) {
    PutAll();
    LoadDatabases(false);
    BuildDatabaseNameMaps();
    EXPECT_EQ(UserDatabase.kind, 0);
    EXPECT_EQ(SystemDatabase.kind, 2);
    EXPECT_EQ(VariableDatabase.kind, 1);
    EXPECT_EQ(DatabaseKeyByte, int8_t(0x9C));
    // The three sound lists get ten spare entries with defaults and empty names.
    EXPECT_EQ(SystemDatabase.DataCount(0), 20);
    for (int t = 1; t <= 3; ++t) EXPECT_EQ(SystemDatabase.DataCount(t), 30);
    EXPECT_EQ(SystemDatabase.GetInt(1, 25, 2), 9);
    EXPECT_EQ(SystemDatabase.DataName(1, 25, 0), "");
    EXPECT_EQ(VariableDbOriginalCounts, (std::vector<int32_t>{10, 10, 10}));
    EXPECT_EQ(VariableDbFieldKinds[2], (std::vector<uint8_t>{1, 2, 1}));
    EXPECT_EQ(VariableDbFieldDefaults[1], (std::vector<int32_t>{7, 0, 9}));
    // Selector 2 is the user database; a repeated name maps to its lowest number.
    EXPECT_EQ(DatabaseTypeNameMap[2].at("T0"), 0);
    EXPECT_EQ(DatabaseTypeNameMap[1].at("T1"), 1);
    EXPECT_EQ(DatabaseDataNameMaps[2][0].at("dup"), 1);
    EXPECT_EQ(DatabaseFieldNameMaps[0][2].at("a"), 0);
    EXPECT_EQ(UserDatabase.systemLink, &SystemDatabase);
    EXPECT_EQ(VariableDatabase.userLink, &UserDatabase);

    // Reloading without the variable database keeps its values.
    VariableDatabase.SetInt(0, 0, 0, 12345);
    LoadDatabases(true);
    BuildDatabaseNameMaps();
    EXPECT_EQ(VariableDatabase.GetInt(0, 0, 0), 12345);
    EXPECT_EQ(SystemDatabase.DataCount(1), 30);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DatabaseStartupTest, NameIndicesShiftWithRowChanges) {
    DatabaseDataNameMaps[0] = {{{"two", 2}, {"three", 3}, {"four", 4}, {"nine", 9}, {"one", 1}, {"five", 5}}};
    ShiftDatabaseNameIndices(0, 0, 2, -3);
    auto& m = DatabaseDataNameMaps[0][0];
    EXPECT_EQ(m["two"], -1);
    EXPECT_EQ(m["four"], -1);
    EXPECT_EQ(m["five"], 2);
    EXPECT_EQ(m["nine"], 6);
    EXPECT_EQ(m["one"], 1);
    m = {{"five", 5}, {"four", 4}};
    ShiftDatabaseNameIndices(0, 0, 5, 2);
    EXPECT_EQ(m["five"], 7);
    EXPECT_EQ(m["four"], 4);
    ShiftDatabaseNameIndices(0, 3, 0, 1);  // no such type: nothing
    ShiftDatabaseNameIndices(7, 0, 0, 1);
    EXPECT_EQ(m["five"], 7);
}

TEST_F(DatabaseStartupTest, SizeChanges) {
    Game_Database db;
    db.SetTypeCount(1);
    ASSERT_EQ(db.TypeCount(), 1);
    EXPECT_EQ(db.DataCount(0), 1);
    EXPECT_EQ(db.types[0].fieldCodes, std::vector<int32_t>{2000});
    EXPECT_EQ(db.typeInfos[0].dataNames, std::vector<std::string>{""});
    const uint8_t kinds[5] = {1, 2, 1, 1, 2};
    db.types[0].fieldCodes = {1000, 2000, 1001};
    db.types[0].data[0].ints = {1, 2};
    db.ExtendTypeFields(0, kinds, 5, {0, 0, 0, 44, 0});
    EXPECT_EQ(db.types[0].fieldCodes, (std::vector<int32_t>{1000, 2000, 1001, 1002, 2001}));
    EXPECT_EQ(db.types[0].data[0].ints, (std::vector<int32_t>{1, 2, 44}));
    EXPECT_EQ(db.types[0].data[0].strings.size(), 2u);
    EXPECT_EQ(db.typeInfos[0].fieldNames.size(), 5u);

    db.typeInfos[0].defaults = {7, 0, 9, 44, 0};
    db.typeInfos[0].dataNames = {"a"};
    db.SetDataCount(0, 3);
    EXPECT_EQ(db.GetInt(0, 2, 2), 9);
    EXPECT_EQ(db.GetInt(0, 2, 3), 44);
    EXPECT_EQ(db.GetInt(0, 0, 0), 1) << "old entries keep their values";
    EXPECT_EQ(db.typeInfos[0].dataNames, (std::vector<std::string>{"a", "", ""}));
    db.SetDataCount(0, 1);
    EXPECT_EQ(db.DataCount(0), 1);
    EXPECT_EQ(db.typeInfos[0].dataNames.size(), 1u);
    db.SetDataCount(5, 2);
    db.SetDataCount(-1, 2);
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].title, "このDBにタイプ5は存在しません、対象DBを間違えていないかご確認下さい");
    db.SetTypeCount(0);
    EXPECT_EQ(db.TypeCount(), 0);
    EXPECT_TRUE(db.typeInfos.empty());
}

TEST_F(DatabaseStartupTest, VariableDatabaseRowOperations) {
    VariableDatabase = Game_Database();
    VariableDatabase.SetTypeCount(2);
    Game_DbType& t = VariableDatabase.types[0];
    t.fieldCodes = {1000, 2000};
    VariableDatabase.typeInfos[0].defaults = {5, 0};
    VariableDatabase.typeInfos[0].dataNames = {"r0"};
    VariableDatabase.SetDataCount(0, 10);
    for (int d = 0; d < 10; ++d) {
        VariableDatabase.SetInt(0, d, 0, d);
        VariableDatabase.SetString(0, d, 1, "s" + std::to_string(d));
    }
    EXPECT_TRUE(InsertVariableDbData(0, 2, 2));
    EXPECT_EQ(VariableDatabase.DataCount(0), 12);
    EXPECT_EQ(VariableDatabase.GetInt(0, 2, 0), 5);
    EXPECT_EQ(VariableDatabase.GetString(0, 3, 1), "");
    EXPECT_EQ(VariableDatabase.GetInt(0, 4, 0), 2);
    EXPECT_EQ(VariableDatabase.typeInfos[0].dataNames.size(), 10u) << "names are not touched";
    EXPECT_TRUE(InsertVariableDbData(0, 15, 1)) << "past the end: grown first";
    EXPECT_EQ(VariableDatabase.DataCount(0), 16);
    EXPECT_FALSE(InsertVariableDbData(0, -1, 1));
    EXPECT_FALSE(InsertVariableDbData(9, 0, 1));

    EXPECT_TRUE(EraseVariableDbData(0, 15, 1));
    EXPECT_EQ(VariableDatabase.DataCount(0), 15);
    EXPECT_TRUE(EraseVariableDbData(0, 10, 100)) << "a count past the end stops at the end";
    EXPECT_EQ(VariableDatabase.DataCount(0), 10);
    EXPECT_FALSE(EraseVariableDbData(0, 10, 1));

    EXPECT_TRUE(CopyVariableDbData(0, 20, 4));
    EXPECT_EQ(VariableDatabase.DataCount(0), 21);
    EXPECT_EQ(VariableDatabase.GetString(0, 20, 1), "s2");
    EXPECT_FALSE(CopyVariableDbData(0, 10000, 1));
    EXPECT_FALSE(CopyVariableDbData(0, 1, 21));
    EXPECT_FALSE(CopyVariableDbData(-1, 1, 1));

    VariableDatabase.SetDataCount(0, 9998);
    EXPECT_FALSE(InsertVariableDbData(0, 0, 5));
    EXPECT_EQ(VariableDatabase.DataCount(0), 9998);
    EXPECT_TRUE(InsertVariableDbData(0, 0, 2));
    // The count is judged against the rows there; a point past the end grows the type to it,
    // past the rows cell codes name too.
    VariableDatabase.SetDataCount(0, 10);
    EXPECT_TRUE(InsertVariableDbData(0, 9990, 20));
    EXPECT_EQ(VariableDatabase.DataCount(0), 10010);
    VariableDatabase.SetDataCount(0, 10);
    EXPECT_TRUE(InsertVariableDbData(0, 20000, 1));
    ASSERT_EQ(VariableDatabase.DataCount(0), 20001);
    EXPECT_EQ(VariableDatabase.GetInt(0, 19999, 0), 5) << "grown with the defaults";
    EXPECT_EQ(VariableDatabase.GetInt(0, 20000, 0), 5) << "inserted with the defaults";
    EXPECT_EQ(DatabaseErrorFlag, 0);
    // Rows that could not be counted are refused; rows the memory cannot hold are refused
    // and reported as an access outside the type. The type stays as it was either way.
    const struct {
        int32_t at, count;
        bool reported;
    } refused[] = {{INT32_MAX, 1, false},
                   {INT32_MAX - 1, 2, false},
                   {INT32_MAX - 1, 1, true},
                   {50000000, 1, true},
                   {kPastTheLimit, 1, true}};
    for (const auto& c : refused) {
        VariableDatabase.SetDataCount(0, 10);
        const size_t names = VariableDatabase.typeInfos[0].dataNames.size();
        DatabaseErrorFlag = 0;
        {
            TestSupport::ContainerGrowthLimited limited(kRowLimit);
            EXPECT_FALSE(InsertVariableDbData(0, c.at, c.count)) << c.at;
        }
        EXPECT_EQ(VariableDatabase.DataCount(0), 10) << c.at;
        EXPECT_EQ(VariableDatabase.typeInfos[0].dataNames.size(), names) << c.at;
        EXPECT_EQ(DatabaseErrorFlag, c.reported ? 1 : 0) << c.at;
    }
    DatabaseErrorFlag = 0;
    VariableDatabase.SetDataCount(0, 10);

    VariableDatabase.SetInt(0, 4, 0, 77);
    InitVariableDbData(0, 4);
    EXPECT_EQ(VariableDatabase.GetInt(0, 4, 0), 5);
    EXPECT_EQ(VariableDatabase.GetString(0, 4, 1), "");
    InitVariableDbData(0, 20000);
    EXPECT_TRUE(Boxes().empty());
    InitVariableDbData(7, -2);
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].title, "DB初期化:初期化しようとしたタイプ番号7がありません");
    EXPECT_EQ(Boxes()[1].title, "DB初期化:初期化しようとしたデータ番号 -2 はマイナスです");
    // A negative type is passed over without naming it missing; a negative data number is
    // still reported.
    InitVariableDbData(-1, 3);
    EXPECT_EQ(Boxes().size(), 2u);
    InitVariableDbData(-1, -3);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[2].title, "DB初期化:初期化しようとしたデータ番号 -3 はマイナスです");
}

}  // namespace
