/*
 * Tests the variable store, which maps numeric codes onto storage: literals below 1000000, map and
 * common self variables, the numbered variable sets, string variables, random draws, system
 * values, character fields, and the user, variable and system databases from 1000000000 up. Access
 * goes through ReadIntVariable, ReadStringVariable, ReadStringVariableHead, WriteIntVariable and
 * WriteStringVariable, each taking a database pointer that replaces the global variable database
 * when it is not null. SetUp seeds known values so that each range has something to find, and the
 * error tests compare every shown box text for text. Other cases cover write-only growth, the
 * one-shot map override, character moves and directions, database growth, pointer resolution and
 * Reset sizing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "runtime/events/event_test_fixture.h"
#include "support/container_growth_limited.h"
#include "support/largest_allocation.h"

namespace {

using EventTestSupport::kIdleLocation;
using EventTestSupport::ShownError;

class VariableStoreTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        // Values every read case may look at.
        store->variableSets[0][0] = 100;
        store->variableSets[0][99] = 199;
        // Set 3 starts at code 2300000, so 2300049 reads this element. The set has 50 elements, so
        // 2300050 is past its end.
        store->variableSets[3][49] = 349;
        // Codes of the form 15000000 + 100 × event + slot reach these values: 15000000 is event 0,
        // slot 0, and 15000299 is event 2, slot 99.
        store->commonSelfInts[0][0] = 1500;
        store->commonSelfInts[2][99] = 1299;
        // Codes 9100000 to 9100009 read event 0's fields. Event 53's fields start at 9100530,
        // whose gridX of 40 reads as 20.
        Game_Event& e0 = MapEvent(0);
        e0.gridX = 13;
        e0.gridY = -3;
        e0.altitude = 6;
        e0.pageOptions = {7, 1, 1};
        e0.direction = 4;
        e0.preciseX = 84;
        e0.preciseY = 130;
        e0.graphicName = "ev0.png";
        MapEvent(53).gridX = 40;
        player.gridX = 9;
        player.gridY = 4;
        player.graphicName = "hero.png";
        // Followers are reached at 9180010 + 10 × index, so follower 4 is read by codes 9180050 to
        // 9180059.
        player.followers[4].gridX = 22;
        player.followers[4].graphicName = "f5.png";
        ApplySystemVariable(*store, 999, 77);
        // Code 9000000 reads system value 0, which is set here to 5.
        ApplySystemVariable(*store, 0, 5);
    }
};

struct IntReadCase {
    int32_t code;
    int32_t expected;
    int errors;
};

TEST_F(VariableStoreTest, IntegerReadsCoverEveryRangeAndBoundary) {
    // Code 1000537 names self-variable slot 7 of event 53 (537 / 10 = 53) on the current map. Its
    // neighbour 1000536 stays 0.
    store->WriteIntVariable(1000537, 42, nullptr);
    // Codes 8000000 + n draw r % (n + 1), so 8000009 gives 16807 % 10 and 8000000 gives 0. Codes
    // 9100000 and 9100001 read half the grid coordinate (13 reads 6), and 9100007 and 9100008 read
    // a quarter of the precise position (84 reads 21, 130 reads 32). Database codes are base +
    // type × 1000000 + data × 100 + field, so 1000000100 is type 0, data 1, field 0.
    const IntReadCase cases[] = {
        {INT_MIN, INT_MIN, 0},     {-5, -5, 0},
        {0, 0, 0},                 {999999, 999999, 0},
        {1000000, 0, 0},           {1000537, 42, 0},
        {1000536, 0, 0},           {1499999, 0, 0},
        {1500000, 0, 1},           {1599999, 0, 1},
        {1600000, 0, 0},           {1999999, 0, 0},
        {2000000, 100, 0},         {2000099, 199, 0},
        {2000100, 0, 0},           {2300049, 349, 0},
        {2300050, 0, 0},           {2999999, 0, 0},
        {3000000, -1, 1},          {3999999, -1, 1},
        {4000000, 0, 0},           {7999999, 0, 0},
        {8000000, 0, 0},           {8000009, 16807 % 10, 0},
        {8999999, 16807 % 1000000, 0},
        {9000000, 5, 0},           {9000999, -1, 0},
        {9099999, -1, 0},
        {9100000, 6, 0},           {9100001, -1, 0},
        {9100002, 13, 0},          {9100003, -3, 0},
        {9100004, 6, 0},           {9100005, 7, 0},
        {9100006, 4, 0},           {9100007, 21, 0},
        {9100008, 32, 0},          {9100009, 0, 0},
        {9100530, 20, 0},          {9100010, 0, 0},
        {9179999, 0, 0},           {9180000, 4, 0},
        {9180003, 4, 0},           {9180050, 11, 0},
        {9180060, -1, 0},          {9189999, -1, 0},
        {9190000, 0, 0},           {9899999, 0, 0},
        {9900000, 0, 0},           {14999999, 0, 0},
        {15000000, 1500, 0},       {15000299, 1299, 0},
        {15000205, 0, 0},          {15000300, 0, 0},
        {15999999, 0, 0},          {16000000, 0, 0},
        {999999999, 0, 0},         {1000000100, 11, 0},
        {1000000101, 12, 0},       {1100000100, 21, 0},
        // A type outside the variable database: the database itself reports it.
        {1199999999, 0, 1},        {1200000000, 0, 0},
        {1299999999, 0, 0},        {1300000000, 31, 0},
        {1400000000, 0, 0},        {INT_MAX, 0, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case, because the check counts only the boxes of that one read.
        Errors().clear();
        // From seed 1 the game's generator gives 16807 next.
        GameRandom(int32_t(GameRandomMode::Set), 1);
        // A null database pointer means the global variable database.
        EXPECT_EQ(store->ReadIntVariable(c.code, nullptr), c.expected) << c.code;
        EXPECT_EQ(int(Errors().size()), c.errors) << c.code;
    }
}

struct StringReadCase {
    int32_t code;
    const char* expected;
};

TEST_F(VariableStoreTest, StringReadsCoverEveryRange) {
    store->WriteStringVariable(3000002, nullptr, "two");
    store->WriteStringVariable(15000207, nullptr, "common two, slot 7");
    WriteSystemString(51, "sys fifty-one");
    // Integer-only codes read as "<<ERROR>>" without a box, while empty text slots read as "".
    // Common-event slots 5 to 9 hold text and slot 10 does not. 9100009 is event 0's graphic name,
    // whereas 9100019 names event 1, which the map lacks.
    const StringReadCase cases[] = {
        {-1, "<<ERROR>>"},        {0, "<<ERROR>>"},          {999999, "<<ERROR>>"},
        {1000000, "<<ERROR>>"},   {2000000, "<<ERROR>>"},    {3000000, ""},
        {3000002, "two"},         {3999999, ""},             {15000207, "common two, slot 7"},
        {15000205, ""},           {15099905, ""},            {15000210, "<<ERROR>>"},
        {15000204, "<<ERROR>>"},  {9900051, "sys fifty-one"},{9999999, ""},
        {9100009, "ev0.png"},     {9100019, "<<ERROR>>"},    {9100008, "<<ERROR>>"},
        {9180009, "hero.png"},    {9180059, "f5.png"},       {9180069, "<<ERROR>>"},
        {9190009, "<<ERROR>>"},   {1000000102, "user text"}, {1200000000, "<<ERROR>>"},
        {1400000000, "<<ERROR>>"}, {8000009, "<<ERROR>>"},
    };
    for (const auto& c : cases) EXPECT_EQ(store->ReadStringVariable(c.code, nullptr), c.expected) << c.code;
    // None of the table's reads shows a box, even those that give "<<ERROR>>".
    EXPECT_TRUE(Errors().empty());
    // The old common-self range, 1500000 to 1599999, is the one string read that shows a box.
    EXPECT_EQ(store->ReadStringVariable(1500000, nullptr), "<<ERROR>>");
    EXPECT_EQ(Errors().size(), 1u);
}

// A head read gives the first bytes of what the whole read gives, in every range, and a large
// text in a cell (a string variable, a common event's own, a database cell) is cut where it
// stands: no block of its size is taken.
TEST_F(VariableStoreTest, AHeadReadCutsTheTextWhereItStands) {
    store->WriteStringVariable(3000002, nullptr, "two");
    store->WriteStringVariable(15000207, nullptr, "common two, slot 7");
    WriteSystemString(51, "sys fifty-one");
    // Each code, including those that read "<<ERROR>>", must agree with the whole read cut to 0, 4
    // or 100 bytes.
    for (const int32_t code : {-1, 3000000, 3000002, 3999999, 15000207, 15000205, 15099905, 15000210, 9900051,
                               9999999, 9100009, 9180009, 9190009, 1000000102, 1200000000})
        for (const size_t bytes : {size_t(0), size_t(4), size_t(100)})
            EXPECT_EQ(store->ReadStringVariableHead(code, nullptr, bytes),
                      store->ReadStringVariable(code, nullptr).substr(0, bytes))
                << code << " " << bytes;
    EXPECT_TRUE(Errors().empty());

    // Without the allocation watch, the size check cannot be made, so the rest of the test is
    // skipped rather than failed.
    if (!TestSupport::LargestAllocationWatch::Sees()) GTEST_SKIP() << "allocations are not seen in this build";
    // Builds a 4 MiB text with a 'y' at every seventh byte, so a head taken from a wrong offset
    // would differ from the expected one.
    std::string big(4 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = 'y';
    for (const int32_t code : {3000002, 15000207, 1000000102}) {
        store->WriteStringVariable(code, nullptr, big);
        TestSupport::LargestAllocationWatch watch;
        EXPECT_EQ(store->ReadStringVariableHead(code, nullptr, 32), big.substr(0, 32)) << code;
        // A copy of the whole text would need a 4 MiB block, but the head read stays under 64 KiB.
        EXPECT_LT(watch.Largest(), size_t(64 << 10)) << code;
    }
}

TEST_F(VariableStoreTest, SelfVariablesGrowOnWriteOnly) {
    // Reading a self variable that was never written leaves the outer list empty.
    store->ReadIntVariable(1000537, nullptr);
    EXPECT_TRUE(store->mapSelfVariables.empty()) << "a read never grows";
    store->WriteIntVariable(1000537, 9, nullptr);
    // The write grows the outer list to reach the current map's entry at index 4, that entry to
    // reach event 53, and the event's list to reach slot 7.
    ASSERT_EQ(store->mapSelfVariables.size(), 5u);
    ASSERT_EQ(store->mapSelfVariables[4].size(), 54u);
    EXPECT_EQ(store->mapSelfVariables[4][53].size(), 8u);
    // Entries below the one written are created but stay empty.
    EXPECT_TRUE(store->mapSelfVariables[3].empty());
    EXPECT_EQ(store->ReadIntVariable(1000536, nullptr), 0);
    // The event id is (code mod 100000) / 10: 1100537 is event 53 too.
    EXPECT_EQ(store->ReadIntVariable(1100537, nullptr), 9);

    // String variables grow to the index written; common strings to the slot written.
    EXPECT_EQ(store->ReadStringVariable(3000100, nullptr), "");
    EXPECT_TRUE(store->stringVariables.empty());
    store->WriteStringVariable(3000100, nullptr, "x");
    // Writing index 100 needs 101 entries.
    EXPECT_EQ(store->stringVariables.size(), 101u);
    store->commonSelfStrings.clear();
    store->WriteStringVariable(15000407, nullptr, "c");
    // Common event 4's string slots start at slot 5, so slot 7 is index 2 and the list holds 3
    // strings.
    ASSERT_EQ(store->commonSelfStrings.size(), 5u);
    EXPECT_EQ(store->commonSelfStrings[4].size(), 3u);
    EXPECT_EQ(store->ReadStringVariable(15000407, nullptr), "c");

    // The sets and the common integers never grow.
    store->WriteIntVariable(15000500, 1, nullptr);
    EXPECT_EQ(store->commonSelfInts.size(), 3u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VariableStoreTest, SelfMapOverrideServesOneAccess) {
    // The override sends the next self-variable access to map 2 instead of the current map, then
    // resets to -1.
    store->selfMapOverride = 2;
    store->WriteIntVariable(1000011, 5, nullptr);
    EXPECT_EQ(store->selfMapOverride, -1);
    // With the override gone, 6 goes to the current map's slot, so the two maps now hold different
    // values.
    store->WriteIntVariable(1000011, 6, nullptr);
    store->selfMapOverride = 2;
    // The read order checks both maps: map 2 gives 5, then the current map gives 6.
    EXPECT_EQ(store->ReadIntVariable(1000011, nullptr), 5);
    EXPECT_EQ(store->ReadIntVariable(1000011, nullptr), 6);
    // Every integer access below 1000000000 takes it, a literal too; a string read leaves it.
    store->selfMapOverride = 2;
    store->ReadIntVariable(7, nullptr);
    EXPECT_EQ(store->selfMapOverride, -1);
    store->selfMapOverride = 2;
    store->ReadIntVariable(2000000, nullptr);
    EXPECT_EQ(store->selfMapOverride, -1);
    store->selfMapOverride = 2;
    store->ReadStringVariable(3000000, nullptr);
    EXPECT_EQ(store->selfMapOverride, 2);
    store->ReadIntVariable(1000000100, nullptr);
    EXPECT_EQ(store->selfMapOverride, 2) << "database codes leave it";
    store->WriteStringVariable(3000000, nullptr, "");
    EXPECT_EQ(store->selfMapOverride, -1);
    // Without a map and an override, self variables read 0 and take no writes.
    map.mapNumber = -1;
    store->WriteIntVariable(1000011, 5, nullptr);
    EXPECT_EQ(store->ReadIntVariable(1000011, nullptr), 0);
}

TEST_F(VariableStoreTest, ErrorsShowTheirExactTexts) {
    struct Case {
        void (*act)(Game_VariableStore&);
        ShownError expected;
    };
    const Case cases[] = {
        {[](Game_VariableStore& s) { s.ReadIntVariable(1500001, nullptr); },
         {"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません", kIdleLocation, ""}},
        {[](Game_VariableStore& s) { s.ReadStringVariable(1599999, nullptr); },
         {"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません", kIdleLocation, ""}},
        {[](Game_VariableStore& s) { s.ReadIntVariable(3000123, nullptr); },
         {"「変数」呼び出し時の呼び出しIDが不適切です => ID 3000123", kIdleLocation, ""}},
        {[](Game_VariableStore& s) { s.WriteIntVariable(15000305, 1, nullptr); },
         {"整数をコモンセルフの文字列域に代入しようとしました", kIdleLocation, "15000305"}},
        {[](Game_VariableStore& s) { s.WriteIntVariable(2000100, 1, nullptr); },
         {kIdleLocation, "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを101個に増やしてください", "2000100"}},
        {[](Game_VariableStore& s) { s.WriteIntVariable(2300050, 1, nullptr); },
         {kIdleLocation, "エラー：以下の変数の保存領域が確保されていません、予備変数3のサイズを51個に増やしてください", "2300050"}},
        {[](Game_VariableStore& s) { s.WriteIntVariable(2999999, 1, nullptr); },
         {kIdleLocation, "エラー：以下の変数の保存領域が確保されていません、予備変数9のサイズを100000個に増やしてください", "2999999"}},
        {[](Game_VariableStore& s) { s.WriteIntVariable(1100000101, 1, nullptr); },
         {"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kIdleLocation, "格納先 1100000101"}},
        {[](Game_VariableStore& s) { s.WriteIntVariable(1000000102, 1, nullptr); },
         {"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kIdleLocation, "格納先 1000000102"}},
        {[](Game_VariableStore& s) { s.WriteIntVariable(1300000001, 1, nullptr); },
         {"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kIdleLocation, "格納先 1300000001"}},
        {[](Game_VariableStore& s) { s.WriteIntVariable(1250000000, -7, nullptr); },
         {"格納先 1250000000 代入値 -7  変数処理:エラー、代入できません", kIdleLocation, ""}},
        {[](Game_VariableStore& s) { s.WriteStringVariable(1500000, nullptr, "t"); },
         {"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません", kIdleLocation, ""}},
        {[](Game_VariableStore& s) { s.WriteStringVariable(15000310, nullptr, "t"); },
         {"文字列をコモンセルフの整数域に代入しようとしました", kIdleLocation, "格納先 15000310"}},
        {[](Game_VariableStore& s) { s.WriteStringVariable(1100000100, nullptr, "t"); },
         {"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kIdleLocation, "格納先 1100000100"}},
        {[](Game_VariableStore& s) { s.WriteStringVariable(1000000100, nullptr, "t"); },
         {"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kIdleLocation, "格納先 1000000100"}},
        {[](Game_VariableStore& s) { s.WriteStringVariable(1300000000, nullptr, "t"); },
         {"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kIdleLocation, "格納先 1300000000"}},
        {[](Game_VariableStore& s) { s.WriteStringVariable(2000001, nullptr, "abc"); },
         {"格納先 2000001 代入値「abc」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", kIdleLocation, ""}},
        {[](Game_VariableStore& s) { s.WriteStringVariable(1200000000, nullptr, "z"); },
         {"格納先 1200000000 代入値「z」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", kIdleLocation, ""}},
    };
    for (const auto& c : cases) {
        Errors().clear();
        // Each lambda makes one refused access against a freshly cleared error list.
        c.act(*store);
        // The box has three fields; the first two are title and message, and the third holds the
        // code where the store gives it.
        ASSERT_EQ(Errors().size(), 1u) << c.expected.title << c.expected.message;
        EXPECT_EQ(Errors()[0], c.expected);
    }
    // Nothing was stored by a refused write.
    EXPECT_EQ(store->ReadIntVariable(1100000101, nullptr), 0);
    EXPECT_EQ(store->ReadStringVariable(15000305, nullptr), "");
}

TEST_F(VariableStoreTest, AnOverlongTextIsCutToTheMessageBufferAtACharacterBoundary) {
    const std::string text(400, '\xE3');  // not valid UTF-8 on purpose: every byte a lead byte
    // 150 kana of three UTF-8 bytes each make 450 bytes, more than one box title holds.
    std::string kana;
    for (int i = 0; i < 150; ++i) kana += "あ";
    // A text written to integer code 2000001 is refused, and the box title quotes the text.
    store->WriteStringVariable(2000001, nullptr, kana);
    ASSERT_EQ(Errors().size(), 1u);
    const std::string& title = Errors()[0].title;
    // The title is cut to at most 255 bytes.
    EXPECT_LE(title.size(), 255u);
    EXPECT_EQ(title.rfind("格納先 2000001 代入値「あ", 0), 0u);
    // After subtracting the prefix's bytes, the remainder must be whole three-byte characters,
    // which shows the cut fell between characters.
    EXPECT_EQ((title.size() - std::string("格納先 2000001 代入値「").size()) % 3, 0u) << "no broken character at the end";
    (void)text;
}

TEST_F(VariableStoreTest, CharacterWritesFollowTheDirectionRule) {
    struct Case {
        int32_t code;
        int32_t value;
        bool eight;
        int16_t expected;
    };
    // The expected direction depends on the character and on eight-direction graphics. For
    // example, 7 stores 2 on event 0 but 8 on the player, and with eight directions 7 stays 7, 5
    // stores 2 and -4 stores 1.
    const Case cases[] = {
        {9100006, 7, false, 2}, {9180006, 7, false, 8}, {9100006, 0, false, 2}, {9180006, 0, false, 2},
        {9180006, 9, false, 8}, {9180006, 3, false, 2}, {9100006, 8, false, 8}, {9180056, 99, false, 8},
        {9100006, 5, true, 2},  {9100006, 7, true, 7},  {9180006, -4, true, 1}, {9180006, 6, false, 6},
    };
    for (const auto& c : cases) {
        // Codes below 9180000 are event 0, 9180000 to 9180009 are the player, and higher codes are
        // follower (code - 9180000) / 10 - 1, so 9180056 is follower 4.
        Game_Character& who = c.code < 9180000 ? static_cast<Game_Character&>(MapEvent(0))
                              : c.code < 9180010 ? static_cast<Game_Character&>(player)
                                                 : player.followers[size_t((c.code - 9180000) / 10 - 1)];
        who.eightDirectionGraphics = c.eight;
        store->WriteIntVariable(c.code, c.value, nullptr);
        EXPECT_EQ(who.direction, c.expected) << c.code << " " << c.value;
        // The stored direction reads back through the same code.
        EXPECT_EQ(store->ReadIntVariable(c.code, nullptr), c.expected);
    }
}

TEST_F(VariableStoreTest, CharacterWritesMoveShadowAndRename) {
    Game_Event& e0 = MapEvent(0);
    // Saved to show which of the following writes refresh the event's page.
    const int refreshes = e0.refreshCount;
    // Codes 9100000 and 9100001 store twice the value: 5 gives gridX 10 and -2 gives gridY -4, the
    // inverse of the halved reads.
    store->WriteIntVariable(9100000, 5, nullptr);
    store->WriteIntVariable(9100001, -2, nullptr);
    EXPECT_EQ(e0.gridX, 10);
    EXPECT_EQ(e0.gridY, -4);
    // Code 9100002 sets gridX directly.
    store->WriteIntVariable(9100002, 3, nullptr);
    EXPECT_EQ(e0.gridX, 3);
    store->WriteIntVariable(9100004, 12, nullptr);
    EXPECT_EQ(e0.altitude, 12);
    // Pixel moves check passability: an open map, and the event back on it.
    map.mapData.ResetTileLayers();
    map.chipFlags.assign(1, 0);
    store->WriteIntVariable(9100003, 4, nullptr);
    store->WriteIntVariable(9100007, 30, nullptr);
    store->WriteIntVariable(9100008, 1, nullptr);
    EXPECT_EQ(e0.PixelX(), 30);
    EXPECT_EQ(e0.PixelY(), 1);
    EXPECT_EQ(e0.refreshCount, refreshes) << "only shadow, direction and graphic refresh the page";
    store->WriteIntVariable(9100005, 300, nullptr);
    // Only the low byte of 300 is kept, which is 44.
    EXPECT_EQ(e0.pageOptions[0], 300 & 0xFF);
    EXPECT_EQ(e0.refreshCount, refreshes + 1);
    // INT_MIN tiles wrap instead of overflowing.
    store->WriteIntVariable(9100000, INT_MIN, nullptr);
    // Doubling INT_MIN gives 0 in 32 bits.
    EXPECT_EQ(e0.gridX, 0);

    store->WriteIntVariable(9180005, 9, nullptr);
    // Follower (35 / 10) - 1 = 2 takes this shadow.
    store->WriteIntVariable(9180035, 4, nullptr);
    EXPECT_EQ(systemState.playerShadow, 9);
    EXPECT_EQ(systemState.followerShadows[2], 4);
    store->WriteIntVariable(9180065, 4, nullptr);  // no sixth follower: nothing

    // Cleared so that the next check sees only this write's flag.
    run.characterGraphicsChanged = false;
    store->WriteStringVariable(9100009, nullptr, "newT.png");
    EXPECT_EQ(e0.graphicName, "newT.png");
    EXPECT_EQ(e0.graphicKind, 1);
    EXPECT_TRUE(run.characterGraphicsChanged);
    store->WriteStringVariable(9180019, nullptr, "f1.png");
    EXPECT_EQ(player.followers[0].graphicName, "f1.png");
    // 9100008 is an integer field, so a string written there is ignored without a box. 9100019
    // names event 1, which the map lacks.
    store->WriteStringVariable(9100008, nullptr, "ignored");
    store->WriteStringVariable(9100019, nullptr, "no event 1");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VariableStoreTest, DatabaseWritesGrowTheTypeAndOldDataGrowsOnRead) {
    // Writing data 5 of type 0 grows the type to 6 data.
    store->WriteIntVariable(1100000500, 8, nullptr);
    EXPECT_EQ(variable.DataCount(0), 6);
    EXPECT_EQ(store->ReadIntVariable(1100000500, nullptr), 8);
    // Writing field 2 of user data 6 grows that type to 7 data.
    store->WriteStringVariable(1000000602, nullptr, "grown");
    EXPECT_EQ(user.DataCount(0), 7);
    EXPECT_EQ(store->ReadStringVariable(1000000602, nullptr), "grown");
    EXPECT_TRUE(Errors().empty());

    // A read past the data count grows the variable database only for data older than 319.
    store->ReadIntVariable(1100000900, nullptr);
    EXPECT_EQ(variable.DataCount(0), 6);
    // wordSettings[15] holds the data version; at 318, the same read grows type 0 to 10 data.
    basic.wordSettings[15] = 318;
    store->ReadIntVariable(1100000900, nullptr);
    EXPECT_EQ(variable.DataCount(0), 10);

    // A given variable database stands in for the global one.
    Game_Database snapshot = variable;
    snapshot.types[0].data[1].ints[0] = -21;
    EXPECT_EQ(store->ReadIntVariable(1100000100, &snapshot), -21);
    store->WriteIntVariable(1100000100, 5, &snapshot);
    EXPECT_EQ(snapshot.types[0].data[1].ints[0], 5);
    // The global cell still holds its fixture value of 21.
    EXPECT_EQ(variable.types[0].data[1].ints[0], 21);

    // Rows the memory cannot hold are not made: the write is refused with the store's box,
    // and the game goes on.
    Errors().clear();
    {
        // Caps container growth at 64 within this scope, which is far below what data 9999 needs.
        TestSupport::ContainerGrowthLimited limited(64);
        store->WriteIntVariable(1100999900, 3, nullptr);
    }
    EXPECT_EQ(variable.DataCount(0), 10);
    // The refusal shows exactly one box, and the row count stays at 10.
    EXPECT_EQ(Errors().size(), 1u);
}

// A write to a type the database does not have first reaches the resize, whose box names the
// type, then the store's refusal; a read of data older than 319 from the variable database
// reaches the resize as well, then the read's own box.
TEST_F(VariableStoreTest, ATypeThatDoesNotExistIsNamedByTheResize) {
    const std::string missing5 = "このDBにタイプ5は存在しません、対象DBを間違えていないかご確認下さい";
    const std::string missing50 = "このDBにタイプ50は存在しません、対象DBを間違えていないかご確認下さい";
    struct Case {
        const char* what;
        int32_t version;
        void (*act)(Game_VariableStore&);
        std::string first;
        ShownError second;
    };
    const Case cases[] = {
        {"variable, integer", 330, [](Game_VariableStore& s) { s.WriteIntVariable(1105000300, 1, nullptr); }, missing5,
         {"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kIdleLocation, "格納先 1105000300"}},
        {"user, integer", 330, [](Game_VariableStore& s) { s.WriteIntVariable(1005000300, 1, nullptr); }, missing5,
         {"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kIdleLocation, "格納先 1005000300"}},
        {"system, integer", 330, [](Game_VariableStore& s) { s.WriteIntVariable(1350000300, 1, nullptr); }, missing50,
         {"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました", kIdleLocation, "格納先 1350000300"}},
        {"variable, string", 330, [](Game_VariableStore& s) { s.WriteStringVariable(1105000300, nullptr, "t"); },
         missing5, {"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kIdleLocation, "格納先 1105000300"}},
        {"user, string", 330, [](Game_VariableStore& s) { s.WriteStringVariable(1005000300, nullptr, "t"); }, missing5,
         {"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kIdleLocation, "格納先 1005000300"}},
        {"system, string", 330, [](Game_VariableStore& s) { s.WriteStringVariable(1350000300, nullptr, "t"); },
         missing50, {"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました", kIdleLocation, "格納先 1350000300"}},
        {"variable, integer read of old data", 318, [](Game_VariableStore& s) { s.ReadIntVariable(1105000300, nullptr); },
         missing5, {"【可変DB】エラー：存在しないタイプ番号 5 を読みに行っています", kIdleLocation, ""}},
        {"variable, string read of old data", 318,
         [](Game_VariableStore& s) { s.ReadStringVariable(1105000300, nullptr); }, missing5,
         {"【可変DB】エラー：存在しないタイプ番号 5 を読みに行っています", kIdleLocation, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At version 330 only the writes reach the resize, while at 318 the reads of old data
        // reach it too.
        basic.wordSettings[15] = c.version;
        Errors().clear();
        c.act(*store);
        // The resize's box naming the type comes first, then the box from the store or the read.
        ASSERT_EQ(Errors().size(), 2u);
        EXPECT_EQ(Errors()[0], (ShownError{c.first, kIdleLocation, ""}));
        EXPECT_EQ(Errors()[1], c.second);
    }
    // The failed resize added no type to any database.
    EXPECT_EQ(variable.TypeCount(), 1) << "nothing was made for the missing type";
    EXPECT_EQ(user.TypeCount(), 1);
    EXPECT_EQ(system.TypeCount(), 24);
    // From 319 on a read grows nothing, so only the read's own box shows.
    basic.wordSettings[15] = 319;
    Errors().clear();
    store->ReadIntVariable(1105000300, nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "【可変DB】エラー：存在しないタイプ番号 5 を読みに行っています");
}

TEST_F(VariableStoreTest, IsIntegerVariableByCode) {
    // Slots 5 to 9 of the common-self ranges are text, as is slot 9 of each character's block
    // while slot 8 is not. Codes 9900000 to 9999999 are system strings. In the databases the field
    // decides, and 1000000102 is a text field in the fixture. Codes outside these ranges count as
    // integer.
    const std::pair<int32_t, bool> cases[] = {
        {-1, true},         {999999, true},      {1600004, true},     {1600005, false},    {1600009, false},
        {1600010, true},    {2999999, true},     {3000000, false},    {3999999, false},    {4000000, true},
        {9100009, false},   {9199999, false},    {9100008, true},     {9900000, false},    {9999999, false},
        {15000005, false},  {15000009, false},   {15000010, true},    {1000000100, true},  {1000000102, false},
        {1000000103, false}, {1100000100, true}, {1100000101, false}, {1300000000, true},  {1399999999, false},
        {1200000000, true}, {INT_MAX, true},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(Game_VariableStore::IsIntegerVariable(code), expected) << code;
}

TEST_F(VariableStoreTest, ResolveVariablePointerNamesTheStorage) {
    // The second argument is the running common event, used by 1600000 codes. A value of -1 means
    // none, so 1600003 then resolves to nothing.
    EXPECT_EQ(store->ResolveVariablePointer(2000005, -1), &store->variableSets[0][5]);
    EXPECT_EQ(store->ResolveVariablePointer(2300049, -1), &store->variableSets[3][49]);
    EXPECT_EQ(store->ResolveVariablePointer(2300050, -1), nullptr);
    EXPECT_EQ(store->ResolveVariablePointer(1600003, -1), nullptr);
    EXPECT_EQ(store->ResolveVariablePointer(1600003, 2), &store->commonSelfInts[2][3]);
    // Slot 7 is a text slot, so it has no integer pointer.
    EXPECT_EQ(store->ResolveVariablePointer(1600007, 2), nullptr);
    // The fixture has only three common events, 0 to 2.
    EXPECT_EQ(store->ResolveVariablePointer(1600003, 3), nullptr);
    // The 15000000 form carries its own event id, here 2, and ignores the argument.
    EXPECT_EQ(store->ResolveVariablePointer(15000210, 0), &store->commonSelfInts[2][10]);
    // Slot 6 is a text slot, so it has no integer pointer.
    EXPECT_EQ(store->ResolveVariablePointer(15000206, 0), nullptr);
    // Common event 3 does not exist.
    EXPECT_EQ(store->ResolveVariablePointer(15000310, 0), nullptr);
    EXPECT_EQ(store->ResolveVariablePointer(1000000101, -1), &user.types[0].data[1].ints[1]);
    // Field 2 of user data 1 is text.
    EXPECT_EQ(store->ResolveVariablePointer(1000000102, -1), nullptr);
    EXPECT_EQ(store->ResolveVariablePointer(1100000100, -1), &variable.types[0].data[1].ints[0]);
    EXPECT_EQ(store->ResolveVariablePointer(1200000000, -1), nullptr);
    // Map self variables never get a pointer here.
    EXPECT_EQ(store->ResolveVariablePointer(1000011, 0), nullptr);
}

TEST_F(VariableStoreTest, ResetSizesTheListsFromTheDataAndTheCommonEvents) {
    // Ten sets, sized from the fixture's system database.
    EXPECT_EQ(store->variableSets.size(), 10u);
    EXPECT_EQ(store->variableSets[0].size(), 100u);
    EXPECT_EQ(store->variableSets[3].size(), 50u);
    EXPECT_EQ(store->variableSets[9].size(), 1u);
    EXPECT_EQ(store->commonSelfInts.size(), 3u);
    EXPECT_EQ(store->commonSelfInts[1].size(), 100u);
    EXPECT_EQ(store->commonSelfStrings[1].size(), 5u);
    // Up to 15 types: ten empty sets. 20 types: the missing ones are empty.
    system.types.resize(15);
    // Reset rebuilds the sets from the shortened system types.
    store->Reset();
    for (const auto& set : store->variableSets) EXPECT_TRUE(set.empty());
    system.types.resize(20, EventTestSupport::MakeDbType(1, 0, 4));
    store->Reset();
    EXPECT_EQ(store->variableSets[5].size(), 4u);
    EXPECT_TRUE(store->variableSets[6].empty());
    // Reset also clears the override and empties the string list and the map self-variable lists.
    EXPECT_EQ(store->selfMapOverride, -1);
    EXPECT_TRUE(store->stringVariables.empty());
    EXPECT_TRUE(store->mapSelfVariables.empty());
}

}  // namespace
