/*
 * Tests of setting up a map from entry 3 of the system database's maps type. They cover reading
 * the named map file and tile set, placing and naming events, binding their command lists, loop
 * and panorama settings from the entry, refusing names outside the game folder, ending the game
 * when memory runs short, reloading tiles at the saved size, and starting map music. The fixture
 * writes the map file with Put and replaces the music hooks with recorders, which TearDown removes
 * again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/data/event_data.h"
#include "runtime/events/command_runner.h"
#include "runtime/map/game_event.h"
#include "runtime/map/map_test_fixture.h"
#include "runtime/shell/error_box.h"
#include "support/container_growth_limited.h"
#include "support/game_folder_names.h"
#include "support/largest_allocation.h"

namespace {

using MapTestSupport::MapTest;

// What the map asked of the sound manager, as text.
std::vector<std::string>& SoundCalls() {
    // Function-local static so that the capture-free hook lambdas can append to it. SetUp clears
    // it before each test.
    static std::vector<std::string> calls;
    return calls;
}
// Globals the hooks read in place of captures. Cases set them, and SetUp restores 7 and 0.
int32_t g_byNameResult = 7;
int32_t g_playingBgs = 0;

// Every hook records its call as text, so a test compares the exact order of plays, by-name plays
// and fades. The recorded volume is 80 for kind 0 and 60 for any other kind, and a by-name play
// reports volume 55.
Game_MapMusicHooks RecordingHooks() {
    Game_MapMusicHooks hooks;
    hooks.play = [](int32_t kind, int32_t number, int32_t a, int32_t b, int32_t c) {
        SoundCalls().push_back("play " + std::to_string(kind) + " " + std::to_string(number) + " " + std::to_string(a) +
                               " " + std::to_string(b) + " " + std::to_string(c));
    };
    hooks.playByName = [](int32_t kind, const std::string& name) {
        SoundCalls().push_back("name " + std::to_string(kind) + " " + name);
        return g_byNameResult;
    };
    hooks.recordedVolume = [](int32_t kind) { return kind == 0 ? 80 : 60; };
    hooks.byNameVolume = [] { return 55; };
    hooks.playingBgs = [] { return g_playingBgs; };
    hooks.fadeToVolume = [](int32_t kind, int32_t volume) {
        SoundCalls().push_back("fade " + std::to_string(kind) + " " + std::to_string(volume));
    };
    return hooks;
}

// Map 3 of the system database names "MapData/m3.mps"; its fields are the file name, BGM,
// BGS, loop, panorama, BGM name, BGS name and the custom panorama text.
class MapSetupTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        Game_DbType maps;
        // Field codes in the order the class comment lists the fields.
        maps.fieldCodes = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
        Game_DbData entry;
        // The entry's ints in order: BGM, BGS, loop and panorama. The set-up test expects the
        // panorama's -2 to leave the panorama alone.
        entry.ints = {-2, -2, 0, -2};
        entry.strings = {"MapData/m3.mps", "", "", ""};
        // Four copies, so index 3, the entry Entry() returns, exists.
        maps.data.assign(4, entry);
        system.types[0] = maps;
        Entry().strings[0] = "MapData/m3.mps";

        Game_TileSet set;
        // 32 image files. The set-up test expects 31 autotile names, with file 5 at autotile name
        // 4, so name i comes from file i + 1.
        set.imageFiles.assign(32, "");
        set.imageFiles[0] = "base.png";
        set.imageFiles[5] = "auto5.png";
        set.chipFlags.assign(40, 0x100);
        set.chipTags.assign(40, 9);
        // An empty set at index 0 puts the prepared set at index 1, the one the map recipe names.
        LoadedTileSets.sets = {Game_TileSet(), set};

        TestSupport::MapRecipe recipe = Map();
        TestSupport::EventRecipe a;
        a.id = 2;
        a.name = "door";
        a.x = 3;
        a.y = 2;
        // A copy of a, differing in id and route flags. The set-up test expects this event half a
        // tile up and to the left of a, and expects its id to be the one the shared name maps to.
        TestSupport::EventRecipe b = a;
        b.id = 5;
        b.name = "door";
        b.pages[0].route.flags = 0xC0;
        recipe.events = {a, b};
        Put("Data/MapData/m3.mps", TestSupport::BuildMap(recipe));
        MapMusicHooks() = RecordingHooks();
        SoundCalls().clear();
        g_byNameResult = 7;
        g_playingBgs = 0;
    }
    void TearDown() override {
        MapMusicHooks() = Game_MapMusicHooks();
        MapTest::TearDown();
    }
    Game_DbData& Entry() { return system.types[0].data[3]; }
    // The map of tile set 1, 6 by 5 tiles, without events.
    static TestSupport::MapRecipe Map() {
        TestSupport::MapRecipe recipe;
        recipe.tileSet = 1;
        recipe.width = 6;
        recipe.height = 5;
        // 6 x 5 tiles in 3 layers is 90 cells.
        recipe.tiles.assign(90, 0);
        return recipe;
    }
};

TEST_F(MapSetupTest, SetupMakesTheMapCurrentWithItsTileSetAndEvents) {
    map.displayX = 99;
    map.scrollRestX = 40;
    map.scrollStepY = 77;
    map.pageRefreshRequested = true;
    map.SetupEvents(3);
    EXPECT_EQ(map.mapNumber, 3);
    EXPECT_EQ(map.MapWidth(), 6);
    EXPECT_EQ(map.baseImageName, "base.png");
    EXPECT_EQ(map.autotileImageNames[4], "auto5.png");
    EXPECT_EQ(map.autotileImageNames.size(), 31u);
    EXPECT_EQ(map.chipFlags, std::vector<int32_t>(40, 0x100));
    EXPECT_EQ(map.initialChipFlags, map.chipFlags);
    EXPECT_EQ(map.chipTags, std::vector<uint8_t>(40, 9));
    EXPECT_EQ(map.displayX, 0);
    EXPECT_EQ(map.scrollRestX, 0);
    EXPECT_EQ(map.scrollStepY, 4);
    EXPECT_FALSE(map.pageRefreshRequested);
    ASSERT_EQ(map.events.size(), 2u);
    EXPECT_EQ(map.events[0].id, 2);
    EXPECT_EQ(map.events[0].mapNumber, 3);
    // Twice the tile position of 3,2 gives 6,4.
    EXPECT_EQ(map.events[0].gridX, 6);
    EXPECT_EQ(map.events[0].gridY, 4);
    EXPECT_EQ(map.events[1].gridX, 5) << "half a tile further left";
    EXPECT_EQ(map.events[1].gridY, 3) << "half a tile higher";
    EXPECT_EQ(map.events[1].preciseY, 3 * 64);
    EXPECT_EQ(map.eventIdsByName.at("door"), 5) << "the later of two equal names";
    EXPECT_FALSE(map.loopX);
    EXPECT_EQ(systemState.panoramaNumber, -1) << "-2 leaves the panorama alone";
}

// Map events' lists are bound when the map is set up, so that every copy of a page (the
// event's active list, a parallel runner's, a called page's) runs bound; a line the bound
// forms cannot take keeps its general form.
TEST_F(MapSetupTest, SetupBindsTheLinesOfEveryPage) {
    // Builds a command line from its int arguments and indent. The page lists below end with a -1
    // line.
    auto line = [](std::vector<int32_t> ints, int indent) {
        TestSupport::CommandRecipe c;
        c.ints = std::move(ints);
        c.indent = indent;
        return c;
    };
    TestSupport::MapRecipe recipe = Map();
    TestSupport::EventRecipe e;
    e.id = 2;
    e.pages.resize(2);
    e.pages[0].commands = {line({179, 3}, 0), line({121, 2000001, 2000002, 5, 1 << 8}, 1), line({498}, 0),
                           line({-1}, 0)};
    e.pages[1].commands = {line({111, 1, 2000001, 3, 0x10}, 0), line({401, 1}, 0), line({121, 1100001, 1, 0, 0}, 1),
                           line({499}, 0), line({-1}, 0)};
    recipe.events = {e};
    Put("Data/MapData/m3.mps", TestSupport::BuildMap(recipe));
    map.SetupEvents(3);
    ASSERT_EQ(map.events.size(), 1u);
    const auto& pages = map.events[0].definition.pages;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].commands[1].intArgs[0], kBoundCalculationCode);
    EXPECT_EQ(pages[0].commands[2].intArgs[0], 498001);
    EXPECT_EQ(pages[0].commands[2].jumpTargets, std::vector<int32_t>{0});
    EXPECT_EQ(pages[1].commands[0].intArgs[0], kBoundConditionCode);
    EXPECT_EQ(pages[1].commands[1].jumpTargets, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(pages[1].commands[2].intArgs[0], 121) << "the event's own variable stays general";
    ASSERT_EQ(map.events[0].currentPage, 1) << "the later page, without conditions";
    EXPECT_EQ(map.events[0].commands[0].intArgs[0], kBoundConditionCode) << "the active list is a bound page";
}

TEST_F(MapSetupTest, LoopAndPanoramaComeFromTheMapsEntry) {
    struct LoopCase {
        int32_t value;
        bool x, y;
    };
    // Loop values 1, 2 and 3 turn on x, y or both. 4 and -1 turn on neither.
    for (const LoopCase& c : {LoopCase{1, true, false}, LoopCase{2, false, true}, LoopCase{3, true, true},
                              LoopCase{4, false, false}, LoopCase{-1, false, false}}) {
        Entry().ints[2] = c.value;
        map.SetupEvents(3);
        EXPECT_EQ(map.loopX, c.x) << c.value;
        EXPECT_EQ(map.loopY, c.y) << c.value;
    }

    Entry().ints[3] = -3;
    // Lines split at CR LF give the name, 3, " -2" and "4x". The leading space is skipped, and the
    // third value stops at the first non-digit, giving 4.
    Entry().strings[3] = "pano.png\r\n3\r\n -2\r\n4x";
    map.SetupEvents(3);
    EXPECT_EQ(systemState.panoramaNumber, -2);
    EXPECT_EQ(systemState.customPanorama, "pano.png");
    EXPECT_EQ(systemState.panoramaScrollX, 3);
    EXPECT_EQ(systemState.panoramaScrollY, -2);
    EXPECT_EQ(systemState.panoramaThird, 4);
    EXPECT_EQ(run.panoramaChanged, 1);
    Entry().strings[3] = "";
    map.SetupEvents(3);
    EXPECT_EQ(systemState.panoramaNumber, -1) << "an empty text turns the panorama off";
    EXPECT_EQ(systemState.panoramaScrollX, 0);
    EXPECT_EQ(run.panoramaChanged, 0);
    // A name with no further lines leaves the numbers at 0.
    Entry().strings[3] = "only.png";
    map.SetupEvents(3);
    EXPECT_EQ(systemState.customPanorama, "only.png");
    EXPECT_EQ(systemState.panoramaThird, 0);
    Entry().ints[3] = 6;
    map.SetupEvents(3);
    EXPECT_EQ(systemState.panoramaNumber, 6);
    EXPECT_EQ(ReadSystemValue(*store, 66), 6);
}

TEST_F(MapSetupTest, AMapFileThatCannotBeReadEndsTheGame) {
    // A first set-up that succeeds leaves two events, so the failed one below can show that it
    // changed nothing.
    map.SetupEvents(3);
    Entry().strings[0] = "MapData/missing.mps";
    map.SetupEvents(3);
    EXPECT_EQ(run.runState, -1);
    EXPECT_EQ(map.events.size(), 2u) << "nothing else of the set-up happens";

    // Each name is tried through both the set-up and the tile reload. runState is put back to 1
    // between tries, so every try shows its own failure and its own error box.
    run.runState = 1;
    for (const char* hostile : {"../m3.mps", "/etc/passwd", "C:\\x.mps", "MapData/../../m3.mps"}) {
        Entry().strings[0] = hostile;
        const size_t boxes = Boxes().size();
        map.SetupEvents(3);
        EXPECT_EQ(run.runState, -1) << hostile;
        EXPECT_EQ(Boxes().size(), boxes + 1) << hostile;
        run.runState = 1;
        map.ReloadMapTiles(3);
        EXPECT_EQ(run.runState, -1) << hostile;
        run.runState = 1;
    }
}

// A map file named inside the game's folder loads whatever characters its name holds; one
// that leaves the folder or names a device ends the game as a missing one does, even where
// such a file stands.
TEST_F(MapSetupTest, EveryMapNameInsideTheFolderLoadsAndNoOtherDoes) {
    const auto names = TestSupport::GameFolderNames(".mps");
    const TestSupport::DataBytes bytes = TestSupport::BuildMap(Map());
    // Writes the map's bytes under every name, whether inside or outside the folder. A refusal can
    // then come only from the name.
    TestSupport::PutGameFolderNames(names, "Data/", [&](const std::string& path) { Put(path, bytes); });
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        run.runState = 1;
        Entry().strings[0] = n.name;
        const size_t boxes = Boxes().size();
        map.SetupEvents(3);
        EXPECT_EQ(run.runState, n.inside ? 1 : -1);
        EXPECT_EQ(Boxes().size(), boxes + (n.inside ? 0 : 1));
        if (n.inside) {
            EXPECT_EQ(map.MapWidth(), 6);
        }
    }
    run.runState = 1;
}

// What the set-up builds from a map file that read whole is as large as the map and the
// tile sets make it: memory that cannot be had ends the game as an unreadable map does.
TEST_F(MapSetupTest, MemoryTheSetUpCannotHaveEndsTheGame) {
    // Above what reading 300 events takes (under 100 KB), below what the set-up builds from them
    // (a whole event each, over 250 KB) and below the large tile set.
    constexpr size_t kLimit = 128 << 10;
    // Whatever this build's sizes: the events the set-up makes cannot fit, the records read can.
    static_assert(300 * sizeof(Game_Event) > kLimit, "the events made must not fit");
    // The records read stay under the limit, so the failure must come from what the set-up builds
    // and not from reading the file.
    static_assert(300 * (sizeof(Game_MapEventData) + sizeof(Game_EventPage) + sizeof(Game_EventCommand)) < kLimit,
                  "the events read must fit");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        size_t events;
    };
    const Case cases[] = {
        {"a tile set larger than the memory", [] { LoadedTileSets.sets[1].chipFlags.assign(100000, 0x100); }, 2},
        {"more events than the memory holds",
         [] {
             TestSupport::MapRecipe recipe = Map();
             for (int32_t id = 1; id <= 300; ++id) {
                 TestSupport::EventRecipe e;
                 e.id = id;
                 recipe.events.push_back(e);
             }
             Put("Data/MapData/m3.mps", TestSupport::BuildMap(recipe));
         },
         300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // prepare changes the global tile sets, so a copy is kept and put back after each case.
        const Game_TileSetList kept = LoadedTileSets;
        c.prepare();
        // Cleared before each set-up, so every run builds the map's tile sets again under the same
        // conditions.
        map.tileSetList = Game_TileSetList();
        map.SetupEvents(3);
        ASSERT_EQ(run.runState, 1) << "the set-up runs whole with the memory it needs";
        EXPECT_EQ(map.events.size(), c.events);
        map.tileSetList = Game_TileSetList();
        const size_t boxes = Boxes().size();
        {
            TestSupport::ContainerGrowthLimited limited(kLimit);
            map.SetupEvents(3);
        }
        // The map file was read whole before memory ran short.
        EXPECT_EQ(map.mapData.events.size(), c.events) << "the map file itself was read";
        EXPECT_EQ(Boxes().size(), boxes) << "no file was found damaged";
        EXPECT_EQ(run.runState, -1);
        EXPECT_TRUE(GameEndedByError);
        run.runState = 1;
        GameEndedByError = false;
        LoadedTileSets = kept;
    }
}

// The custom panorama text is as long as a game made it. Its first line, the file name, is
// the one copy the set-up makes: a name the memory cannot hold ends the game as an unreadable
// map does, and a text long only after its first line sets up without a copy of its size.
TEST_F(MapSetupTest, APanoramaTextPastTheGrowthLimitEndsTheGameAsAMissingMap) {
    // 64 KiB. Each text below is over this length, and only the first case's name is.
    constexpr size_t kLimit = 64 << 10;
    Entry().ints[3] = -3;
    struct Case {
        const char* name;
        std::string text;
        bool fits;
        const char* file;
        int32_t x, y, divisor;
    };
    const Case cases[] = {
        {"a long name", std::string(kLimit, 'p') + ".png\r\n3\r\n4\r\n5", false, "", 0, 0, 0},
        {"long returns inside a number", "far.png\r\n3\r\n-" + std::string(2 * kLimit, '\r') + "7\r\n5", true,
         "far.png", 3, -7, 5},
        {"long white space before the divisor", "far.png\n1\n2\n" + std::string(2 * kLimit, ' ') + "\n\t-9x", true,
         "far.png", 1, 2, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry().strings[3] = c.text;
        systemState.customPanorama = "before.png";
        const size_t boxes = Boxes().size();
        // Some builds cannot observe allocations. There Sees() is false and the size check is
        // skipped.
        TestSupport::LargestAllocationWatch watch;
        {
            TestSupport::ContainerGrowthLimited limited(kLimit);
            map.SetupEvents(3);
        }
        if (TestSupport::LargestAllocationWatch::Sees()) {
            EXPECT_LT(watch.Largest(), kLimit) << "no copy of the text";
        }
        EXPECT_EQ(Boxes().size(), boxes) << "no file was found damaged";
        if (!c.fits) {
            EXPECT_EQ(run.runState, -1);
            EXPECT_TRUE(GameEndedByError);
            // A refused name does not overwrite the one set before.
            EXPECT_TRUE(systemState.customPanorama == "before.png") << "the name stays as it was";
            run.runState = 1;
            GameEndedByError = false;
            continue;
        }
        EXPECT_EQ(run.runState, 1);
        EXPECT_EQ(systemState.panoramaNumber, -2);
        EXPECT_EQ(systemState.customPanorama, c.file);
        EXPECT_EQ(systemState.panoramaScrollX, c.x);
        EXPECT_EQ(systemState.panoramaScrollY, c.y);
        EXPECT_EQ(systemState.panoramaThird, c.divisor);
    }
}

// The tiles come from the file and the size stays the saved one: a map resized since the
// save keeps the cells both sizes share, and cells past the file's are empty.
TEST_F(MapSetupTest, ReloadingTilesTakesTheLayersAndKeepsTheSavedSize) {
    TestSupport::MapRecipe recipe = Map();
    // Cells numbered 1 to 90 in file order.
    for (size_t i = 0; i < recipe.tiles.size(); ++i) recipe.tiles[i] = int32_t(i + 1);
    Put("Data/MapData/m3.mps", TestSupport::BuildMap(recipe));
    // Tiles are stored with layer outermost and y innermost, as (layer x 6 + x) x 5 + y + 1. Layer
    // 1 at x 2, y 3 gives (6 + 2) x 5 + 3 + 1 = 44.
    const auto fileCell = [](size_t layer, int32_t x, int32_t y) { return int32_t((layer * 6 + size_t(x)) * 5 + size_t(y) + 1); };
    const struct {
        int32_t width, height;
    } saved[] = {{6, 5}, {4, 3}, {8, 7}, {1, 9}};
    for (const auto& size : saved) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        map.SetupEvents(3);
        map.events.resize(2);
        map.mapData.info.width = size.width;
        map.mapData.info.height = size.height;
        // Filled with 7, so any cell the reload failed to write would show through.
        map.mapData.layers.assign(size_t(size.width) * size_t(size.height) * 3, 7);
        map.ReloadMapTiles(3);
        EXPECT_EQ(map.MapWidth(), size.width);
        EXPECT_EQ(map.MapHeight(), size.height);
        ASSERT_EQ(map.mapData.layers.size(), size_t(size.width) * size_t(size.height) * 3);
        for (size_t layer = 0; layer < 3; ++layer)
            for (int32_t x = 0; x < size.width; ++x)
                for (int32_t y = 0; y < size.height; ++y) {
                    const int32_t expected = x < 6 && y < 5 ? fileCell(layer, x, y) : Game_MapData::kNoTile;
                    ASSERT_EQ(map.mapData.layers[(layer * size_t(size.width) + size_t(x)) * size_t(size.height) + size_t(y)],
                              expected)
                        << layer << " " << x << " " << y;
                }
        EXPECT_EQ(map.events.size(), 2u) << "the events stay";
    }
}

TEST_F(MapSetupTest, MapMusicPlaysByNumberOrNameAndFadesToTheRecordedVolume) {
    struct Case {
        int32_t bgm, bgs;
        int32_t byNameResult, playingBgs;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {-2, -5, 7, 0, {"fade 0 80", "fade 1 60"}},
        {-1, 4, 7, 0, {"play 0 -1 5 0 -1", "fade 0 80", "play 1 4 5 0 -1", "fade 1 60"}},
        {-3,
         -3,
         7,
         0,
         {"name 0 song.ogg", "play 0 7 5 0 -1", "fade 0 55", "name 1 rain.ogg", "play 1 7 5 0 -1", "fade 1 55"}},
        {-3, -3, -10, 0, {"name 0 song.ogg", "fade 0 55", "name 1 rain.ogg", "play 1 -10 5 0 -1", "fade 1 55"}},
        {-3, -3, -10, -3, {"name 0 song.ogg", "fade 0 55", "name 1 rain.ogg", "fade 1 55"}},
    };
    map.SetupEvents(3);
    Entry().strings[1] = "song.ogg";
    Entry().strings[2] = "rain.ogg";
    for (const auto& c : cases) {
        Entry().ints[0] = c.bgm;
        Entry().ints[1] = c.bgs;
        g_byNameResult = c.byNameResult;
        g_playingBgs = c.playingBgs;
        SoundCalls().clear();
        map.StartMapMusic();
        EXPECT_EQ(SoundCalls(), c.calls) << c.bgm << " " << c.bgs << " " << c.byNameResult;
    }
    // With the list cut to six fields, a BGS of -3 has no name to play, and the test expects only
    // the fade to the recorded 60.
    system.types[0].fieldCodes.resize(6);  // no BGS name field
    Entry().ints[1] = -3;
    SoundCalls().clear();
    map.StartMapMusic();
    EXPECT_EQ(SoundCalls().back(), "fade 1 60");
    MapMusicHooks() = Game_MapMusicHooks();
    // With the hooks cleared, the call must return without playing anything.
    map.StartMapMusic();  // without a sound manager nothing plays
}

}  // namespace
