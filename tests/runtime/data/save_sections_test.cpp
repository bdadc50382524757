// The sections a save is made of: the variable store's, the variable database's with its
// fitting to the current game, the character and player records by version and the map's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_bytes.h"
#include "runtime/data/save_data.h"
#include "runtime/data/save_stream.h"
#include "runtime/events/event_test_fixture.h"
#include "support/container_growth_limited.h"

namespace {

using SaveBytes::Bytes;
using SaveBytes::CharacterRecord;

class SaveSectionTest : public EventTestSupport::EventHostTest {
protected:
    // The game's variable database file is of the current version, whatever a test loaded before.
    void SetUp() override {
        EventTestSupport::EventHostTest::SetUp();
        VariableDatabaseFileVersion = 0xC1;
        VariableDatabaseTextUtf8 = 1;
    }
    void TearDown() override {
        SaveStream = Game_SaveStream();
        VariableDbFieldKinds.clear();
        VariableDbFieldDefaults.clear();
        GameRandom(int32_t(GameRandomMode::Set), 1);
        EventTestSupport::EventHostTest::TearDown();
    }
    static std::vector<uint8_t> Written(const std::function<void()>& write) { return SaveBytes::Written(write); }
    // Points the global stream at `bytes` as data of `version`.
    static void ReadFrom(std::vector<uint8_t>& bytes, int16_t version = 142) {
        SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), version, true);
    }
};

// ---- the variable store ----

TEST_F(SaveSectionTest, VariableStoreSectionBytes) {
    GameRandom(int32_t(GameRandomMode::Set), 777);
    Game_VariableStore s = *store;
    s.mapSelfVariables = {{{5, -1}}, {}, {{}, {9}}};
    s.variableSets.assign(10, {});
    s.variableSets[0] = {1, 2};
    s.variableSets[3] = {-7};
    s.stringVariables = {"ab"};
    s.commonSelfInts = {{4}};
    s.commonSelfStrings = {{"x", ""}};
    const auto bytes = Written([&] { s.Save(); });
    Bytes want;
    want.i32(777).i32(3);
    want.i32(1).i8(2).i32(5).i32(-1);
    want.i32(0);
    want.i32(2).i8(0).i8(1).i32(9);
    want.i32(10).i32(2).i32(1).i32(2).i32(0).i32(0).i32(1).i32(-7);
    for (int k = 4; k < 10; ++k) want.i32(0);
    want.i32(1).str("ab");
    want.i32(1).i8(1).i32(4);
    want.i32(1).i8(2).str("x").str("");
    EXPECT_EQ(bytes, want.v);
}

TEST_F(SaveSectionTest, VariableStoreLoadsIntoTheCurrentSizes) {
    struct Case {
        size_t saved;  // values of the saved normal set
        size_t fresh;  // values the game now gives it
        size_t after;
    };
    for (const Case c : {Case{100, 150, 150}, Case{100, 80, 100}}) {
        SCOPED_TRACE(c.saved);
        Game_VariableStore saved = *store;
        saved.variableSets[0].assign(c.saved, 3);
        saved.stringVariables.assign(20, "s");
        saved.commonSelfInts.resize(1);  // the game now has three common events
        saved.commonSelfStrings.resize(1);
        GameRandom(int32_t(GameRandomMode::Set), 4242);
        auto bytes = Written([&] { saved.Save(); });
        GameRandom(int32_t(GameRandomMode::Set), 99);

        Game_VariableStore into = *store;
        into.variableSets[0].assign(c.fresh, 8);
        into.stringVariables.assign(30, "old");
        ReadFrom(bytes);
        ASSERT_TRUE(into.Load(false));
        EXPECT_EQ(SaveStream.position, int32_t(bytes.size()));
        EXPECT_EQ(GameRandom(int32_t(GameRandomMode::Read)), 99) << "a peek leaves the seed";
        ASSERT_EQ(into.variableSets[0].size(), c.after);
        EXPECT_EQ(into.variableSets[0][c.saved - 1], 3);
        EXPECT_EQ(into.variableSets[0].back(), c.after > c.saved ? 0 : 3);
        ASSERT_EQ(into.stringVariables.size(), 30u);
        EXPECT_EQ(into.stringVariables[19], "s");
        EXPECT_EQ(into.stringVariables[20], "") << "what the save does not cover is emptied";
        ASSERT_EQ(into.commonSelfInts.size(), 3u);
        EXPECT_EQ(into.commonSelfInts[2], std::vector<int32_t>(100, 0));
        EXPECT_EQ(into.commonSelfStrings[2], std::vector<std::string>(5));

        ReadFrom(bytes);
        ASSERT_TRUE(into.Load(true));
        EXPECT_EQ(GameRandom(int32_t(GameRandomMode::Read)), 4242) << "an applied load takes the seed";
    }
}

