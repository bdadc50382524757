/*
 * Tests database loading from start to finish. Each test builds a recipe, has the test support
 * write it as a .dat and .project pair into the test data folder, loads the pair with
 * LoadDatabase, then checks Game_Database's accessors, the message boxes in Boxes(),
 * DatabaseErrorFlag and the recorded fatal exits. SampleDatabase supplies three types with known
 * values, and most tests start from it. The fixture's Load helper writes and loads in one step.
 * Because a load changes the global file versions, TearDown restores them so that every test
 * starts from the same state.
 */
#include <gtest/gtest.h>

#include "runtime/data/data_test_folder.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "support/database_writer.h"

namespace {

using TestSupport::DatabaseRecipe;
using TestSupport::DbTypeInfoRecipe;
using TestSupport::DbTypeOfKinds;
using TestSupport::DbTypeRecipe;

// Type 0: fields (int "hp", string "name", int "mp") with two entries; type 1: head 5
// form; definitions with defaults 7 and 9.
DatabaseRecipe SampleDatabase() {
    DatabaseRecipe db;
    // Kind 1 is an integer field and kind 2 a string field, as FieldKind(0, 1) returning 2 for
    // "name" shows. Each entry lists its integers in field order and then its strings, so Bob's
    // {-3, 4} land in fields 0 and 2.
    DbTypeRecipe t0 = DbTypeOfKinds({1, 2, 1});
    t0.data = {{{10, 20}, {"Alice"}}, {{-3, 4}, {"Bob"}}};
    // Strings fill fields 0 and 1 and the integers 1, 2, 3 fill fields 2 to 4, which is why
    // GetInt(1, 0, 4) reads 3 and GetString(1, 0, 1) reads "b".
    DbTypeRecipe t1 = DbTypeOfKinds({2, 2, 1, 1, 1});
    t1.head = 5;
    t1.data = {{{1, 2, 3}, {"a", "b"}}};
    DbTypeRecipe t2 = DbTypeOfKinds({1});
    // The reader keeps a head of -1 as the type's marker, and the read test checks it there.
    t2.head = -1;
    t2.data = {{{42}, {}}};
    db.types = {t0, t1, t2};
    DbTypeInfoRecipe i0;
    i0.name = "Heroes";
    i0.fieldNames = {"hp", "name", "mp"};
    i0.dataNames = {"first", "second"};
    i0.memo = "memo";
    // After loading, settingBytes is padded to 100 entries and settingStrings to one string per
    // field, giving {"s0", "", ""}.
    i0.settingBytes = {1, 2, 3};
    i0.settingStrings = {"s0"};
    i0.optionTexts = {{"x", "y"}};
    i0.optionValues = {{5, 6}};
    // Field 1 is a string, so its default 0 stays unused. Fields 0 and 2 give 7 and 9, the values
    // returned for reads past the last entry.
    i0.defaults = {7, 0, 9};
    DbTypeInfoRecipe i1;
    i1.name = "Items";
    i1.fieldNames = {"a", "b", "c", "d", "e"};
    i1.dataNames = {"only"};
    DbTypeInfoRecipe i2;
    i2.name = "Third";
    i2.fieldNames = {"v"};
    i2.dataNames = {"z"};
    db.infos = {i0, i1, i2};
    return db;
}

class DatabaseTest : public DataTestSupport::DataFolderTest {
protected:
    // Loading a file sets the version of the files read; later tests start from the current one.
    void TearDown() override {
        DatabaseFileVersion = VariableDatabaseFileVersion = 0xC1;
        DataTestSupport::DataFolderTest::TearDown();
    }
    // PutDatabase takes the full path without an extension. LoadDatabase takes the path under Data
    // without an extension, as the missing-file message "Data/BasicData/None.dat" shows.
    bool Load(Game_Database& db, const DatabaseRecipe& recipe, const TestSupport::DataWrap& wrap = {}) {
        PutDatabase("Data/BasicData/DataBase", recipe, wrap);
        return LoadDatabase(db, "BasicData/DataBase");
    }
};

TEST_F(DatabaseTest, ReadsValuesAndDefinitionsInEveryForm) {
    // Three forms times two keys gives six loads, each into a fresh Game_Database.
    for (auto form : {TestSupport::DataForm::Plain, TestSupport::DataForm::Protected, TestSupport::DataForm::Scrambled}) {
        // Only the Protected form stores the key byte. 0x85 as int8_t is -123, so that key also
        // checks the sign.
        for (uint8_t key : {uint8_t(0x85), uint8_t(0x11)}) {
            TestSupport::DataWrap wrap;
            wrap.form = form;
            wrap.seeds = {4, 0, 8};
            wrap.keyBlock = {key, 0xEE};
            Game_Database db;
            ASSERT_TRUE(Load(db, SampleDatabase(), wrap)) << int(form);
            // Every load reads the current version back into the global.
            EXPECT_EQ(DatabaseFileVersion, 0xC1);
            EXPECT_EQ(db.keyByte, form == TestSupport::DataForm::Protected ? int8_t(key) : 0);
            ASSERT_EQ(db.TypeCount(), 3);
            EXPECT_EQ(db.DataCount(0), 2);
            EXPECT_EQ(db.GetInt(0, 1, 0), -3);
            EXPECT_EQ(db.GetInt(0, 1, 2), 4);
            EXPECT_EQ(db.GetString(0, 0, 1), "Alice");
            EXPECT_EQ(db.types[0].namingMode, 0);
            EXPECT_EQ(db.types[1].fieldCodes.size(), 5u) << "head 5 is the field count";
            EXPECT_EQ(db.GetString(1, 0, 1), "b");
            EXPECT_EQ(db.GetInt(1, 0, 4), 3);
            EXPECT_EQ(db.types[2].marker, -1);
            EXPECT_EQ(db.GetInt(2, 0, 0), 42);
            EXPECT_EQ(db.TypeName(0), "Heroes");
            EXPECT_EQ(db.FieldName(0, 2), "mp");
            EXPECT_EQ(db.DataName(0, 1, 0), "second");
            const Game_DbTypeInfo& info = db.typeInfos[0];
            EXPECT_EQ(info.memo, "memo");
            // settingBytes was written with three bytes and reads back 100 long, with the written
            // bytes at the front.
            EXPECT_EQ(info.settingBytes.size(), 100u);
            EXPECT_EQ(info.settingBytes[2], 3);
            EXPECT_EQ(info.settingStrings, (std::vector<std::string>{"s0", "", ""}));
            EXPECT_EQ(info.optionTexts[0], (std::vector<std::string>{"x", "y"}));
            EXPECT_EQ(info.optionValues[0], (std::vector<int32_t>{5, 6}));
            EXPECT_EQ(info.defaults, (std::vector<int32_t>{7, 0, 9}));
        }
    }
    // None of the six loads may raise a box or set the error flag.
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(DatabaseErrorFlag, 0);
}

// With version 0xC0 the reader reads each definition only as far as the memo. Defaults stay zero,
// the padding still applies, and the next definition's name still lines up.
TEST_F(DatabaseTest, VersionC0StopsDefinitionsAfterTheMemo) {
    DatabaseRecipe recipe = SampleDatabase();
    recipe.version = 0xC0;
    Game_Database db;
    ASSERT_TRUE(Load(db, recipe));
    EXPECT_EQ(DatabaseFileVersion, 0xC0);
    EXPECT_EQ(db.typeInfos[0].defaults, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(db.typeInfos[0].settingStrings.size(), 3u);
    EXPECT_EQ(db.typeInfos[1].name, "Items");
}

// A user database (kind 0) and a variable database (kind 1) are loaded from the same sample, so
// the two differ only in how they report bad reads.
TEST_F(DatabaseTest, AccessorsReportErrorsAndFallBackToDefaults) {
    Game_Database user;
    user.kind = 0;
    ASSERT_TRUE(Load(user, SampleDatabase()));
    Game_Database variable;
    variable.kind = 1;
    ASSERT_TRUE(Load(variable, SampleDatabase()));
    struct Case {
        Game_Database* db;
        int32_t type, data, field;
        int32_t intResult;
        std::string stringResult;
        std::string box;  // the title of the error box, empty for none
    };
    // Each case gives the integer and string results and the expected box title. A variable
    // database answers past-the-end and negative data numbers with the field default and no box. A
    // user database shows a box for the same read. String reads of integer fields give "<<ERROR>>"
    // without a box.
    const Case cases[] = {
        {&variable, 0, 5, 2, 9, "<<ERROR>>", ""},  // past the end: the default, silently
        {&variable, 0, 5, 1, 0, "", ""},
        {&variable, 0, -1, 0, 7, "<<ERROR>>", ""},
        {&user, 0, 5, 2, 9, "<<ERROR>>", "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 5 を読みに行っています"},
        {&user, 7, 0, 0, 0, "<<ERROR>>", "【ユーザDB】エラー：存在しないタイプ番号 7 を読みに行っています"},
        {&variable, -1, 0, 0, 0, "<<ERROR>>", "【可変DB】エラー：存在しないタイプ番号 -1 を読みに行っています"},
        {&user, 0, 1, 3, 0, "<<ERROR>>", "エラー：存在しない内容番号を読みに行っています"},
        {&user, 0, 1, 1, 0, "Bob", ""},   // an integer read of a string field: 0
        {&user, 0, 1, 0, -3, "<<ERROR>>", ""},
    };
    // Each case is read once as an integer and once as a string, and the box expectation must hold
    // for both reads.
    for (const Case& c : cases) {
        for (bool asString : {false, true}) {
            const size_t before = Boxes().size();
            // The flag is cleared before each read so that it reflects only that call.
            DatabaseErrorFlag = 0;
            if (asString) {
                std::string out;
                // GetString returns the text and also writes it through the out pointer. Both must
                // agree.
                EXPECT_EQ(c.db->GetString(c.type, c.data, c.field, &out), c.stringResult) << c.type << c.data << c.field;
                EXPECT_EQ(out, c.stringResult);
            } else {
                EXPECT_EQ(c.db->GetInt(c.type, c.data, c.field), c.intResult) << c.type << c.data << c.field;
            }
            if (c.box.empty()) {
                EXPECT_EQ(Boxes().size(), before);
                EXPECT_EQ(DatabaseErrorFlag, 0);
            } else {
                ASSERT_EQ(Boxes().size(), before + 1);
                EXPECT_EQ(Boxes().back().title, c.box);
                EXPECT_EQ(DatabaseErrorFlag, 1);
            }
        }
    }
    // The last box raised comes from the field-3 case in the user database. Its text names type 0,
    // data 1 and the field limit of 3.
    EXPECT_EQ(Boxes().back().text, "【ユーザDB】タイプ 0 データ番号1 項目3(Max3種)");

    // Writes check the field kind; out-of-range writes are refused, never stored.
    EXPECT_TRUE(user.SetInt(0, 0, 0, 55));
    EXPECT_EQ(user.GetInt(0, 0, 0), 55);
    // A write whose kind does not match the field, or whose data number is 9 or -1, returns false.
    EXPECT_FALSE(user.SetInt(0, 0, 1, 55));
    EXPECT_TRUE(user.SetString(0, 0, 1, "Zed"));
    EXPECT_FALSE(user.SetString(0, 0, 0, "x"));
    EXPECT_FALSE(user.SetInt(0, 9, 0, 1));
    EXPECT_FALSE(user.SetInt(0, -1, 0, 1));
    // IntFieldRef gives null for a string field and a pointer for an integer field.
    EXPECT_EQ(user.IntFieldRef(0, 0, 1), nullptr);
    EXPECT_EQ(*user.IntFieldRef(0, 0, 2), 20);
    // Each accessor has its own out-of-range answer: FieldCount gives 0, DataCount gives -1 and
    // FieldKind gives -1.
    EXPECT_EQ(user.FieldCount(9), 0);
    EXPECT_EQ(user.DataCount(-1), -1);
    EXPECT_EQ(user.FieldKind(0, 1), 2);
    EXPECT_EQ(user.FieldKind(0, 3), -1);

    // A variable database without types (from a save that had none).
    Game_Database empty;
    empty.kind = 1;
    const size_t before = Boxes().size();
    // Each of the three calls adds one box, and SetInt still returns true with no types to write
    // into.
    EXPECT_EQ(empty.GetInt(0, 0, 0), 0);
    EXPECT_EQ(empty.GetString(0, 0, 0), "<<ERROR>>");
    EXPECT_TRUE(empty.SetInt(0, 0, 0, 1));
    ASSERT_EQ(Boxes().size(), before + 3);
    EXPECT_EQ(Boxes().back().title, "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！");
}

// A ".dat" that ends right after its header or its protected block is cut short, not of
// version 0: the damage box, in each header form.
TEST_F(DatabaseTest, AFileEndingBeforeItsVersionIsDamaged) {
    // The file is cut after its header, and for the Protected form after 10 + 5 + 4 + 2 = 21
    // bytes, where the protected block ends.
    for (auto form : {TestSupport::DataForm::Plain, TestSupport::DataForm::Scrambled, TestSupport::DataForm::Protected}) {
        SCOPED_TRACE(int(form));
        TestSupport::DataWrap wrap;
        wrap.form = form;
        wrap.seeds = {1, 2, 3};
        wrap.keyBlock = {0x11, 0x22};
        const auto files = TestSupport::BuildDatabase(SampleDatabase(), wrap);
        const size_t keep = form == TestSupport::DataForm::Protected ? 10 + 5 + 4 + 2 : 10;
        Put("Data/BasicData/Cut.dat", TestSupport::DataBytes(files.dat.begin(), files.dat.begin() + std::ptrdiff_t(keep)));
        Put("Data/BasicData/Cut.project", files.project);
        const size_t boxes = Boxes().size();
        Game_Database db;
        // A short file is reported with the damage box and false. Unlike a missing file, it
        // records no fatal exit.
        EXPECT_FALSE(LoadDatabase(db, "BasicData/Cut"));
        ASSERT_EQ(Boxes().size(), boxes + 1);
        EXPECT_EQ(Boxes().back().title, "MsgBox");
        EXPECT_EQ(Boxes().back().text, "データベースファイル\nBasicData/Cutが\n破損しているか、バージョンが古い可能性があります。");
        EXPECT_TRUE(DataTestSupport::FatalExits().empty());
    }
}

// Three linked databases, each with 4 types of 3 entries, show how a type's namingMode picks an
// entry's name. Mode 0 uses dataNames. Mode 1 uses the entry's first string. Mode 2 uses the
// previous type in the same database. Values from 10000, 20000 and 30000 point at a type in the
// system, user or variable database.
TEST_F(DatabaseTest, NamesAndTheDataNamingModes) {
    Game_Database sys, user, var;
    sys.kind = 2, user.kind = 0;
    for (Game_Database* db : {&sys, &user, &var}) {
        db->systemLink = &sys, db->userLink = &user, db->variableLink = &var;
        // SetTypeCount comes first because SetDataCount and the typeInfos index below need the
        // types to exist.
        db->SetTypeCount(4);
        for (int t = 0; t < 4; ++t) {
            db->SetDataCount(t, 3);
            db->typeInfos[size_t(t)].dataNames = {"n0", "n1", "n2"};
        }
    }
    // Type 0 has no earlier type, so mode 2 gives "×NoData".
    user.types[0].namingMode = 2;   // no earlier type
    user.types[1].namingMode = 1;   // the first string of the entry
    user.SetString(1, 2, 0, "from value");
    user.types[2].namingMode = 2;
    user.types[3].namingMode = 2;   // two mode-2 types in a row reach back to type 1
    // sys type 1 goes to user type 2, then user type 1, and reads "from value".
    sys.types[1].namingMode = 20002;  // user type 2
    sys.types[2].namingMode = 30000;  // variable type 0
    // sys type 2 goes to var type 0 and back to sys type 2, which gives "×LoopError". sys type 3
    // points at itself and gives "×NoData".
    var.types[0].namingMode = 10002;  // back to system type 2: a loop
    sys.types[3].namingMode = 10003;  // itself: the same mode
    struct Case {
        const Game_Database* db;
        int32_t type, data;
        std::string name;
    };
    // User type 3 reaches type 1 through two mode-2 steps. An empty first string gives "" rather
    // than an error name.
    const Case cases[] = {
        {&user, 0, 1, "×NoData"},
        {&user, 1, 2, "from value"},
        {&user, 1, 0, ""},
        {&user, 3, 2, "from value"},
        {&user, 2, 2, "from value"},
        {&sys, 1, 2, "from value"},
        {&sys, 2, 0, "×LoopError"},
        {&sys, 3, 0, "×NoData"},
        {&sys, 0, 3, "×NoData"},
        {&sys, 0, -1, "×NoData"},
        {&sys, 9, 0, "×NoData"},
        {&sys, 0, 1, "n1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.db->DataName(c.type, c.data, 0), c.name) << c.type << "/" << c.data;
    // A database with no links answers a variable-database mode with "", not an error name.
    Game_Database unlinked;
    unlinked.SetTypeCount(1);
    unlinked.types[0].namingMode = 30000;
    EXPECT_EQ(unlinked.DataName(0, 0, 0), "");
    EXPECT_EQ(user.TypeName(-1), "×NoData");
    EXPECT_EQ(user.TypeName(4), "×NoData");
    EXPECT_EQ(user.FieldName(0, 5), "×NoData");
    EXPECT_TRUE(Boxes().empty());
}

// A missing .dat raises a read-error box and a fatal exit with code 1. A missing .project adds a
// second fatal exit.
TEST_F(DatabaseTest, MissingDamagedAndTamperedFiles) {
    Game_Database db;
    EXPECT_FALSE(LoadDatabase(db, "BasicData/None"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "読み込みエラー");
    EXPECT_EQ(Boxes()[0].text,
              "データベースファイル読み込みに失敗、強制終了します。\n\r\n\rData/BasicData/None.dat\r\nのファイルがあるか確認してください");
    EXPECT_EQ(DataTestSupport::FatalExits(), std::vector<int>{1});
    PutDatabase("Data/BasicData/NoProject", SampleDatabase());
    Platform::Files().RemoveFile("Data/BasicData/NoProject.project");
    EXPECT_FALSE(LoadDatabase(db, "BasicData/NoProject"));
    EXPECT_EQ(DataTestSupport::FatalExits().size(), 2u);

    // A wrong version byte: false, silently. A wrong trailer: the box.
    DatabaseRecipe version = SampleDatabase();
    // Only 0xC1 and 0xC0 load. 0xC3 gives false with no box.
    version.version = 0xC3;
    const size_t boxes = Boxes().size();
    EXPECT_FALSE(Load(db, version));
    EXPECT_EQ(Boxes().size(), boxes);
    DatabaseRecipe trailer = SampleDatabase();
    // A wrong trailer byte raises the damage box that names the file.
    trailer.trailer = 0xBF;
    EXPECT_FALSE(Load(db, trailer));
    ASSERT_EQ(Boxes().size(), boxes + 1);
    EXPECT_EQ(Boxes().back().title, "MsgBox");
    EXPECT_EQ(Boxes().back().text, "データベースファイル\nBasicData/DataBaseが\n破損しているか、バージョンが古い可能性があります。");

    // Negative or oversized counts and every truncation of both files: refused in bounds.
    DatabaseRecipe negative = SampleDatabase();
    // Negative data counts and counts far larger than the file can hold are both refused.
    negative.types[0].storedDataCount = -2;
    EXPECT_FALSE(Load(db, negative));
    DatabaseRecipe huge = SampleDatabase();
    huge.types[2].storedDataCount = 0x10000000;
    EXPECT_FALSE(Load(db, huge));
    const auto files = TestSupport::BuildDatabase(SampleDatabase());
    // Cuts start after the 10-byte header, step 3 bytes and stop before the last byte. Every one
    // must fail.
    for (size_t cut = 10; cut + 1 < files.dat.size(); cut += 3) {
        Put("Data/BasicData/Cut.dat", TestSupport::DataBytes(files.dat.begin(), files.dat.begin() + std::ptrdiff_t(cut)));
        Put("Data/BasicData/Cut.project", files.project);
        EXPECT_FALSE(LoadDatabase(db, "BasicData/Cut")) << cut;
    }
    // The full .dat is put back so that only the .project cuts can fail the loads below.
    Put("Data/BasicData/Cut.dat", files.dat);
    for (size_t cut = 0; cut + 1 < files.project.size(); cut += 3) {
        Put("Data/BasicData/Cut.project",
            TestSupport::DataBytes(files.project.begin(), files.project.begin() + std::ptrdiff_t(cut)));
        EXPECT_FALSE(LoadDatabase(db, "BasicData/Cut")) << cut;
    }
    // No cut of either file causes a fatal exit. The count stays at the two from the missing
    // files.
    EXPECT_EQ(DataTestSupport::FatalExits().size(), 2u);

    // A tampered body: moved aside and the end.
    TestSupport::DataWrap wrap;
    wrap.form = TestSupport::DataForm::Scrambled;
    wrap.seeds = {1, 1, 1};
    auto tampered = TestSupport::BuildDatabase(SampleDatabase(), wrap);
    // Flipping the top bit of one byte in a Scrambled body causes a fatal exit and leaves the file
    // under a ".broken" name.
    tampered.dat[2] ^= 0x80;
    Put("Data/BasicData/DataBase.dat", tampered.dat);
    EXPECT_FALSE(LoadDatabase(db, "BasicData/DataBase"));
    EXPECT_EQ(DataTestSupport::FatalExits().size(), 3u);
    EXPECT_TRUE(Exists("Data/BasicData/DataBase.dat.broken"));
}

}  // namespace

namespace {

// The smallest records a valid file holds: a type without fields, whose entries take no
// bytes, placed last where only the trailer follows; a head-0 type with nothing at all;
// entries of one empty string. A count of fieldless entries no game reaches is refused.
TEST_F(DatabaseTest, TheSmallestValidRecordsAreRead) {
    DatabaseRecipe db;
    DbTypeRecipe strings = DbTypeOfKinds({2});
    strings.data = {{{}, {""}}, {{}, {""}}};
    // Head 0 with no data takes no bytes past its head.
    DbTypeRecipe nothing = DbTypeOfKinds({});
    nothing.head = 0;
    // Three entries of zero bytes each, as the last type, right before the trailer.
    DbTypeRecipe fieldless = DbTypeOfKinds({});
    fieldless.data.assign(3, {});
    db.types = {strings, nothing, fieldless};
    for (int i = 0; i < 3; ++i) {
        DbTypeInfoRecipe info;
        info.name = "t" + std::to_string(i);
        db.infos.push_back(info);
    }
    Game_Database loaded;
    ASSERT_TRUE(Load(loaded, db));
    ASSERT_EQ(loaded.TypeCount(), 3);
    EXPECT_EQ(loaded.DataCount(0), 2);
    EXPECT_EQ(loaded.GetString(0, 1, 0), "");
    EXPECT_EQ(loaded.DataCount(1), 0);
    EXPECT_EQ(loaded.DataCount(2), 3);
    EXPECT_EQ(loaded.FieldCount(2), 0);

    // Fieldless entries take no bytes, so the file's size cannot bound their count. A count of
    // 0x7FFFFFFF must still be refused.
    DatabaseRecipe hostile = db;
    hostile.types[2].storedDataCount = 0x7FFFFFFF;
    Game_Database refused;
    EXPECT_FALSE(Load(refused, hostile));
}

}  // namespace

namespace {

// A field count the bytes left cannot hold is refused before any size is reckoned from it,
// so the bytes an entry takes (four an integer, five a string at the least) stay within the
// bytes left: a small file never overflows that figure.
TEST_F(DatabaseTest, AFieldCountTheFileCannotHoldIsRefused) {
    // The offset is 10 + 1 + 4 + 4 + 4 = 23, the first type's field count.
    const auto files = TestSupport::BuildDatabase(SampleDatabase());
    // Header, version byte, type count, head -2 and naming mode: the first type's field count.
    constexpr size_t kFieldCountAt = 10 + 1 + 4 + 4 + 4;
    // This guards the offset: if the layout moves, this assert fails before the overwrites test
    // the wrong byte.
    ASSERT_EQ(files.dat[kFieldCountAt], 3) << "the sample's first type has three fields";
    // At 4 bytes an entry, 0x20000000 fields already need 0x80000000 bytes. The larger values, and
    // those with the top bit set, are negative as int32.
    for (const uint32_t count : {0x20000000u, 0x40000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        auto dat = files.dat;
        // Writes the count little-endian over the original 3.
        for (int i = 0; i < 4; ++i) dat[kFieldCountAt + size_t(i)] = uint8_t(count >> (8 * i));
        Put("Data/BasicData/Wide.dat", dat);
        Put("Data/BasicData/Wide.project", files.project);
        Game_Database db;
        EXPECT_FALSE(LoadDatabase(db, "BasicData/Wide")) << count;
    }
    // Each bad count is refused as damage, never as a fatal exit.
    EXPECT_TRUE(DataTestSupport::FatalExits().empty());
}

}  // namespace
