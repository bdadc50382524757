#pragma once
// A map test: the event host's objects of EventHostTest with a small map read from a map
// file that the map writer builds, a chip-flag table made in the test, 32-pixel tiles on a
// 640 x 480 screen, and no events until the test adds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/events/event_test_fixture.h"
#include "runtime/map/game_character.h"
#include "runtime/shell/game_random.h"
#include "support/map_writer.h"

namespace MapTestSupport {

// Base tile values of the fixtures and the chips they give.
inline constexpr int32_t kOpen = 0;     // chip 32
inline constexpr int32_t kWall = 1;     // chip 33
inline constexpr int32_t kSpecial = 2;  // chip 34: whatever flag the test gives it
inline constexpr int32_t kEmpty = 100000;

class MapTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        Platform::Files().CreateDirectory("Data/MapData");
        saved_ = {TileSize, ScreenWidth, ScreenHeight, ScreenScale};
        TileSize = 32;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        ResetCharacterAnimationThresholds();
        // Routes draw from the game's random numbers: one seed keeps them the same whatever
        // test ran before in this process.
        GameRandom(int32_t(GameRandomMode::Set), 1);
        map.events.clear();
        map.mapData.events.clear();
        map.mapNumber = 1;
        map.chipFlags.assign(40, 0);
        map.chipFlags[32 + kWall] = 0xF;
        map.chipTags.assign(40, 0);
        // The shadow files (system database type 9): shadow 0, the one characters start
        // with, names none.
        system.types[9] = EventTestSupport::MakeDbType(0, 1, 1);
        ApplySystemVariable(*store, 129, 100);
        ApplySystemVariable(*store, 130, 100);
        player = Game_Player();
        // Out of the way unless a test wants the player to block.
        player.passThrough = true;
    }
    void TearDown() override {
        TileSize = saved_[0];
        ScreenWidth = saved_[1];
        ScreenHeight = saved_[2];
        ScreenScale = saved_[3];
        ResetCharacterAnimationThresholds();
        EventHostTest::TearDown();
    }

    // Writes and reads a w x h map; each layer lists its cells row by row (y outer), an
    // empty layer is all kEmpty.
    void LoadMap(int32_t w, int32_t h, const std::vector<int32_t>& layer0, const std::vector<int32_t>& layer1 = {},
                 const std::vector<int32_t>& layer2 = {}) {
        TestSupport::MapRecipe recipe;
        recipe.width = w;
        recipe.height = h;
        for (const auto* layer : {&layer0, &layer1, &layer2}) {
            for (int32_t x = 0; x < w; ++x)
                for (int32_t y = 0; y < h; ++y)
                    recipe.tiles.push_back(layer->empty() ? kEmpty : (*layer)[size_t(y * w + x)]);
        }
        Put("Data/MapData/test.mps", TestSupport::BuildMap(recipe));
        ASSERT_TRUE(LoadMapFile(map.mapData, "MapData/test.mps", 0));
        ASSERT_EQ(map.MapWidth(), w);
    }
    // An open w x h map.
    void LoadOpenMap(int32_t w, int32_t h) {
        LoadMap(w, h, std::vector<int32_t>(size_t(w * h), kOpen));
    }
    // A map event at grid (x, y); references to earlier events do not survive it.
    Game_Event& AddEvent(int32_t id, int32_t x, int32_t y, bool visible = true) {
        Game_MapEventData data;
        data.id = id;
        map.mapData.events.push_back(data);
        Game_Event event;
        event.id = id;
        event.gridX = x;
        event.gridY = y;
        event.preciseX = x * TileSize * 2;
        event.preciseY = y * TileSize * 2;
        if (visible) event.graphicName = "e.png";
        map.events.push_back(event);
        return map.events.back();
    }
    // Puts a character on grid (x, y), at rest.
    static void Put(Game_Character& who, int32_t x, int32_t y) {
        who.gridX = x;
        who.gridY = y;
        who.preciseX = x * TileSize * 2;
        who.preciseY = y * TileSize * 2;
    }
    using DataTestSupport::DataFolderTest::Put;

private:
    std::vector<int32_t> saved_;
};

}  // namespace MapTestSupport
