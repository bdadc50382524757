/*
 * Tests map file loading. Each test builds a MapRecipe, has BuildMap write it to
 * Data/MapData/m.mps, and loads it with LoadMapFile into the fixture's Game_MapData. The tests
 * then check the info, layers, events, pages and commands read, and the boxes and fatal exits on
 * failures. Rich() gives one event with a move route, three command lines and a second empty page,
 * and most tests start from it. The page-condition test installs an integer-variable reader backed
 * by a static map before it calls Game_PageConditions::AreMet.
 */
#include <gtest/gtest.h>

#include <map>

#include "runtime/data/data_test_folder.h"
#include "runtime/data/map_file.h"
#include "support/map_writer.h"

namespace {

using TestSupport::CommandRecipe;
using TestSupport::DataForm;
using TestSupport::EventRecipe;
using TestSupport::MapRecipe;

class MapFileTest : public DataTestSupport::DataFolderTest {
protected:
    // Every call overwrites the same m.mps and reloads into the shared map member.
    bool Load(const MapRecipe& recipe, const TestSupport::DataWrap& wrap = {}) {
        Put("Data/MapData/m.mps", TestSupport::BuildMap(recipe, wrap));
        return LoadMapFile(map, "MapData/m.mps", 0);
    }
    void SetUp() override {
        DataFolderTest::SetUp();
        // The map tests write all their files into this folder.
        Platform::Files().CreateDirectory("Data/MapData");
    }
    static MapRecipe Rich() {
        MapRecipe m;
        m.name = "Town";
        m.tileSet = 4;
        EventRecipe e;
        e.id = 5;
        e.name = "door";
        e.x = 2;
        e.y = 1;
        e.options = {9, 8};
        TestSupport::PageRecipe page;
        page.graphicFile = "door.png";
        // Each route command is a code, its integers and a text. The first one reads back with
        // intArgs {1, -2} and text "se.wav".
        page.route.commands = {{12, {1, -2}, "se.wav"}, {3, {}, ""}};
        page.route.flags = 0xC0;
        CommandRecipe message;
        message.ints = {101};
        message.strings = {"Hello"};
        CommandRecipe move;
        // The indent of 1 and the single nested route must come back on the second line as indent
        // and routes[0].
        move.ints = {201, -1};
        move.indent = 1;
        move.route = TestSupport::MoveRouteRecipe{};
        move.route->commands = {{1, {}, "x"}};
        CommandRecipe last;
        // The recipe writes 0 here, but the loaded last line reads -1.
        last.ints = {0};
        page.commands = {message, move, last};
        // The second page uses the recipe defaults, so pageCount counts it too.
        e.pages = {page, TestSupport::PageRecipe{}};
        m.events = {e};
        return m;
    }
    Game_MapData map;
};

TEST_F(MapFileTest, ReadsEveryRecordInEveryForm) {
    // Both forms are loaded with seeds that are not all zero, so each load also passes the
    // checksum.
    for (DataForm form : {DataForm::Plain, DataForm::Scrambled}) {
        TestSupport::DataWrap wrap;
        wrap.form = form;
        wrap.seeds = {7, 0, 200};
        ASSERT_TRUE(Load(Rich(), wrap));
        EXPECT_EQ(map.info.name, "Town");
        EXPECT_EQ(map.info.tileSet, 4);
        ASSERT_EQ(map.layers.size(), 18u);
        // x outer, y inner, layer by layer.
        EXPECT_EQ(map.Tile(0, 0, 1), 1);
        EXPECT_EQ(map.Tile(0, 1, 0), 2);
        EXPECT_EQ(map.Tile(2, 2, 1), 17);
        ASSERT_EQ(map.events.size(), 1u);
        const Game_MapEventData& e = map.events[0];
        EXPECT_EQ(e.id, 5);
        EXPECT_EQ(e.name, "door");
        EXPECT_EQ(e.options, (std::vector<uint8_t>{9, 8}));
        ASSERT_EQ(e.pages.size(), 2u);
        // pageCount and commandCount must match the sizes of the vectors read.
        EXPECT_EQ(e.pageCount, 2);
        const Game_EventPage& p = e.pages[0];
        EXPECT_EQ(p.graphicFile, "door.png");
        EXPECT_EQ(p.route.flags, 0xC0);
        ASSERT_EQ(p.route.commands.size(), 2u);
        EXPECT_EQ(p.route.commands[0].intArgs, (std::vector<int32_t>{1, -2}));
        EXPECT_EQ(p.route.commands[0].text, "se.wav");
        ASSERT_EQ(p.commands.size(), 3u);
        EXPECT_EQ(p.commandCount, 3);
        EXPECT_EQ(p.commands[0].stringArgs, std::vector<std::string>{"Hello"});
        EXPECT_EQ(p.commands[1].indent, 1);
        ASSERT_EQ(p.commands[1].routes.size(), 1u);
        EXPECT_EQ(p.commands[1].routes[0].commands[0].text, "x");
        EXPECT_EQ(p.commands[2].intArgs[0], -1) << "the last line always ends the list";
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(DataTestSupport::FatalExits().empty());
}

// A 4 by 3 map without tiles still gets 36 layer entries, three for each of its 12 cells, all
// kNoTile.
TEST_F(MapFileTest, TilelessMapsAndTheStableIdOrder) {
    MapRecipe m;
    m.noTiles = true;
    m.width = 4;
    m.height = 3;
    // Events are written in the order 5, 2, 2, 7 and named e0 to e3 by position. The loaded list
    // sorts them by id and keeps file order for equal ids.
    for (int id : {5, 2, 2, 7}) {
        EventRecipe e;
        e.id = id;
        e.name = "e" + std::to_string(m.events.size());
        m.events.push_back(e);
    }
    ASSERT_TRUE(Load(m));
    ASSERT_EQ(map.layers.size(), 36u);
    for (int32_t t : map.layers) EXPECT_EQ(t, Game_MapData::kNoTile);
    std::vector<std::string> order;
    for (const auto& e : map.events) order.push_back(std::to_string(e.id) + e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"2e1", "2e2", "5e0", "7e3"}));
    // FindEventIndex returns the first index with the id, so 0 for the two events with id 2, and
    // -1 when the id is absent.
    EXPECT_EQ(map.FindEventIndex(2), 0);
    EXPECT_EQ(map.FindEventIndex(7), 3);
    EXPECT_EQ(map.FindEventIndex(3), -1);
}