TEST_F(SaveSectionTest, VariableStoreCountLimits) {
    struct Case {
        int32_t sets, commons;
        bool ok;
    };
    for (const Case c : {Case{10, 10000, true}, Case{10000, 0, false}, Case{10, 10001, false}, Case{-1, 0, false},
                         Case{3, -1, false}}) {
        SCOPED_TRACE(testing::Message() << c.sets << " " << c.commons);
        Bytes b;
        b.i32(1).i32(0).i32(c.sets);
        for (int32_t k = 0; k < c.sets && k < 100; ++k) b.i32(0);
        b.i32(0).i32(c.commons);
        for (int32_t k = 0; k < c.commons; ++k) b.i8(0);
        b.i32(0);
        ReadFrom(b.v);
        Game_VariableStore into = *store;
        EXPECT_EQ(into.Load(false), c.ok);
        EXPECT_EQ(SaveStream.overrun, c.ok ? 0 : 1);
    }
}

// A list the save asks for that the memory cannot hold refuses the file without judging it
// damaged: the reader stops, the stream refused and marked overrun.
TEST_F(SaveSectionTest, VariableStoreListsTheMemoryCannotHoldRefuseTheSave) {
    constexpr size_t kLimit = 2000;  // above what three common events and ten sets take
    const size_t lists = kLimit / sizeof(std::vector<int32_t>) + 1;
    const size_t strings = kLimit / sizeof(std::string) + 1;
    const size_t commons = kLimit / (sizeof(std::vector<int32_t>) + 100 * sizeof(int32_t)) + 1;
    const size_t commonStrings = kLimit / (sizeof(std::vector<std::string>) + 5 * sizeof(std::string)) + 1;
    ASSERT_GT(commons, 3u);
    struct Case {
        const char* name;
        std::function<void(Game_VariableStore&)> fill;
        bool ok;
    } cases[] = {
        {"as the game made it", [](Game_VariableStore&) {}, true},
        {"maps", [&](Game_VariableStore& v) { v.mapSelfVariables.resize(lists); }, false},
        {"events of a map",
         [&](Game_VariableStore& v) { v.mapSelfVariables = {std::vector<std::vector<int32_t>>(lists)}; }, false},
        {"a variable set", [](Game_VariableStore& v) { v.variableSets[0].assign(kLimit / 4 + 1, 1); }, false},
        {"string variables", [&](Game_VariableStore& v) { v.stringVariables.assign(strings, "s"); }, false},
        {"common self integers", [&](Game_VariableStore& v) { v.commonSelfInts.resize(commons, {1}); }, false},
        {"common self strings", [&](Game_VariableStore& v) { v.commonSelfStrings.resize(commonStrings, {"t"}); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_VariableStore saved = *store;
        c.fill(saved);
        auto bytes = Written([&] { saved.Save(); });
        Game_VariableStore into = *store;
        ReadFrom(bytes);
        {
            TestSupport::ContainerGrowthLimited limited(kLimit);
            EXPECT_EQ(into.Load(false), c.ok);
        }
        EXPECT_EQ(SaveStream.overrun, c.ok ? 0 : 1);
        EXPECT_EQ(SaveStream.refused, c.ok ? 0 : 1);
    }
}

// Before version 111 a text's length is 16 bits: an empty one takes 3 bytes. A save whose
// texts are all empty and come last holds no byte more than that.
TEST_F(SaveSectionTest, VariableStoreOfVersion110WithEmptyTexts) {
    Bytes b;
    b.i32(5).i32(0).i32(10);
    for (int k = 0; k < 10; ++k) b.i32(0);
    b.i32(10);
    for (int k = 0; k < 10; ++k) b.str16("");
    b.i32(0).i32(1).i8(2).str16("").str16("");
    ReadFrom(b.v, 110);
    Game_VariableStore into = *store;
    ASSERT_TRUE(into.Load(false));
    EXPECT_EQ(SaveStream.overrun, 0);
    EXPECT_EQ(SaveStream.position, int32_t(b.v.size()));
    EXPECT_EQ(into.stringVariables[9], "");
    ASSERT_GE(into.commonSelfStrings.size(), 1u);
    EXPECT_EQ(into.commonSelfStrings[0], std::vector<std::string>(2));
}

// ---- the variable database ----

TEST_F(SaveSectionTest, VariableDatabaseSectionBytes) {
    Game_Database db;
    db.types = {EventTestSupport::MakeDbType(1, 1, 2)};
    db.types[0].namingMode = 3;
    db.types[0].data[1].ints = {21};
    db.types[0].data[1].strings = {"v"};
    db.types[0].data[0].strings.clear();  // a short entry is written as if extended
    const auto bytes = Written([&] { db.Save(); });
    Bytes want;
    want.i8(111).i32(1).i32(-2).i32(3).i32(2).i32(1000).i32(2000).i32(2);
    want.i32(0).str("").i32(21).str("v");
    EXPECT_EQ(bytes, want.v);
}

TEST_F(SaveSectionTest, VariableDatabaseFitsTheCurrentGame) {
    // The game now has two types: type 0 gained a third field (an integer, default 7)
    // and type 1 is new, its first field an integer with default 5.
    TestSupport::DatabaseRecipe now;
    for (const auto& kinds : {std::vector<int>{1, 2, 1}, std::vector<int>{1, 2}}) {
        now.types.push_back(TestSupport::DbTypeOfKinds(kinds));
        TestSupport::DbTypeInfoRecipe info;
        info.fieldNames.assign(kinds.size(), "f");
        info.defaults = kinds.size() == 3 ? std::vector<int32_t>{0, 0, 7} : std::vector<int32_t>{5, 0};
        now.infos.push_back(info);
    }
    PutDatabase("Data/BasicData/CDataBase", now);
    VariableDbFieldKinds = {{1, 2, 1}, {1, 2}};
    VariableDbFieldDefaults = {{0, 0, 7}, {5, 0}};

    Game_Database old;
    old.types = {EventTestSupport::MakeDbType(1, 1, 2)};
    old.types[0].data[1].ints = {21};
    old.types[0].data[1].strings = {"kept"};
    auto bytes = Written([&] { old.Save(); });
    ReadFrom(bytes);
    Game_Database into;
    ASSERT_TRUE(into.Load());
    EXPECT_EQ(SaveStream.overrun, 0);
    ASSERT_EQ(into.TypeCount(), 2);
    EXPECT_EQ(into.GetInt(0, 1, 0), 21);
    EXPECT_EQ(into.GetString(0, 1, 1), "kept");
    EXPECT_EQ(into.GetInt(0, 1, 2), 7) << "a field added since takes its default";
    ASSERT_EQ(into.DataCount(1), 1) << "a type added since has one entry";
    EXPECT_EQ(into.GetInt(1, 0, 0), 5);
    EXPECT_EQ(into.GetString(1, 0, 1), "");
    for (const auto& type : into.types)
        for (const auto& entry : type.data) {
            EXPECT_EQ(entry.ints.size(), size_t(type.IntCount()));
            EXPECT_EQ(entry.strings.size(), size_t(type.StringCount()));
        }

    // No types: nothing to fit; the snapshot then holds no variable database.
    Bytes none;
    none.i8(111).i32(0);
    ReadFrom(none.v);
    Game_Database empty;
    EXPECT_TRUE(empty.Load());
    EXPECT_EQ(empty.TypeCount(), 0);
}

// A game whose variable database file is of the older version reads its definitions without
// the later items at every load of a save, though each snapshot made for the load is a new
// database.
TEST_F(SaveSectionTest, AnOlderVariableDatabaseFileReadsItsDefinitionsAtEveryLoad) {
    TestSupport::DatabaseRecipe now;
    now.version = now.trailer = 0xC0;
    now.types.push_back(TestSupport::DbTypeOfKinds({1, 2}));
    TestSupport::DbTypeInfoRecipe info;
    info.fieldNames = {"count", "label"};
    now.infos.push_back(info);
    PutDatabase("Data/BasicData/CDataBase", now);
    Game_Database game;
    game.kind = 1;
    ASSERT_TRUE(LoadDatabase(game, "BasicData/CDataBase"));
    VariableDbFieldKinds = {{1, 2}};
    VariableDbFieldDefaults = {{0, 0}};

    Game_Database old;
    old.types = {EventTestSupport::MakeDbType(1, 1, 2)};
    old.types[0].data[1].ints = {21};
    auto bytes = Written([&] { old.Save(); });
    for (int load = 0; load < 2; ++load) {
        ReadFrom(bytes);
        Game_Database into;
        ASSERT_TRUE(into.Load()) << load;
        EXPECT_EQ(into.GetInt(0, 1, 0), 21);
        ASSERT_EQ(into.typeInfos.size(), 1u);
        EXPECT_EQ(into.typeInfos[0].fieldNames, (std::vector<std::string>{"count", "label"}));
    }
    EXPECT_TRUE(Boxes().empty());
    VariableDatabaseFileVersion = 0xC1;
}

// A save's load reads the game's ".project" of the variable database with the text marker of
// that database's own file, as start-up does, whatever Game.dat's marker says.
TEST_F(SaveSectionTest, TheVariableDatabaseDefinitionsReadWithTheirOwnFilesTextMarker) {
    const int32_t gameDatUtf8 = BasicInfo.utf8;
    struct Case {
        bool databaseUtf8;
        int32_t gameDatUtf8;
        const char* stored;  // "あい" as the database's files hold it
    } cases[] = {
        {false, 1, "\x82\xA0\x82\xA2"},
        {true, 0, "\xE3\x81\x82\xE3\x81\x84"},
        {true, 1, "\xE3\x81\x82\xE3\x81\x84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TestSupport::DatabaseRecipe now;
        now.types.push_back(TestSupport::DbTypeOfKinds({1, 2}));
        TestSupport::DbTypeInfoRecipe info;
        info.name = c.stored;
        info.fieldNames = {c.stored, "label"};
        info.dataNames = {c.stored};
        now.infos.push_back(info);
        TestSupport::DataWrap wrap;
        wrap.utf8 = c.databaseUtf8;
        PutDatabase("Data/BasicData/CDataBase", now, wrap);
        BasicInfo.utf8 = c.gameDatUtf8;
        Game_Database game;
        game.kind = 1;
        ASSERT_TRUE(LoadDatabase(game, "BasicData/CDataBase"));
        ASSERT_EQ(game.typeInfos.size(), 1u);
        const std::string expected = "\xE3\x81\x82\xE3\x81\x84";
        ASSERT_EQ(game.typeInfos[0].name, expected) << "start-up";
        VariableDbFieldKinds = {{1, 2}};
        VariableDbFieldDefaults = {{0, 0}};

        auto bytes = Written([&] { game.Save(); });
        ReadFrom(bytes);
        Game_Database into;
        ASSERT_TRUE(into.Load());
        ASSERT_EQ(into.typeInfos.size(), 1u);
        EXPECT_EQ(into.typeInfos[0].name, expected);
        EXPECT_EQ(into.typeInfos[0].fieldNames, (std::vector<std::string>{expected, "label"}));
        EXPECT_EQ(into.typeInfos[0].dataNames, std::vector<std::string>{expected});
    }
    BasicInfo.utf8 = gameDatUtf8;
    EXPECT_TRUE(Boxes().empty());
}

// The smallest type records: a type without fields, written in 16 bytes with no byte per
// entry, and (before version 111) entries of one empty text in 3 bytes each.
TEST_F(SaveSectionTest, VariableDatabaseOfTheSmallestRecords) {
    TestSupport::DatabaseRecipe now;
    for (const auto& kinds : {std::vector<int>{2}, std::vector<int>{}}) {
        now.types.push_back(TestSupport::DbTypeOfKinds(kinds));
        TestSupport::DbTypeInfoRecipe info;
        info.fieldNames.assign(kinds.size(), "f");
        now.infos.push_back(info);
    }
    PutDatabase("Data/BasicData/CDataBase", now);
    VariableDbFieldKinds = {{2}, {}};
    VariableDbFieldDefaults = {{0}, {}};
    for (const int16_t version : {int16_t(110), int16_t(142)}) {
        SCOPED_TRACE(version);
        Bytes b;
        b.i8(111).i32(2);
        b.i32(-2).i32(0).i32(1).i32(2000).i32(2);
        for (int k = 0; k < 2; ++k) {
            if (version < 111)
                b.str16("");
            else
                b.str("");
        }
        b.i32(-2).i32(0).i32(0).i32(4);
        ReadFrom(b.v, version);
        Game_Database into;
        ASSERT_TRUE(into.Load());
        EXPECT_EQ(SaveStream.overrun, 0);
        EXPECT_EQ(SaveStream.position, int32_t(b.v.size()));
        ASSERT_EQ(into.TypeCount(), 2);
        EXPECT_EQ(into.DataCount(0), 2);
        EXPECT_EQ(into.DataCount(1), 4);

        // One fieldless type alone: 16 bytes after the count.
        Bytes one;
        one.i8(111).i32(1).i32(-2).i32(0).i32(0).i32(0);
        ReadFrom(one.v, version);
        Game_Database single;
        EXPECT_TRUE(single.Load());
        EXPECT_EQ(SaveStream.overrun, 0);
    }
}

// The game's own ".project" missing or damaged: its box, the save is refused and the game goes
// on (a peek at a slot must not end the game either).
TEST_F(SaveSectionTest, VariableDatabaseWithoutTheGamesProjectIsRefused) {
    Bytes none;
    none.i8(111).i32(0);
    ReadFrom(none.v);
    Game_Database into;
    EXPECT_FALSE(into.Load());
    EXPECT_EQ(SaveStream.refused, 1);
    EXPECT_TRUE(DataTestSupport::FatalExits().empty()) << "the game goes on";
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find("BasicData/CDataBase.project"), std::string::npos) << Boxes()[0].text;
}

TEST_F(SaveSectionTest, VariableDatabaseWithADamagedProjectIsRefused) {
    Put("Data/BasicData/CDataBase.project", TestSupport::DataBytes{0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
    Bytes none;
    none.i8(111).i32(0);
    ReadFrom(none.v);
    Game_Database into;
    EXPECT_FALSE(into.Load());
    EXPECT_EQ(SaveStream.refused, 1);
    EXPECT_EQ(SaveStream.overrun, 0) << "the file itself is sound";
    EXPECT_TRUE(DataTestSupport::FatalExits().empty()) << "the game goes on";
}

// A variable database the memory cannot hold refuses the save as it stands; the game goes on.
TEST_F(SaveSectionTest, VariableDatabaseTheMemoryCannotHoldIsRefused) {
    TestSupport::DatabaseRecipe now;
    now.types.push_back(TestSupport::DbTypeOfKinds(std::vector<int>(100, 1)));
    TestSupport::DbTypeInfoRecipe info;
    info.fieldNames.assign(100, "f");
    now.infos.push_back(info);
    PutDatabase("Data/BasicData/CDataBase", now);
    VariableDbFieldKinds = {std::vector<uint8_t>(100, 1)};
    VariableDbFieldDefaults = {std::vector<int32_t>(100, 0)};
    // Entries of a type without fields take no bytes in the save; each is then fitted to the
    // game's 100 fields. Whatever this build's sizes, the first count's records cannot fit, and
    // the second's can while their fitting cannot.
    constexpr size_t kLimit = size_t(1) << 20;
    constexpr int32_t kTooManyRecords = int32_t(kLimit / sizeof(Game_DbData) + 1);
    constexpr int32_t kTooManyToFit = 10000;
    static_assert(size_t(kTooManyToFit) * sizeof(Game_DbData) < kLimit, "the records must fit");
    static_assert(size_t(kTooManyToFit) * 100 * sizeof(std::string) > kLimit, "their fitting must not");
    struct Case {
        const char* what;
        int32_t entries;
    };
    for (const Case& c : {Case{"the entries", kTooManyRecords}, Case{"their fitting", kTooManyToFit}}) {
        SCOPED_TRACE(c.what);
        Bytes b;
        b.i8(111).i32(1).i32(-2).i32(0).i32(0).i32(c.entries);
        ReadFrom(b.v);
        Game_Database whole;
        EXPECT_TRUE(whole.Load());
        ReadFrom(b.v);
        Game_Database into;
        {
            TestSupport::ContainerGrowthLimited limited(kLimit);
            EXPECT_FALSE(into.Load());
        }
        EXPECT_EQ(SaveStream.overrun, 1);
        EXPECT_EQ(SaveStream.refused, 1);
    }
    // The game's ".project" too large for the memory left is there: damaged, not missing.
    Bytes none;
    none.i8(111).i32(0);
    ReadFrom(none.v);
    Game_Database into;
    {
        TestSupport::ContainerGrowthLimited limited(16);
        EXPECT_FALSE(into.Load());
    }
    EXPECT_EQ(SaveStream.refused, 1);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_NE(Boxes().back().text.find("破損"), std::string::npos) << Boxes().back().text;
    EXPECT_TRUE(DataTestSupport::FatalExits().empty()) << "the game goes on";
}

// ---- characters ----

TEST_F(SaveSectionTest, CharacterRecordsByVersion) {
    for (const int version : {110, 112, 115, 120, 133, 137, 138, 139, 140, 142}) {
        SCOPED_TRACE(version);
        Bytes record = CharacterRecord(version);
        ReadFrom(record.v, int16_t(version));
        Game_Character c;
        c.walkAnimation = true;
        c.stepWidth = 1;
        c.pixelOffsetX = 11;
        c.forcedWalkAnimation = 77;
        c.basePattern = 1;
        ASSERT_TRUE(c.LoadState());
        EXPECT_EQ(SaveStream.position, int32_t(record.v.size()));
        EXPECT_EQ(c.graphicName, "hero.png");
        EXPECT_EQ(c.reservedList, (std::vector<int32_t>{10, 20}));
        EXPECT_EQ(c.walkAnimation, version < 112);
        EXPECT_EQ(c.stepWidth, version >= 120 ? 2 : 1);
        EXPECT_EQ(c.fadeTarget, version >= 133 ? 128 : 0);
        // A saved step stands on its target cell; offsets add four quarter pixels each.
        const int32_t base = 4 * TileSize * 2;
        EXPECT_EQ(c.preciseX, version >= 138 ? base + 20 : base);
        EXPECT_EQ(c.pixelOffsetX, version >= 138 ? 5 : 11) << "older saves keep what the character had";
        const std::vector<std::string> overlays =
            version >= 138 ? std::vector<std::string>{"a.png", "", "c.png"} : std::vector<std::string>{};
        EXPECT_EQ(c.overlayNames, overlays);
        EXPECT_EQ(c.forcedWalkAnimation, version >= 139 ? 2 : 77);
        EXPECT_EQ(c.basePattern, version >= 140 ? 3 : 1);
        EXPECT_EQ(c.pageDirection, version >= 140 ? 8 : 2);
        if (version == 142) {
            EXPECT_EQ(Written([&] { c.SaveState(); }), record.v) << "written as read";
        }
    }
}

// An overlay name loads at any length its 16-bit field holds, also in a code-page save,
// where it is taken as stored.
TEST_F(SaveSectionTest, OverlayNamesLoadAtEveryStoredLength) {
    for (const int kana : {100, 127, 128, 16383}) {  // 2-byte code-page characters
        SCOPED_TRACE(kana);
        std::string stored;
        for (int i = 0; i < kana; ++i) stored += "\x82\xA0";
        Bytes record = CharacterRecord(137);
        record.i16(1).str16(stored).i32(0).i8(0).i32(0).i32(0);
        SaveStream.BeginRead(record.v.data(), int32_t(record.v.size()), 138, false);
        Game_Character ch;
        EXPECT_TRUE(ch.LoadState());
        EXPECT_EQ(ch.overlayNames, std::vector<std::string>{stored});
        EXPECT_EQ(SaveStream.position, int32_t(record.v.size()));
    }
}

// In a save whose texts are in the game's code page the graphic name is converted to UTF-8
// and the overlay names come back byte for byte.
TEST_F(SaveSectionTest, CodePageSaveConvertsTheGraphicNameButNotTheOverlayNames) {
    // "あ.png", "かい.png" and "漢" in code page 932; "あ.png" also in UTF-8.
    const std::string graphic = "\x82\xA0.png";
    const std::string overlay = "\x82\xA9\x82\xA2.png";
    Bytes record = CharacterRecord(137, graphic);
    record.i16(3).str16(overlay).str16("").str16("\x8A\xBF").i32(0).i8(0).i32(0).i32(0);
    SaveStream.BeginRead(record.v.data(), int32_t(record.v.size()), 138, false);
    Game_Character ch;
    ASSERT_TRUE(ch.LoadState());
    EXPECT_EQ(ch.graphicName, "\xE3\x81\x82.png");
    EXPECT_EQ(ch.overlayNames, (std::vector<std::string>{overlay, "", "\x8A\xBF"}));
    EXPECT_EQ(SaveStream.position, int32_t(record.v.size()));

    // A UTF-8 save takes both as they stand.
    Bytes utf8 = CharacterRecord(137, "\xE3\x81\x82.png");
    utf8.i16(1).str16("\xE3\x81\x8B.png").i32(0).i8(0).i32(0).i32(0);
    SaveStream.BeginRead(utf8.v.data(), int32_t(utf8.v.size()), 138, true);
    Game_Character u;
    ASSERT_TRUE(u.LoadState());
    EXPECT_EQ(u.graphicName, "\xE3\x81\x82.png");
    EXPECT_EQ(u.overlayNames, std::vector<std::string>{"\xE3\x81\x8B.png"});
}

TEST_F(SaveSectionTest, PlayerRecordRoundTripAndOlderPixelHistories) {
    player.gridX = 12;
    player.stepHistory = {2, 4, 6};
    player.pixelHistoryX = {1, 2};
    player.pixelHistoryY = {3, 4};
    player.followers[2].SetGraphicName("f.png");
    player.formationMode = true;
    auto bytes = Written([&] { player.SaveState(); });
    Game_Player back;
    ReadFrom(bytes);
    ASSERT_TRUE(back.LoadState());
    EXPECT_EQ(SaveStream.position, int32_t(bytes.size()));
    EXPECT_EQ(back.gridX, 12);
    EXPECT_EQ(back.stepHistory, player.stepHistory);
    EXPECT_EQ(back.pixelHistoryY, player.pixelHistoryY);
    EXPECT_EQ(back.followers[2].graphicName, "f.png");
    EXPECT_TRUE(back.formationMode);
    EXPECT_EQ(Written([&] { back.SaveState(); }), bytes);

    // Version 137: the step history comes back, the pixel histories stay as they were.
    Bytes old = CharacterRecord(137);
    old.i32(5);
    for (int f = 0; f < 5; ++f) old.append(CharacterRecord(137).v);
    old.i8(0).i8(0).i32(2).i32(8).i32(2);
    Game_Player older;
    older.pixelHistoryX = {42};
    ReadFrom(old.v, 137);
    ASSERT_TRUE(older.LoadState());
    EXPECT_EQ(SaveStream.position, int32_t(old.v.size()));
    EXPECT_EQ(older.stepHistory, (std::vector<int32_t>{8, 2}));
    EXPECT_EQ(older.pixelHistoryX, (std::vector<int32_t>{42}));
}

// The player keeps its histories to their limits in play, but a save whose bytes are all
// there loads whatever its counts: every entry is read and the newest ones, stored first,
// are kept up to the limit; what follows a long history still reads in its place. A count
// whose entries are not all there is damage.
TEST_F(SaveSectionTest, LongHistoriesLoadKeepingTheNewest) {
    constexpr int32_t kSteps = int32_t(Game_Player::kStepHistoryLimit);
    constexpr int32_t kPixels = int32_t(Game_Player::kPixelHistoryLimit);
    struct Case {
        const char* name;
        int32_t steps, pixels;
        size_t cut;  // bytes taken off the end
    };
    const Case cases[] = {
        {"both at their limits", kSteps, kPixels, 0},      {"70,000 steps, then pixels", 70000, 3, 0},
        {"pixels past their limit", 5, kPixels + 1000, 0}, {"both past", kSteps + 1, kPixels + 1, 0},
        {"a long history cut short", 70000, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_Player p;
        for (int32_t i = 0; i < c.steps; ++i) p.stepHistory.push_back(2 + 2 * (i % 4) + (i << 4));
        for (int32_t i = 0; i < c.pixels; ++i) {
            p.pixelHistoryX.push_back(i);
            p.pixelHistoryY.push_back(-i);
        }
        auto bytes = Written([&] { p.SaveState(); });
        bytes.resize(bytes.size() - c.cut);
        Game_Player back;
        ReadFrom(bytes);
        const bool whole = c.cut == 0;
        EXPECT_EQ(back.LoadState(), whole);
        EXPECT_EQ(SaveStream.overrun, whole ? 0 : 1);
        EXPECT_EQ(SaveStream.refused, 0);
        if (!whole) continue;
        EXPECT_EQ(SaveStream.position, SaveStream.size) << "every entry is read";
        const size_t steps = std::min(size_t(c.steps), Game_Player::kStepHistoryLimit);
        const size_t pixels = std::min(size_t(c.pixels), Game_Player::kPixelHistoryLimit);
        ASSERT_EQ(back.stepHistory.size(), steps);
        EXPECT_TRUE(std::equal(back.stepHistory.begin(), back.stepHistory.end(), p.stepHistory.begin()));
        ASSERT_EQ(back.pixelHistoryX.size(), pixels);
        ASSERT_EQ(back.pixelHistoryY.size(), pixels);
        EXPECT_TRUE(std::equal(back.pixelHistoryX.begin(), back.pixelHistoryX.end(), p.pixelHistoryX.begin()));
        EXPECT_TRUE(std::equal(back.pixelHistoryY.begin(), back.pixelHistoryY.end(), p.pixelHistoryY.begin()));
    }
}

TEST_F(SaveSectionTest, RecordsTooLongForTheirFieldsMarkTheSave) {
    Game_Character c;
    c.graphicName.assign(40000, 'a');
    Written([&] { c.SaveState(); });
    EXPECT_EQ(SaveStream.valueTooLong, 1);
    c.graphicName = "ok";
    c.overlayNames = {std::string(40000, 'o')};
    Written([&] { c.SaveState(); });
    EXPECT_EQ(SaveStream.valueTooLong, 1);
    // Any name its 16-bit field holds is written whole and read back.
    c.overlayNames = {std::string(300, 'o'), std::string(32766, 'p')};
    auto bytes = Written([&] { c.SaveState(); });
    EXPECT_EQ(SaveStream.valueTooLong, 0);
    Game_Character back;
    ReadFrom(bytes);
    ASSERT_TRUE(back.LoadState());
    EXPECT_EQ(SaveStream.position, int32_t(bytes.size()));
    EXPECT_EQ(back.overlayNames, c.overlayNames);
}

// ---- the map ----

TEST_F(SaveSectionTest, MapSectionRoundTripWithAndWithoutTiles) {
    map.mapData.info.width = 2;
    map.mapData.info.height = 3;
    map.mapData.layers.resize(18);
    for (size_t i = 0; i < 18; ++i) map.mapData.layers[i] = int32_t(i * 7);
    map.displayX = 96;
    map.baseImageName = "base.png";
    map.autotileImageNames[30] = "last.png";
    map.chipFlags = {1, 2, 3};
    map.events[1].gridX = 9;
    map.zoom.currentZoom = 150;
    map.reservedList = {5};
    for (const bool tiles : {true, false}) {
        SCOPED_TRACE(tiles);
        auto bytes = Written([&] { map.Save(tiles); });
        Game_MapState back;
        back.events.resize(2);
        ReadFrom(bytes);
        ASSERT_TRUE(back.Restore(false));
        EXPECT_EQ(SaveStream.position, int32_t(bytes.size()));
        EXPECT_EQ(back.mapNumber, 4);
        EXPECT_EQ(back.displayX, 96);
        EXPECT_EQ(MapTilesNotSaved, !tiles);
        EXPECT_EQ(back.mapData.layers, tiles ? map.mapData.layers : std::vector<int32_t>(18, 0));
        EXPECT_EQ(back.autotileImageNames[30], "last.png");
        EXPECT_EQ(back.chipFlags, map.chipFlags);
        EXPECT_EQ(back.events[1].gridX, 9);
        EXPECT_EQ(back.zoom.currentZoom, 150);
        EXPECT_EQ(back.reservedList, map.reservedList);
    }
    MapTilesNotSaved = false;
}

TEST_F(SaveSectionTest, OlderMapSectionsByVersion) {
    // Version 120: 15 autotile names, and flags of tile sets that had 15 autotiles.
    Bytes b;
    b.i32(4).i32(0).i32(0).i32(1).i32(1).i32(5).i32(6).i32(7).str("base");
    for (int k = 0; k < 15; ++k) b.str("auto" + std::to_string(k));
    b.i32(48);
    for (int k = 0; k < 48; ++k) b.i32(k + 1);
    b.i32(0);
    for (int k = 0; k < 11; ++k) b.i32(k == 10 ? 200 : 0);
    b.i32(0);
    Game_MapState back;
    back.autotileImageNames[20] = "kept";
    ReadFrom(b.v, 120);
    ASSERT_TRUE(back.Restore(false));
    EXPECT_EQ(SaveStream.position, int32_t(b.v.size()));
    ASSERT_EQ(back.chipFlags.size(), 64u);
    EXPECT_EQ(back.chipFlags[15], 16);
    EXPECT_EQ(back.chipFlags[16], 0);
    EXPECT_EQ(back.chipFlags[31], 0);
    EXPECT_EQ(back.chipFlags[32], 17);
    EXPECT_EQ(back.autotileImageNames[14], "auto14");
    EXPECT_EQ(back.autotileImageNames[20], "kept");
    EXPECT_EQ(back.zoom.currentZoom, 200);

    // Version 100: no size, tiles or zoom, 16-bit text lengths, 7 names; the flags are the
    // map's tile set's again.
    Bytes old;
    old.i32(4).i32(0).i32(0).str16("base");
    for (int k = 0; k < 7; ++k) old.str16("auto" + std::to_string(k));
    old.i32(2).i32(9).i32(9).i32(0).i32(0);
    Game_MapState older;
    older.tileSetList.sets.resize(2);
    older.tileSetList.sets[1].chipFlags.assign(40, 3);
    older.mapData.info.tileSet = 1;
    ReadFrom(old.v, 100);
    ASSERT_TRUE(older.Restore(false));
    EXPECT_EQ(SaveStream.position, int32_t(old.v.size()));
    EXPECT_EQ(older.autotileImageNames[6], "auto6");
    EXPECT_EQ(older.chipFlags, std::vector<int32_t>(40, 3));
}

// ---- the whole snapshot ----

TEST_F(SaveSectionTest, SnapshotCopiesKeepTheirOwnSystemState) {
    Game_SaveData a;
    a.systemState.playTimeSeconds = 5;
    Game_SaveData b(a);
    EXPECT_EQ(b.variableStore.systemState, &b.systemState);
    Game_SaveData c;
    c = a;
    EXPECT_EQ(c.variableStore.systemState, &c.systemState);
    c = Game_SaveData();
    EXPECT_EQ(c.variableStore.systemState, &c.systemState);
    EXPECT_EQ(c.systemState.loadCheck, 0);
}

}  // namespace
