// The map view's depth rows: which set and row each character lands in, and the order in
// which characters and upper tile rows come out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/map/map_context.h"
#include "runtime/map/map_test_fixture.h"
#include "runtime/map/map_tiles.h"
#include "runtime/map/map_view.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

class MapViewRowsTest : public MapTestSupport::MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        ApplySystemVariable(*store, 121, 0);
        ApplySystemVariable(*store, 139, 1);
        Runtime.tileDrawCache[Game_Runtime::kViewRowShift] = 0;
        for (auto& f : player.followers) f.drawnAbove = false;
    }
    // Every item of one frame, the end excluded, with the view's top at `startY`.
    std::vector<int32_t> Items(MapView& view, int32_t startY) {
        view.SortCharactersIntoRows();
        std::vector<int32_t> out;
        MapView_DepthRows rows = view.DepthRows();
        for (int i = 0; i < 100000; ++i) {
            const int32_t item = rows.Next(startY);
            if (item == MapView_DepthRows::kEndItem) return out;
            out.push_back(item);
        }
        ADD_FAILURE() << "the iteration does not end";
        return out;
    }
    static ptrdiff_t At(const std::vector<int32_t>& items, int32_t item) {
        const auto it = std::find(items.begin(), items.end(), item);
        return it == items.end() ? -1 : it - items.begin();
    }
};

TEST_F(MapViewRowsTest, SameRowDrawsPlayerFirstThenEventsInOrderBetweenTileRows) {
    LoadOpenMap(20, 15);
    AddEvent(7, 8, 4);
    AddEvent(3, 2, 4);
    Put(player, 4, 4);
    MapView view;
    const std::vector<int32_t> items = Items(view, 0);
    const ptrdiff_t p = At(items, -10);
    ASSERT_GE(p, 1);
    EXPECT_EQ(items[size_t(p + 1)], 0);
    EXPECT_EQ(items[size_t(p + 2)], 1);
    // The feet stand on tile row 2: the upper chips of row 1 come before, row 2 right after.
    EXPECT_EQ(items[size_t(p - 1)], -1001);
    EXPECT_EQ(items[size_t(p + 3)], -1002);
    // Every map row comes once, in order.
    std::vector<int32_t> tileRows;
    for (int32_t item : items)
        if (item <= MapView_DepthRows::kTileRowBase) tileRows.push_back(MapView_DepthRows::kTileRowBase - item);
    ASSERT_GE(tileRows.size(), 15u);
    for (size_t i = 0; i < tileRows.size(); ++i) EXPECT_EQ(tileRows[i], int32_t(i));
}

TEST_F(MapViewRowsTest, AboveFlagDrawsAfterEveryRowAndNormalCharacter) {
    LoadOpenMap(20, 15);
    AddEvent(1, 8, 20);
    Game_Event& high = AddEvent(2, 8, 2);
    high.drawnAbove = true;
    Put(player, 4, 4);
    player.drawnAbove = true;
    MapView view;
    const std::vector<int32_t> items = Items(view, 0);
    const ptrdiff_t lastRow = std::find_if(items.rbegin(), items.rend(),
                                           [](int32_t i) { return i <= MapView_DepthRows::kTileRowBase; }).base() -
                              items.begin() - 1;
    EXPECT_GT(At(items, -10), lastRow);
    EXPECT_GT(At(items, 1), lastRow);
    EXPECT_LT(At(items, 1), At(items, -10));  // by depth: the player stands lower
    EXPECT_LT(At(items, 0), lastRow);
    // Followers share the player's set.
    EXPECT_GT(At(items, -11), lastRow);
}

TEST_F(MapViewRowsTest, RowUnitAndRowCountFollowTileSizeAndMapHeight) {
    struct Case {
        int32_t tile, mapHeight, rowUnit;
        size_t rows;
    };
    // 480-pixel screen; drawing beyond the edges puts one tile of rows in front.
    const Case cases[] = {
        {16, 40, 2, 8 + 1 + 41 * 8},
        {32, 20, 4, 8 + 1 + 21 * 8},
        {32, 15, 4, 8 + 1 + 16 * 8 + 16},  // no taller than the screen: two more tiles
        {40, 20, 5, 8 + 1 + 21 * 8},
        {48, 20, 4, 12 + 1 + 21 * 12},
    };
    for (const Case& c : cases) {
        TileSize = c.tile;
        LoadOpenMap(10, c.mapHeight);
        Runtime.tileDrawCache[Game_Runtime::kViewRowShift] = 0;
        MapView view;
        view.SortCharactersIntoRows();
        EXPECT_EQ(view.DepthRows().rowUnit, c.rowUnit) << c.tile;
        for (const auto& set : view.DepthRows().sets) EXPECT_EQ(set.size(), c.rows) << c.tile << " " << c.mapHeight;
    }
}