// An empty file name and a missing file each raise one box asking OK or Cancel.
TEST_F(MapFileTest, MissingWrongAndDamagedFilesAreReported) {
    EXPECT_FALSE(LoadMapFile(map, "", 0));
    EXPECT_FALSE(LoadMapFile(map, "MapData/none.mps", 0));
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].text, "マップファイル名が設定されていないマップに移動しようとしました。");
    EXPECT_EQ(Boxes()[1].text, "マップファイル Data/MapData/none.mps がありません");
    EXPECT_EQ(Boxes()[1].title, "読み込みエラー");
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Boxes()[i].kind, Platform::MessageBoxKind::PlainOkCancel) << "a missing map asks OK or Cancel";

    const std::string damaged = "エラー：マップデータ MapData/m.mps が破損しているか、\r\nマップファイル形式ではありません。";
    // A wrong version raises the plain damage box titled with the map-move error, the same text
    // every case below expects.
    MapRecipe wrongVersion = Rich();
    wrongVersion.version = 0x67;
    EXPECT_FALSE(Load(wrongVersion));
    EXPECT_EQ(Boxes().back().text, damaged);
    EXPECT_EQ(Boxes().back().kind, Platform::MessageBoxKind::Plain);
    EXPECT_EQ(Boxes().back().title, "マップ移動エラー");

    struct Case {
        const char* what;
        MapRecipe recipe;
    };
    std::vector<Case> cases;
    MapRecipe m = Rich();
    m.storedEventCount = -1;
    cases.push_back({"negative event count", m});
    m = Rich();
    m.storedEventCount = 1000000;
    cases.push_back({"event count past the end", m});
    m = Rich();
    m.events[0].pages[0].commands.clear();
    cases.push_back({"page without lines", m});
    m = Rich();
    m.events[0].pages[0].route.storedCount = 65537;
    cases.push_back({"route over 65536", m});
    m = Rich();
    m.events[0].pages[0].commands[0].storedIntCount = 200;
    cases.push_back({"argument count 200", m});
    m = Rich();
    m.width = -3;
    m.noTiles = true;
    cases.push_back({"negative width", m});
    m = Rich();
    m.width = 100000;
    m.height = 100000;
    m.noTiles = true;
    cases.push_back({"size past every limit", m});
    // Each damaged recipe must give false and exactly one damage box.
    for (const Case& c : cases) {
        const size_t before = Boxes().size();
        EXPECT_FALSE(Load(c.recipe)) << c.what;
        ASSERT_EQ(Boxes().size(), before + 1) << c.what;
        EXPECT_EQ(Boxes().back().text, damaged) << c.what;
    }

    // A header claiming the largest map over a few bytes is refused before its layers are
    // made: 201 MB of layers for a 62-byte file cost seconds a load.
    MapRecipe huge;
    // Three tiles for a 4096 by 4096 map: 4096 × 4096 × 3 layers × 4 bytes is about 201 MB.
    huge.width = huge.height = 4096;
    huge.tiles = {1, 2, 3};
    MapRecipe blankHuge = huge;
    blankHuge.noTiles = true;
    blankHuge.storedEventCount = 2;
    // Without tile data a map of that size is whole, but its one event is damaged: refused
    // before its layers are made.
    MapRecipe blankHugeDamaged = blankHuge;
    blankHugeDamaged.storedEventCount.reset();
    blankHugeDamaged.events = Rich().events;
    blankHugeDamaged.events[0].pages[0].commands.clear();
    // None of the three refusals may leave layers behind.
    for (const MapRecipe& recipe : {huge, blankHuge, blankHugeDamaged}) {
        EXPECT_FALSE(Load(recipe));
        EXPECT_EQ(Boxes().back().text, damaged);
        EXPECT_TRUE(map.layers.empty());
    }

    // Every truncation of a good file is refused without reading outside it.
    TestSupport::DataWrap wrap;
    const auto whole = TestSupport::BuildMap(Rich(), wrap);
    // Every length from 0 to one byte short is tried, one byte at a time.
    for (size_t cut = 0; cut + 1 < whole.size(); ++cut) {
        Put("Data/MapData/m.mps", TestSupport::DataBytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
        EXPECT_FALSE(LoadMapFile(map, "MapData/m.mps", 0)) << cut;
    }
    EXPECT_TRUE(DataTestSupport::FatalExits().empty());
}

