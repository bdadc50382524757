// The chip-picture table's setter as the extended-operation command drives it: the text
// form, the fields' number reading, the lower bounds, "RESET" and the syntax error.
#include <gtest/gtest.h>

#include <string>

#include "runtime/map/map_image_settings.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_runtime.h"

namespace {

TEST(MapImageSettings, TextsSetEntries) {
    struct Case {
        const char* text;
        int32_t index;  // the entry written; -1 none
        MapImageSetting entry;
        int32_t stale = 1;  // the tile flags marked stale
    };
    const Case cases[] = {
        {"a.png=>33,5,-6/3,4", 34, {"a.png", 5, -6, 3, 4, 0}},
        // Numbers read as atoi does: blanks and a sign, up to the first non-digit, 0 for none.
        {"b.png=> 40,x,+7z/0,-5", 41, {"b.png", 0, 7, 1, 1, 0}},
        {"c.png=>2", 3, {"c.png", 0, 0, 1, 1, 0}},
        {"d.png=>6,1,2/3,4,junk", 7, {"d.png", 1, 2, 3, 4, 0}},
        {"=>8,1,2/3,4", 9, {"", 1, 2, 3, 4, 0}},
        // n + 1 at or below 1 names no chip.
        {"e.png=>0,1,2/3,4", -1, {}, 0},
        {"e.png=>-5,1,2/3,4", -1, {}, 0},
        // Past the last base tile no cell reaches the entry: nothing grows, but the tile
        // layers are rebuilt as after any setting.
        {"f.png=>2147483647,1,2/3,4", -1, {}},
        {"f.png=>100033,1,2/3,4", -1, {}},
        {"g.png=>100031,1,2/3,4", 100032, {"g.png", 1, 2, 3, 4, 0}},
    };
    for (const Case& c : cases) {
        Game_SystemState state;
        Runtime.tileFlagsStale = 0;
        ASSERT_TRUE(MapImageSettings::Set(state, c.text)) << c.text;
        if (c.index < 0) {
            EXPECT_EQ(MapImageSettings::Count(state), 0) << c.text;
            EXPECT_EQ(Runtime.tileFlagsStale, c.stale) << c.text;
            continue;
        }
        EXPECT_EQ(MapImageSettings::Count(state), c.index + 1) << c.text;
        for (const auto& list : state.mapImageValues) EXPECT_EQ(list.size(), size_t(c.index + 1)) << c.text;
        const MapImageSetting e = MapImageSettings::At(state, c.index);
        EXPECT_EQ(e.name, c.entry.name) << c.text;
        EXPECT_EQ(e.offsetX, c.entry.offsetX) << c.text;
        EXPECT_EQ(e.offsetY, c.entry.offsetY) << c.text;
        EXPECT_EQ(e.frameCount, c.entry.frameCount) << c.text;
        EXPECT_EQ(e.frameDuration, c.entry.frameDuration) << c.text;
        EXPECT_EQ(Runtime.tileFlagsStale, 1) << c.text;
    }
    Runtime.tileFlagsStale = 0;
}

TEST(MapImageSettings, GrowsKeepsAndResets) {
    Game_SystemState state;
    ASSERT_TRUE(MapImageSettings::Set(state, "a.png=>40,1,1/1,1"));
    ASSERT_TRUE(MapImageSettings::Set(state, "b.png=>10,2,2/2,2"));
    EXPECT_EQ(MapImageSettings::Count(state), 42) << "a lower index never shrinks the table";
    EXPECT_EQ(MapImageSettings::At(state, 41).name, "a.png");
    EXPECT_EQ(MapImageSettings::At(state, 11).name, "b.png");
    EXPECT_EQ(MapImageSettings::At(state, 12).name, "");
    EXPECT_EQ(MapImageSettings::At(state, 12).frameCount, 1) << "an unset entry still counts one frame";
    EXPECT_EQ(MapImageSettings::At(state, 500).name, "") << "outside the table";
    MapImageSettings::SetFrameSize(state, 41, 160024);
    EXPECT_EQ(MapImageSettings::At(state, 41).frameSize, 160024);
    // No "=>": refused, nothing changed.
    EXPECT_FALSE(MapImageSettings::Set(state, "c.png,3,1,1/1,1"));
    EXPECT_EQ(MapImageSettings::Count(state), 42);
    EXPECT_TRUE(MapImageSettings::Set(state, "RESET"));
    EXPECT_EQ(MapImageSettings::Count(state), 0);
    for (const auto& list : state.mapImageValues) EXPECT_TRUE(list.empty());
    Runtime.tileFlagsStale = 0;
}

}  // namespace
