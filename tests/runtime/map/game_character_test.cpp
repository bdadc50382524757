/*
 * Tests Game_Character and Game_Event on the shared MapTest fixture. They cover construction
 * defaults and basic-setting overrides, graphic-name kinds and overlay slots, and placement with
 * clamping, negative positions and loops. They also cover screen positions, the countdowns of
 * shake, fade, flash and pulse effects, and facing the player when an event starts. The tests
 * share fixture state (`basic`, `run`, `map`, `Errors()`), so basic settings are written before
 * the character that should read them is constructed. A map is loaded before any placement because
 * PlaceOnMap checks positions against that map's size.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/map/map_test_fixture.h"

namespace {

using MapTestSupport::MapTest;

using GameCharacterTest = MapTest;

// A character built before any basic setting is changed gets its built-in defaults; the message on
// eightDirectionGraphics ties that flag to basic byte 1.
TEST_F(GameCharacterTest, NewCharactersTakeTheirDefaultsAndTheBasicSettings) {
    Game_Character who;
    EXPECT_EQ(who.id, -2);
    EXPECT_EQ(who.direction, 2);
    EXPECT_EQ(who.opacity, 255);
    EXPECT_EQ(who.moveSpeed, 3);
    EXPECT_EQ(who.moveFrequency, 6);
    EXPECT_EQ(who.animationSpeed, 2);
    EXPECT_EQ(who.tileGraphic, -1);
    EXPECT_TRUE(who.walkAnimation);
    EXPECT_EQ(who.pattern, 1);
    EXPECT_EQ(who.stepWidth, 1);
    EXPECT_TRUE(who.eightDirectionGraphics) << "basic byte 1 is 8";
    EXPECT_EQ(who.pageOptions, std::vector<uint8_t>{0});

    // These writes change only characters constructed afterwards, which is why `who` above kept
    // its defaults while `five` picks up the new pattern, step width, tall and eight-direction
    // values.
    basic.byteSettings[7] = 5;
    basic.byteSettings[8] = 1;
    basic.byteSettings[9] = 1;
    basic.byteSettings[1] = 4;
    Game_Character five;
    EXPECT_EQ(five.pattern, 2);
    EXPECT_EQ(five.basePattern, 2);
    EXPECT_EQ(five.patternOrigin, 2);
    EXPECT_EQ(five.stepWidth, 2);
    EXPECT_TRUE(five.tall);
    EXPECT_FALSE(five.eightDirectionGraphics);
}

TEST_F(GameCharacterTest, GraphicNamesGiveTheirKindWhereverTheMarkStands) {
    struct Case {
        const char* name;
        int kind;
    };
    // The mark may stand anywhere in the name and the extension's case does not matter: "T.pngX"
    // still gives kind 1, and in "a$.PNG_TX.png" the "$" wins over the later "TX". An empty name
    // gives kind 0.
    const Case cases[] = {{"hero.png", 0},   {"doorT.png", 1}, {"doorT.PNG", 1}, {"bigTX.png", 2},
                          {"bigTX.PNG", 2},  {"ghost$.png", -1}, {"T.pngX", 1},  {"a$.PNG_TX.png", -1},
                          {"", 0}};
    Game_Character who;
    for (const auto& c : cases) {
        // The flag is reset before each case so the check below proves that every call sets it,
        // including the call with an empty name.
        run.characterGraphicsChanged = false;
        who.SetGraphicName(c.name);
        EXPECT_EQ(who.graphicKind, c.kind) << c.name;
        EXPECT_TRUE(run.characterGraphicsChanged);
    }
    // An erased event takes no new graphic or overlay: its name stays empty and no overlay slot is
    // created.
    Game_Event erased;
    erased.id = 3;
    erased.erased = true;
    erased.SetGraphicName("x.png");
    EXPECT_EQ(erased.graphicName, "");
    erased.SetOverlayGraphic("x.png", 1);
    EXPECT_TRUE(erased.overlayNames.empty());
}

TEST_F(GameCharacterTest, OverlaySlotsClampAndDropTrailingEmptyNames) {
    Game_Character who;
    // Slot 7 is clamped to the last of five slots (index 4), and the lower slots are padded with
    // empty names.
    who.SetOverlayGraphic("five.png", 7);
    EXPECT_EQ(who.overlayNames, (std::vector<std::string>{"", "", "", "", "five.png"}));
    EXPECT_EQ(who.overlaysChanged, 1);
    who.SetOverlayGraphic("two.png", 2);
    // "two.png" goes to index 1. Clearing slot 5 (clamped to index 4) then trims every trailing
    // empty name, which leaves two entries.
    who.SetOverlayGraphic("", 5);
    EXPECT_EQ(who.overlayNames, (std::vector<std::string>{"", "two.png"}));
    // A negative slot clamps to the first slot.
    who.SetOverlayGraphic("one.png", -4);
    EXPECT_EQ(who.overlayNames[0], "one.png");
}

TEST_F(GameCharacterTest, PlaceOnMapPutsTheCharacterOnItsTileAndClampsOutsiders) {
    LoadOpenMap(20, 15);
    Game_Character who;
    who.id = 4;
    who.pixelOffsetX = 3;
    who.rememberedDirection = 8;
    // Tile input is doubled onto the half-tile grid, so (5, 3) becomes (10, 6) and precise = grid
    // × 64. Placing also clears the pixel offset and the remembered direction.
    who.PlaceOnMap(5, 3, false);
    EXPECT_EQ(who.gridX, 10);
    EXPECT_EQ(who.gridY, 6);
    EXPECT_EQ(who.preciseX, 10 * 32 * 2);
    EXPECT_EQ(who.preciseY, 6 * 32 * 2);
    EXPECT_EQ(who.pixelOffsetX, 0);
    EXPECT_EQ(who.rememberedDirection, 0);
    EXPECT_TRUE(Errors().empty());
    // With inHalfTiles the values are taken as grid positions unchanged.
    who.PlaceOnMap(7, 9, true);
    EXPECT_EQ(who.gridX, 7);
    EXPECT_EQ(who.gridY, 9);

    // X 25 is past the last tile 19, so it is clamped to grid 38. A single error names character
    // 4, the asked position and the map's maximum [19,14].
    who.PlaceOnMap(25, 3, false);
    EXPECT_EQ(who.gridX, 38);
    EXPECT_EQ(who.gridY, 6);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "エラー：キャラクター4をマップ外[X25 Y3](Map1)に場所移動させようとしました");
    EXPECT_EQ(Errors()[0].message, "強制的にマップ内におさめます、このマップ最大位置は[19,14]です");
    // Half tile 45 clamps to grid 38, the last whole tile, and not to 39.
    who.PlaceOnMap(45, 2, true);
    EXPECT_EQ(who.gridX, 38) << "half tiles clamp to the last tile";
    EXPECT_EQ(Errors().size(), 2u);
}

// A negative position is not refused: games hide characters there. It keeps its sign (the
// remainder by twice the map's size is C's), and only the far edges are checked.
TEST_F(GameCharacterTest, PlaceOnMapLetsNegativePositionsThroughWithTheirSign) {
    LoadOpenMap(20, 15);
    struct Case {
        int32_t x, y;
        bool inHalfTiles;
        int32_t gridX, gridY;
        size_t errors;
    };
    // The remainder is taken by twice the width (40) for x and by twice the height (30) for y,
    // before doubling. For example, INT32_MIN % 40 is -8, which doubles to -16. In the mixed case
    // y = 15 passes the bottom and is clamped to 28 with one error, while x keeps its negative
    // remainder.
    const Case cases[] = {
        {-3, -1, false, -6, -2, 0},
        {-1, -1, true, -1, -1, 0},
        {-41, -31, false, -2, -2, 0},    // the remainder of -41 by 40 is -1
        {-39, -29, false, -78, -58, 0},  // and of -39 is -39
        {-40, -30, false, 0, 0, 0},
        {-77, -3, true, -37, -3, 0},
        {INT32_MIN, INT32_MIN, false, -16, -16, 0},
        {INT32_MIN, INT32_MIN, true, -8, -8, 0},
        {-5, 15, false, -10, 28, 1},  // past the bottom: that axis is clamped, the other kept
        {20, -5, true, 20, -5, 0},    // half tile 20 is tile 10
    };
    for (const Case& c : cases) {
        Errors().clear();
        Game_Character who;
        who.PlaceOnMap(c.x, c.y, c.inHalfTiles);
        EXPECT_EQ(who.gridX, c.gridX) << c.x << "," << c.y;
        EXPECT_EQ(who.gridY, c.gridY) << c.x << "," << c.y;
        EXPECT_EQ(who.preciseX, c.gridX * 32 * 2) << c.x << "," << c.y;
        EXPECT_EQ(who.preciseY, c.gridY * 32 * 2) << c.x << "," << c.y;
        EXPECT_EQ(Errors().size(), c.errors) << c.x << "," << c.y;
    }
}

// A character hidden above or left of a map that does not loop stands on no cell: it may
// not step or stand there, and every query about where it stands stays inside the map's
// tables (the sanitizers watch that), whatever the remainder left it.
TEST_F(GameCharacterTest, ACharacterHiddenBelowZeroStandsOutsideTheMap) {
    using namespace MapTestSupport;
    // Every chip kind a query reads: tags, half-hide, counter, quarters, a wall.
    std::vector<int32_t> cells(10 * 8, kOpen);
    // The corner cells and one wall are placed where the hidden positions' remainders could reach
    // if a query indexed the map without checking bounds.
    cells[0] = kSpecial;
    cells[9] = kWall;
    cells[7 * 10] = kSpecial;
    cells[7 * 10 + 9] = kSpecial;
    LoadMap(10, 8, cells, std::vector<int32_t>(cells.size(), kEmpty), cells);
    // The special chip is given the half-hide, counter and quarter flags and tag 7, so that every
    // query below has a table entry to read.
    map.chipFlags[32 + kSpecial] = ChipFlag::kHalfHide | ChipFlag::kCounter | ChipFlag::kQuarters | 0x5;
    map.chipTags[32 + kSpecial] = 7;
    map.chipFlags[32 + kOpen] = ChipFlag::kJudgeBelow;
    struct Case {
        int32_t x, y;
        bool inHalfTiles;
    };
    const Case cases[] = {{-1, -1, false},       {-1, 3, false},          {4, -1, false},    {-1, -1, true},
                          {-9, -7, false},       {-10, -8, false},        {-19, -15, false}, {-39, -31, true},
                          {INT32_MIN, 2, false}, {2, INT32_MIN + 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (c.inHalfTiles ? " half" : ""));
        map.events.clear();
        map.mapData.events.clear();
        AddEvent(1, 4, 4);
        AddEvent(2, 6, 6, false);
        for (Game_Event& e : map.events) {
            e.PlaceOnMap(c.x, c.y, c.inHalfTiles);
            // Random movement every frame lets the 200 frames below try all directions from the
            // hidden cell.
            e.moveType = 2;
            e.moveFrequency = 1;
        }
        ASSERT_TRUE(Errors().empty()) << "not refused";
        const Game_Event& hidden = map.events[0];
        const int32_t gx = hidden.gridX, gy = hidden.gridY;
        // This guards that the case really lands left of or above the map; otherwise the checks
        // that follow would test an ordinary cell.
        ASSERT_TRUE(gx < 0 || gy < 0);
        // The directions include 0 and every diagonal, leaving out 5.
        for (const int32_t d : {0, 1, 2, 3, 4, 6, 7, 8, 9}) {
            EXPECT_FALSE(hidden.CanStep(gx, gy, d)) << d;
            EXPECT_FALSE(map.CanPassTile(gx, gy, d, 1, true)) << d;
            EXPECT_FALSE(map.CanPassTile(gx, gy, d, 2, false)) << d;
        }
        EXPECT_FALSE(map.IsTileWalkable(gx, gy));
        EXPECT_FALSE(map.events[1].IsWalkOn()) << "an invisible event there is still off the map";
        // Asked whatever they answer: they read the map's cells and chip tables.
        hidden.TileTagHere();
        map.IsHalfHideAt(gx, gy);
        map.IsCounterAt(gx, gy);
        map.IsPositionFreeOfEvents(gx, gy);
        for (int frame = 0; frame < 200; ++frame) map.events[0].FrameUpdate();
        EXPECT_EQ(map.events[0].gridX, gx) << "random moves find no step";
        EXPECT_EQ(map.events[0].gridY, gy);
        EXPECT_TRUE(Errors().empty());
    }
}

// On a looping axis a negative position is the wrapped one: it keeps its remainder, with
// no error, and the character shows on the tile it names.
TEST_F(GameCharacterTest, PlaceOnMapTakesNegativePositionsOnALoopingAxisAsWrapped) {
    LoadOpenMap(20, 15);
    // Only the horizontal axis loops, so y keeps the plain negative handling of the previous test.
    map.loopX = true;
    struct Case {
        int32_t x, y;
        bool inHalfTiles;
        int32_t gridX, gridY;
        size_t errors;
    };
    const Case cases[] = {
        {-1, 3, false, -2, 6, 0},   // tile 19
        {-41, 3, false, -2, 6, 0},  // two laps further: tile 19 as well
        {-20, 3, false, -40, 6, 0},
        {-1, 5, true, -1, 5, 0},
        {25, 3, false, 38, 6, 1},  // past the end: still the last tile, with the box
        {-1, -1, false, -2, -2, 0},  // the vertical axis does not loop: kept as well
    };
    for (const Case& c : cases) {
        Errors().clear();
        Game_Character who;
        who.PlaceOnMap(c.x, c.y, c.inHalfTiles);
        EXPECT_EQ(who.gridX, c.gridX) << c.x << "," << c.y;
        EXPECT_EQ(who.gridY, c.gridY) << c.x << "," << c.y;
        EXPECT_EQ(who.preciseX, c.gridX * 32 * 2) << c.x << "," << c.y;
        EXPECT_EQ(Errors().size(), c.errors) << c.x << "," << c.y;
    }
    Game_Character who;
    who.PlaceOnMap(-1, 3, false);
    // Grid -2 wraps to tile 19 when drawn with looping, and the character's centre adds 16 pixels.
    EXPECT_EQ(who.ViewX(true), 19 * 32 + 16) << "drawn on the last tile";
}

TEST_F(GameCharacterTest, ScreenPositionsFollowTheOriginJumpAndLoops) {
    LoadOpenMap(20, 15);
    Game_Character who;
    // A character at grid 0 draws at x 16 and y 32 and sorts by depth 32.
    EXPECT_EQ(who.ViewX(false), 16);
    EXPECT_EQ(who.ViewY(false), 32);
    EXPECT_EQ(who.ViewDepthY(), 32);
    // Precise units are four per pixel, and the result is rounded toward positive infinity: 5
    // gives +2 (18) and -5 gives -1 (15).
    who.preciseX = 5;  // 1.25 pixels: rounds up
    EXPECT_EQ(who.ViewX(false), 18);
    who.preciseX = -5;
    EXPECT_EQ(who.ViewX(false), 15);
    // 16 − 400/4 = −84, so the display origin shares the precise scale.
    map.displayX = 400;
    who.preciseX = 0;
    EXPECT_EQ(who.ViewX(false), -84);
    map.loopX = true;
    // Looping adds the map width of 20 × 32 = 640 pixels.
    EXPECT_EQ(who.ViewX(true), 640 - 84);
    map.shakeOffsetX = 3;
    EXPECT_EQ(who.ViewX(true), 640 - 84) << "the map's shake is the sprite's to add";
    who.shakeOffsetX = 3;
    EXPECT_EQ(who.ViewX(true), 640 - 84 + 3) << "the character's own shake";

    // The lift is zero at counters 0 and 12 (twice jumpHalf) and reaches its peak at 6, at −36 × 3
    // / 5 = −21 pixels.
    who.jumpHalf = 6;
    const auto lift = [&](int counter) {
        who.jumpCounter = counter;
        return who.ViewY(false) - 32;
    };
    EXPECT_EQ(lift(0), 0);
    EXPECT_EQ(lift(12), 0);
    EXPECT_EQ(lift(6), -36 * 3 / 5);
    EXPECT_LT(lift(6), lift(3));
    who.jumpCounter = 0;
    // Altitude raises the drawn y by 10 pixels but leaves the depth unchanged.
    who.altitude = 10;
    EXPECT_EQ(who.ViewY(false), 22);
    EXPECT_EQ(who.ViewDepthY(), 32) << "depth ignores altitude";
    // As with x, the map's shake is not added: 32 − 10 − 2 = 20, and the depth moves only by the
    // character's own −2.
    map.shakeOffsetY = 5;
    who.shakeOffsetY = -2;
    EXPECT_EQ(who.ViewY(false), 20);
    EXPECT_EQ(who.ViewDepthY(), 30);
}

TEST_F(GameCharacterTest, EffectsRunDownShakeAndFade) {
    Game_Character who;
    who.SetShakeEffect(4, 0, 3, 2);
    std::vector<int32_t> offsets;
    for (int i = 0; i < 14; ++i) {
        who.UpdateEffects();
        offsets.push_back(who.shakeOffsetX);
    }
    // The offset moves 2 per frame between +4 and −4 for two full cycles, then rests at 0 with the
    // count used up.
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, 2, 4, 2, 0, -2, -4, -2, 0, 2, 4, 2, 0, 0}));
    EXPECT_EQ(who.shakeCount, 0);
    who.SetShakeEffect(2, 2, 100000, 1);
    for (int i = 0; i < 100; ++i) who.UpdateEffects();
    EXPECT_GE(who.shakeCount, 100000) << "an endless shake alternates between two counts";

    who.SetOpacityFade(0, 10);
    EXPECT_EQ(who.FadeOpacityNow(), 0);
    who.SetOpacityFade(255, 10);
    for (int i = 0; i < 4; ++i) who.UpdateEffects();
    const int32_t shown = who.FadeOpacityNow();
    // After 4 of the 10 frames, 6 remain: 255 − 255 × 6 / 10 = 102.
    EXPECT_EQ(shown, 255 - 255 * 6 / 10);
    who.SetOpacityFade(0, 5);
    EXPECT_EQ(who.FadeOpacityNow(), shown) << "the new fade continues from the shown value";

    who.SetFlashEffect(0x646464, 3);
    who.SetPulseEffect(0x10, 0, 3);
    for (int i = 0; i < 4; ++i) who.UpdateEffects();
    EXPECT_EQ(who.flashCounter, 0);
    // The flash has ended after its 3 frames, while the pulse counter wraps with a period of 6, so
    // it reads 4.
    EXPECT_EQ(who.pulseCounter, 4 % 6);
}

TEST_F(GameCharacterTest, FacingAroundAnEventStartComesBack) {
    LoadOpenMap(20, 15);
    Game_Event& event = AddEvent(1, 10, 10);
    event.direction = 8;
    Put(player, 10, 14);
    event.FacePlayerOnStart();
    // The player stands straight below the event, so it turns to direction 2.
    EXPECT_EQ(event.direction, 2);
    EXPECT_TRUE(event.IsFacingPlayer());
    // A second start keeps the first remembered direction 8 rather than storing the current 2, so
    // RestoreFacing returns to the original facing.
    event.FacePlayerOnStart();
    EXPECT_EQ(event.rememberedDirection, 8);
    event.RestoreFacing();
    EXPECT_EQ(event.direction, 8);
    EXPECT_FALSE(event.IsFacingPlayer());
}

}  // namespace