// A checksum is verified whenever any seed is nonzero. A failure causes a fatal exit with code 1
// and keeps the file under a ".broken" name.
TEST_F(MapFileTest, ChecksumIsVerifiedWhenAnySeedIsSet) {
    TestSupport::DataWrap wrap;
    wrap.seeds = {0, 0, 1};  // plain, but a seed: verified
    auto bytes = TestSupport::BuildMap(Rich(), wrap);
    Put("Data/MapData/m.mps", bytes);
    EXPECT_TRUE(LoadMapFile(map, "MapData/m.mps", 0));
    bytes[2] ^= 1;
    Put("Data/MapData/m.mps", bytes);
    // With the flipped byte the checksum fails even though the form is plain.
    EXPECT_FALSE(LoadMapFile(map, "MapData/m.mps", 0));
    EXPECT_EQ(DataTestSupport::FatalExits(), std::vector<int>{1});
    EXPECT_TRUE(Exists("Data/MapData/m.mps.broken"));
    // With every seed 0 a wrong checksum byte is never looked at.
    wrap.seeds = {0, 0, 0};
    bytes = TestSupport::BuildMap(Rich(), wrap);
    bytes[2] ^= 1;
    Put("Data/MapData/m.mps", bytes);
    // Seeds {0, 0, 0} skip the check, so the damaged byte still loads.
    EXPECT_TRUE(LoadMapFile(map, "MapData/m.mps", 0));
    // Bytes after the final byte are outside the checksum.
    wrap.seeds = {3, 3, 3};
    wrap.tail = {1, 2, 3};
    Put("Data/MapData/m.mps", TestSupport::BuildMap(Rich(), wrap));
    // Extra tail bytes pass the check, and the fatal exit count stays at 1.
    EXPECT_TRUE(LoadMapFile(map, "MapData/m.mps", 0));
    EXPECT_EQ(DataTestSupport::FatalExits().size(), 1u);
}