TEST_F(MapViewRowsTest, VerticalLoopWrapsUpperRowsAboveTheFirst) {
    LoadOpenMap(20, 30);
    map.loopY = true;
    Put(player, 4, 4);
    MapView view;
    const std::vector<int32_t> items = Items(view, 0);
    std::vector<int32_t> tileRows;
    for (int32_t item : items)
        if (item <= MapView_DepthRows::kTileRowBase) tileRows.push_back(MapView_DepthRows::kTileRowBase - item);
    ASSERT_GE(tileRows.size(), 4u);
    EXPECT_EQ(tileRows[0], 28);
    EXPECT_EQ(tileRows[1], 29);
    EXPECT_EQ(tileRows[2], 0);
    EXPECT_EQ(tileRows[3], 1);
}

// Characters left of and above the map sort into rows without leaving the row table: one
// beside a row on screen is drawn in it, the player always once.
TEST_F(MapViewRowsTest, CharactersLeftOfAndAboveTheMapStayInTheRowTable) {
    LoadOpenMap(20, 15);
    const int32_t places[][2] = {{-1, -1}, {-3, 4}, {4, -14}, {INT32_MIN, INT32_MIN}, {-39, -29}};
    for (int32_t i = 0; i < 5; ++i) AddEvent(i + 1, 0, 0).PlaceOnMap(places[i][0], places[i][1], false);
    player.PlaceOnMap(-2, -2, false);
    ASSERT_LT(player.gridY, 0);
    ASSERT_TRUE(Errors().empty());
    MapView view;
    const std::vector<int32_t> items = Items(view, 0);
    EXPECT_GE(At(items, 1), 0) << "left of the map on tile row 4";
    EXPECT_EQ(std::count(items.begin(), items.end(), MapView_DepthRows::kPlayerItem), 1);
}

// The view's row shift is the run state's: a new game starts without one, and until its tiles
// are drawn no character is wrapped by where the last game's tiles started. Here the feet stand
// 300 pixels above the view of a looping map; tiles drawn from a row above the view wrap them
// onto the map.
TEST_F(MapViewRowsTest, AReplacedRuntimeForgetsTheRowShift) {
    LoadOpenMap(20, 15);
    map.loopY = true;
    map.displayY = (300 + TileSize) * 4;
    Game_Character who;
    const int32_t unwrapped = TileSize - map.displayY / 4;
    MapView_TileLayers tiles(map);
    tiles.Draw(0, -1);
    const int32_t drawn = who.ViewY(true);
    ASSERT_NE(drawn, unwrapped) << "the last game's tiles wrap the character";
    ReplaceGameObject(GameObjectKind::Runtime);
    EXPECT_EQ(who.ViewY(true), unwrapped) << "a new game, nothing drawn yet";
    EXPECT_EQ(who.ViewDepthY(), unwrapped);
    tiles.Draw(0, -1);
    EXPECT_EQ(who.ViewY(true), drawn) << "its own tiles drawn";
}

TEST_F(MapViewRowsTest, FarCharactersAreCulledThePlayerNever) {
    LoadOpenMap(20, 200);
    AddEvent(1, 4, 6);
    AddEvent(2, 4, 300);  // 150 tiles down: far past the screen and its margin
    Put(player, 4, 390);
    MapView view;
    const std::vector<int32_t> items = Items(view, 0);
    EXPECT_GE(At(items, 0), 0);
    EXPECT_EQ(At(items, 1), -1);
    EXPECT_GE(At(items, -10), -1);
    view.SortCharactersIntoRows();
    bool playerStored = false;
    for (const auto& row : view.DepthRows().sets[1])
        playerStored = playerStored || std::find(row.begin(), row.end(), -10) != row.end();
    EXPECT_TRUE(playerStored);
}

}  // namespace

namespace {

TEST(MapViewStartY, DrawingModesPlaceTheTopRow) {
    struct Case {
        int32_t displayY, mapHeight, tile, screenHeight, mode;
        int64_t want;
    };
    const Case cases[] = {
        {360, 20, 16, 240, 0, 90},    // within the map
        {-40, 20, 16, 240, 0, 310},   // mode 0 raises a negative value by the span
        {1640, 20, 16, 240, 0, 90},   // taken modulo the span
        {360, 20, 16, 240, 1, -230},  // mode 1: past (20 - 15) x 16 = 80
        {320, 20, 16, 240, 1, 80},    // exactly at the top stays
        {360, 20, 16, 232, 1, -230},  // 232 / 16 = 14.5: past (20 - 14.5) x 16 = 88
        {356, 20, 16, 232, 1, 89 - 320}, {352, 20, 16, 232, 1, 88},
        {-40, 20, 16, 240, 2, -10},  // another mode keeps the value
        {360, 0, 16, 240, 1, 90},    // no map height: nothing to wrap
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapViewStartY(c.displayY, c.mapHeight, c.tile, c.screenHeight, c.mode), c.want)
            << c.displayY << " " << c.screenHeight << " mode " << c.mode;
}

}  // namespace