// A static map serves as the variable store the reader below looks up.
std::map<int32_t, int32_t>& MapConditionValues() {
    static std::map<int32_t, int32_t> values;
    return values;
}
// Codes with no stored value read as -999, a value no case compares against.
int32_t ReadMapConditionValue(int32_t code) {
    auto it = MapConditionValues().find(code);
    return it == MapConditionValues().end() ? -999 : it->second;
}

TEST_F(MapFileTest, PageConditions) {
    // AreMet reads variables through this reader, so it must be installed before the cases run.
    SetIntVariableReader(ReadMapConditionValue);
    MapConditionValues() = {{1000123, 4}, {1000003, 9}, {2000000, 7}, {9100121, 55}};
    // Builds conditions whose only set slot is slot 0. The high nibble of the flags picks the
    // comparison and the low bit of 1 marks the slot as set.
    auto slot = [](uint8_t flags, int32_t variable, int32_t value) {
        Game_PageConditions c;
        c.slotFlags[0] = flags;
        c.variables[0] = variable;
        c.values[0] = value;
        return c;
    };
    struct Case {
        Game_PageConditions conditions;
        int32_t eventId;
        bool met;
    };
    // Slot 0 is unset, so checking stops there and slot 1 is never compared.
    Game_PageConditions firstInactive;
    firstInactive.slotFlags[1] = 0x21;  // active but never looked at
    firstInactive.variables[1] = 2000000;
    firstInactive.values[1] = 1;
    // Both slots are set. Slot 0 holds (7 equals 7) but slot 1 with flags 0x41 fails, so the whole
    // set fails.
    Game_PageConditions twoSlots = slot(0x21, 2000000, 7);
    twoSlots.slotFlags[1] = 0x41;
    twoSlots.variables[1] = 2000000;
    twoSlots.values[1] = 7;
    // For event 12, left codes 1000003 and 1100003 both read the value stored under 1000123, which
    // is 4. 9190001 reads 9100121's 55. 0x61 holds when left & right equals the right side.
    const Case cases[] = {
        {Game_PageConditions(), 0, true},
        {firstInactive, 0, true},
        {slot(0x21, 1000003, 4), 12, true},         // left: event 12's own slot 3
        {slot(0x21, 1100003, 4), 12, true},         // the running event's form too
        {slot(0x21, 2000000, 1000003), 12, false},  // right side 1000003 is read unchanged: 9
        {slot(0x21, 2000000, 1000003), 12, false},
        {slot(0x21, 1000123, 1100003), 12, true},   // right 1100003 maps to event 12's slot 3
        {slot(0x21, 9190001, 55), 12, true},
        {slot(0x61, 2000000, 5), 0, true},   // 7 & 5 = 5
        {slot(0x61, 2000000, 6), 0, true},   // 7 & 6 = 6
        {slot(0x61, 1000123, 5), 12, false},  // 4 & 5 = 4
        {slot(0x71, 2000000, 7), 0, false},  // comparison 7 never holds
        {slot(0x01, 2000000, 6), 0, true},
        {slot(0x11, 2000000, 7), 0, true},
        {slot(0x31, 2000000, 7), 0, true},
        {slot(0x41, 2000000, 7), 0, false},
        {slot(0x51, 2000000, 7), 0, false},
        {twoSlots, 0, false},
    };
    // The case index is printed so that a failing case can be found.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].conditions.AreMet(cases[i].eventId), cases[i].met) << i;
    // Codes that do not depend on the event ignore the id, even when it is negative.
    EXPECT_TRUE(slot(0x21, 2000000, 7).AreMet(-5));
    EXPECT_TRUE(slot(0x21, 1000000, 999990).AreMet(0x7FFFFFFF)) << "large ids wrap as 32-bit numbers";
}

}  // namespace
