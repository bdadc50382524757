#include "runtime/map/character_sprite.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "map_test_fixture.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "runtime/presentation/graphic_test_support.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_main.h"

namespace {

using GraphicTestSupport::ImagePixel;
using GraphicTestSupport::SoftScreen;
using GraphicTestSupport::WritePng;

// ---- cell choice ------------------------------------------------------------------------

struct CellCase {
    int32_t kind, direction, pattern, columns, patterns;
    bool eight, moving;
    int32_t cell;
};

TEST(CharSpriteCellChoice, FollowsKindDirectionPatternAndSheetLayout) {
    const std::vector<CellCase> cases = {
        // kind 0, four directions, 3 patterns: 3 columns
        {0, 2, 0, 3, 3, false, false, 1},
        {0, 4, 2, 3, 3, false, false, 6},
        {0, 8, 1, 3, 3, false, true, 11},
        {0, 9, 1, 3, 3, false, false, 3 * 3 + 1 + 1},  // a diagonal on a four-direction sheet: row (9-2)/2
        // kind 0, 5 patterns: 5 columns
        {0, 6, 4, 5, 5, false, false, 15},
        // kind 0, eight directions: diagonals in the right half of each row
        {0, 9, 1, 6, 3, true, false, 23},
        {0, 1, 0, 6, 3, true, false, 4},
        {0, 6, 1, 6, 3, true, false, 14},
        // kind 1 ("T.png"): a standing cell, then the walking cells
        {1, 2, 1, 4, 3, false, false, 1},
        {1, 2, 1, 4, 3, false, true, 3},
        {1, 8, 2, 4, 3, false, true, 16},
        {1, 3, 2, 8, 3, true, false, 13},
        {1, 3, 0, 8, 3, true, true, 14},
        // kind 2 ("TX.png"): standing patterns, then walking patterns
        {2, 4, 1, 6, 3, false, false, 8},
        {2, 4, 1, 6, 3, false, true, 11},
        {2, 6, 1, 12, 3, true, true, 29},
        {2, 7, 2, 12, 3, true, true, 36},
        {2, 7, 2, 12, 3, true, false, 33},
        // kind -1 ("$.png"): the whole image
        {-1, 6, 2, 1, 3, false, true, 1},
    };
    for (const CellCase& c : cases) {
        const CharSpriteCells got =
            ChooseCharSpriteCells(c.kind, c.direction, c.pattern, c.columns, c.columns, c.patterns, c.eight, c.moving);
        EXPECT_EQ(got.cell, c.cell) << "kind " << c.kind << " direction " << c.direction << " pattern " << c.pattern
                                    << " eight " << c.eight << " moving " << c.moving;
    }
    EXPECT_EQ(ChooseCharSpriteCells(0, 4, 2, 3, 3, 3, false, false).shadowCell, 6);
    EXPECT_EQ(ChooseCharSpriteCells(0, 9, 1, 6, 6, 3, true, false).shadowCell, 23);
    EXPECT_EQ(ChooseCharSpriteCells(1, 6, 1, 8, 6, 3, true, true).shadowCell, 2 * 6 + 1 + 1)
        << "the shadow follows its own columns";
}

TEST(CharSpriteTint, ChannelsTruncateBeforeAndAfterTheScale) {
    struct Case {
        int32_t pulse, pulseRatio, flash, flashRatio, tint;
    };
    for (const Case& c : std::vector<Case>{
             {100, 1000, 100, 1000, 0},
             {100, 0, 200, 500, 127},   // 100 x 500 / 1000 = 50, x 2.55 = 127.5
             {100, 0, 50, 500, -63},    // -25 x 2.55 = -63.75
             {255, 1000, 100, 0, 395},  // 155 x 2.55 = 395.25
             {0, 333, 100, 0, -84},     // -100 x 333 / 1000 = -33 (integer), x 2.55 = -84.15
             {150, 999, 150, 999, 124 + 124},
         })
        EXPECT_EQ(CharSpriteTintChannel(c.pulse, c.pulseRatio, c.flash, c.flashRatio), c.tint)
            << c.pulse << " " << c.pulseRatio << " " << c.flash << " " << c.flashRatio;
}

// ---- drawing ----------------------------------------------------------------------------

// The colour of cell (column, row) of the test sheets; the cell's left pixel column is
// transparent so that transparency shows.
uint32_t SheetCellColour(int column, int row) {
    return 0xFF000000u | uint32_t(40 + column * 16) << 16 | uint32_t(40 + row * 50) << 8 | 0x90u;
}

void WriteCellSheet(const std::string& name, int columns, int rows, int cellWidth, int cellHeight) {
    WritePng("Data/" + name, columns * cellWidth, rows * cellHeight, [=](int x, int y) {
        if (x % cellWidth == 0) return 0x00FFFFFFu;
        return SheetCellColour(x / cellWidth, y / cellHeight);
    });
}

bool NearColour(uint32_t drawn, uint32_t colour) {
    for (int shift : {0, 8, 16}) {
        const int d = int(drawn >> shift & 255) - int(colour >> shift & 255);
        if (d < -1 || d > 0) return false;
    }
    return true;
}

class CharSpriteTest : public MapTestSupport::MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        GraphicTestSupport::StartSoftScreen(kWidth, kHeight);
        basic.byteSettings.assign(20, 0);
        basic.byteSettings[7] = 3;
        basic.byteSettings[5] = 1;
        LoadOpenMap(10, 8);
        map.chipFlags[32 + MapTestSupport::kSpecial] = ChipFlag::kHalfHide;
        CharSpriteHooks() = MapView_CharSpriteHooks();
    }
    void TearDown() override {
        CharSpriteHooks() = MapView_CharSpriteHooks();
        GraphicTestSupport::StopSoftScreen();
        MapTest::TearDown();
    }
    // An event at tile (2, 2): its feet at screen (80, 96).
    Game_Event& Walker(const std::string& graphic) {
        Game_Event& ev = AddEvent(1, 4, 4);
        ev.SetGraphicName(graphic);
        ev.eightDirectionGraphics = false;
        ev.pattern = 0;
        return ev;
    }
    static void ClearScreen() {
        MxLib::DrawScreenClearAll();
        MxLib::BlendModeSet(0, 255);
        MxLib::DrawBrightnessSet(255, 255, 255);
    }

public:
    static constexpr int kWidth = 160, kHeight = 120;
};

TEST_F(CharSpriteTest, DrawsTheChosenCellWithItsFeetAtTheViewPosition) {
    struct Case {
        std::string file;
        int columns, cellWidth, cellHeight;
        bool eight;
        int16_t direction, pattern;
        bool moving;
        int column, row;  // of the cell expected
    };
    WriteCellSheet("small.png", 3, 4, 24, 32);
    WriteCellSheet("big.png", 6, 4, 32, 48);
    WriteCellSheet("stepT.png", 4, 4, 24, 32);
    WriteCellSheet("runTX.png", 6, 4, 20, 30);
    WriteCellSheet("one$.png", 1, 1, 30, 40);
    const std::vector<Case> cases = {
        {"small.png", 3, 24, 32, false, 4, 2, false, 2, 1},
        {"small.png", 3, 24, 32, false, 8, 1, false, 1, 3},
        {"big.png", 6, 32, 48, true, 2, 1, false, 1, 0},
        {"big.png", 6, 32, 48, true, 9, 1, false, 4, 3},
        {"big.png", 6, 32, 48, true, 1, 2, false, 5, 0},
        {"stepT.png", 4, 24, 32, false, 6, 2, false, 0, 2},
        {"stepT.png", 4, 24, 32, false, 6, 2, true, 3, 2},
        {"runTX.png", 6, 20, 30, false, 8, 0, false, 0, 3},
        {"runTX.png", 6, 20, 30, false, 8, 0, true, 3, 3},
        {"one$.png", 1, 30, 40, false, 4, 2, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " direction " + std::to_string(c.direction) + " pattern " + std::to_string(c.pattern));
        map.events.clear();
        Game_Event& ev = Walker(c.file);
        ev.eightDirectionGraphics = c.eight;
        ev.direction = c.direction;
        ev.pattern = c.pattern;
        ev.forcedWalkAnimation = c.moving ? 1 : 0;
        MapView_CharSprite sprite(&ev);
        EXPECT_EQ(ev.sprite, &sprite);
        EXPECT_EQ(sprite.columns, c.columns);
        EXPECT_EQ(ev.cellWidth, c.cellWidth);
        EXPECT_EQ(ev.cellHeight, c.cellHeight);
        ClearScreen();
        sprite.Draw();
        const int left = 80 - c.cellWidth / 2, top = 96 - c.cellHeight;
        EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), left + 1, top), SheetCellColour(c.column, c.row)))
            << std::hex << ImagePixel(SoftScreen(), left + 1, top);
        EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), left + c.cellWidth - 1, 95), SheetCellColour(c.column, c.row)));
        EXPECT_EQ(ImagePixel(SoftScreen(), left, top + 3), 0u) << "transparent column";
        EXPECT_EQ(ImagePixel(SoftScreen(), left + 1, top - 1), 0u) << "nothing above the cell";
        EXPECT_EQ(ImagePixel(SoftScreen(), left + 1, 96), 0u) << "nothing below the feet";
    }
    EXPECT_TRUE(Errors().Read().empty());
}

// A character placed left of the map is drawn where it stands: half a tile out its right
// half reaches the screen's left edge, a whole tile out nothing of it shows.
TEST_F(CharSpriteTest, ACharacterLeftOfTheMapShowsOnlyWhatReachesTheScreen) {
    WriteCellSheet("small.png", 3, 4, 24, 32);
    struct Case {
        int32_t x;
        bool inHalfTiles;
        int visibleColumns;  // from the screen's left edge
    };
    for (const Case c : {Case{-1, true, 12}, Case{-1, false, 0}, Case{-7, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.x) + (c.inHalfTiles ? " half" : ""));
        map.events.clear();
        Game_Event& ev = Walker("small.png");
        ev.PlaceOnMap(c.x, c.inHalfTiles ? 1 : 0, c.inHalfTiles);
        MapView_CharSprite sprite(&ev);
        ClearScreen();
        sprite.Draw();
        int drawn = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t pixel = ImagePixel(SoftScreen(), x, y);
                if (pixel == 0) continue;
                ++drawn;
                EXPECT_LT(x, c.visibleColumns) << x << "," << y;
                EXPECT_TRUE(NearColour(pixel, SheetCellColour(0, 0))) << std::hex << pixel;
            }
        EXPECT_EQ(drawn, c.visibleColumns * 32);
    }
    EXPECT_TRUE(Errors().Read().empty());
}

// The game main's hook gives the sprites Game.ini's "SoftModeFlag" as read, one digit: an
// opaque character is drawn at 255 minus it, whatever the digit.
TEST_F(CharSpriteTest, ASoftModeFlagOfTwoCapsTheOpacityAt253) {
    WriteCellSheet("small.png", 3, 4, 24, 32);
    Game_Event& ev = Walker("small.png");
    MapView_CharSprite sprite(&ev);
    const int32_t kept = IniSettings.softModeFlag;
    for (const char* line : {"SoftModeFlag=0", "SoftModeFlag=1", "SoftModeFlag=2", "SoftModeFlag=9"}) {
        SCOPED_TRACE(line);
        const int32_t flag = ParseGameIniText(line).softModeFlag;
        IniSettings.softModeFlag = flag;
        InstallCharSpriteHooks();
        ClearScreen();
        sprite.Draw();
        int mode = -1, param = -1;
        MxLib::BlendModeGet(&mode, &param);
        EXPECT_EQ(sprite.opacity, 255 - flag);
        EXPECT_EQ(param, 255 - flag);
        EXPECT_EQ(mode, flag == 0 ? 0 : 1) << "below 255 the sprite blends by alpha";
    }
    IniSettings.softModeFlag = kept;
}

TEST_F(CharSpriteTest, OverrideOpacityAndMissingGraphics) {
    WriteCellSheet("small.png", 3, 4, 24, 32);
    Game_Event& ev = Walker("small.png");
    MapView_CharSprite sprite(&ev);
    ev.cellOverride = 12;
    ClearScreen();
    sprite.Draw();
    EXPECT_EQ(sprite.cell, 12);
    EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 70, 80), SheetCellColour(2, 3)));
    ev.cellOverride = 13;  // the element count: ignored
    sprite.Draw();
    EXPECT_EQ(sprite.cell, 1);

    // The map's shake moves the sprite with the tiles; the character's own shake adds to it.
    map.shakeOffsetX = 2;
    ev.shakeOffsetX = 3;
    map.shakeOffsetY = -1;
    ClearScreen();
    sprite.Draw();
    EXPECT_EQ(sprite.screenX, 85);
    EXPECT_EQ(sprite.screenY, 95);
    EXPECT_EQ(sprite.depthY, 95);
    EXPECT_EQ(ImagePixel(SoftScreen(), 73, 70), 0u) << "the transparent column moved right by 5";
    EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 74, 63), SheetCellColour(0, 0)));
    map.shakeOffsetX = map.shakeOffsetY = ev.shakeOffsetX = 0;

    // Soft mode caps the opacity at 254; a fade adds its offset.
    CharSpriteHooks().softModeFlag = [] { return 1; };
    sprite.Draw();
    int mode = 0, param = 0;
    MxLib::BlendModeGet(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 254);
    CharSpriteHooks().softModeFlag = nullptr;
    ev.SetOpacityFade(-255, 10);
    ev.fadeCounter = 5;
    sprite.Draw();
    EXPECT_EQ(sprite.opacity, 255 - 128) << "half way down: -255 + 255 x 5 / 10";
    ev.fadeCounter = 0;
    ClearScreen();
    sprite.Draw();
    EXPECT_EQ(sprite.opacity, 0);
    EXPECT_EQ(ImagePixel(SoftScreen(), 70, 80), 0u) << "faded out: nothing drawn";

    // A missing graphic is reported once and hides the sprite; an empty one draws nothing.
    map.events.clear();
    Game_Event& lost = Walker("lost.png");
    MapView_CharSprite hidden(&lost);
    EXPECT_TRUE(hidden.hidden);
    hidden.Draw();
    hidden.LoadGraphic();
    EXPECT_EQ(Errors().size(), 1u) << "reported once, not every frame";
    // Its overlays are still checked against the (unknown) cell size of the sheet.
    WritePng("Data/hat.png", 72, 128, [](int, int) { return 0xFFF00000u; });
    lost.overlayNames = {"hat.png"};
    lost.overlaysChanged = 1;
    hidden.LoadGraphic();
    hidden.LoadGraphic();
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors().Read()[1].title.rfind("重ねキャラチップのサイズがベースと異なります！", 0), 0u);
    EXPECT_EQ(lost.overlayNames[0], "");
    EXPECT_TRUE(hidden.hidden);
    lost.SetGraphicName("");
    MapView_CharSprite empty(&lost);
    EXPECT_EQ(empty.graphicIndex, -1);
    ClearScreen();
    empty.Draw();
    EXPECT_EQ(ImagePixel(SoftScreen(), 80, 80), 0u);

    // A tile graphic: the base image cut in tiles, with no shadow and no chip info rows.
    WriteCellSheet("base.png", 8, 2, 32, 32);
    map.baseImageName = "base.png";
    lost.tileGraphic = 10;
    lost.pageOptions = {0};
    MapView_CharSprite tile(&lost);
    EXPECT_EQ(tile.cell, 11);
    EXPECT_EQ(tile.shadowIndex, -1);
    EXPECT_EQ(lost.loadedShadow, -1);
    EXPECT_EQ(tile.GetChipInfo(0), 1);
    EXPECT_EQ(tile.GetChipInfo(1), 1);
    EXPECT_EQ(tile.GetChipInfo(2), 11);
    EXPECT_EQ(tile.GetChipInfo(7), 5);
    ClearScreen();
    tile.Draw();
    EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 70, 80), SheetCellColour(2, 1)));
}

// A sprite hidden by a missing sheet does not try that sheet again, even when the frame
// marks every character graphic changed; each other sheet the character is given is loaded
// and, when it is missing as well, reported. The sprite stays hidden until it is rebuilt.
TEST_F(CharSpriteTest, EachMissingSheetIsReportedOnce) {
    Game_Event& ev = Walker("page1.png");
    MapView_CharSprite sprite(&ev);
    ASSERT_TRUE(sprite.hidden);
    ASSERT_EQ(Errors().size(), 1u);
    struct Step {
        const char* graphic;
        bool allChanged;  // the frame's character-graphic-changed flag
        size_t errors;    // boxes shown so far
    };
    WriteCellSheet("found.png", 3, 4, 24, 32);
    // The same missing sheet is not tried again; another missing sheet is reported; back to
    // the first is a change of graphic again; a sheet that loads leaves the sprite hidden.
    const Step steps[] = {
        {"page1.png", true, 1},  {"page2.png", false, 2}, {"page2.png", true, 2},
        {"page1.png", false, 3}, {"found.png", false, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.graphic);
        ev.SetGraphicName(step.graphic);
        if (EventHost.run) EventHost.Run().characterGraphicsChanged = step.allChanged ? 1 : 0;
        ClearScreen();
        sprite.Draw();
        sprite.Draw();
        EXPECT_EQ(Errors().size(), step.errors);
        EXPECT_TRUE(sprite.hidden);
        EXPECT_EQ(sprite.graphicName, step.graphic);
        EXPECT_EQ(ImagePixel(SoftScreen(), 70, 80), 0u);
    }
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[1].message.find("page2.png"), std::string::npos) << shown[1].message;
    EXPECT_NE(shown[2].message.find("page1.png"), std::string::npos) << shown[2].message;
    EXPECT_EQ(ev.cellWidth, 24) << "the loaded sheet's cells are known";
}

// A shadow number the system database does not list is read all the same: the database
// reports it, and the error text it gives for a name is then looked for as a file.
TEST_F(CharSpriteTest, AnUnlistedShadowIsReportedByTheDatabaseRead) {
    using EventTestSupport::ShownError;
    const ShownError noFile{"■LoadGraphic error:以下のファイルが見つかりません", "■エラー:「<<ERROR>>」が見つかりません\n",
                            "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"};
    struct Case {
        std::string name;
        uint8_t shadow;
        uint8_t shadowsOn;  // setting byte 5
        size_t typeCount;   // of the system database
        std::vector<ShownError> shown;
    };
    const std::vector<Case> cases = {
        {"unlisted number", 3, 1, 24,
         {{"【システムDB】エラー：タイプ 9 に存在しないデータ番号 3 を読みに行っています",
           EventTestSupport::kIdleLocation, ""},
          noFile}},
        {"no shadow type", 0, 1, 9,
         {{"【システムDB】エラー：存在しないタイプ番号 9 を読みに行っています", EventTestSupport::kIdleLocation, ""},
          noFile}},
        {"number 255 reads nothing", 255, 1, 24, {}},
        {"shadows off read nothing", 3, 0, 24, {}},
    };
    WriteCellSheet("small.png", 3, 4, 24, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors().clear();
        DatabaseErrorFlag = 0;
        system.types.resize(c.typeCount, EventTestSupport::MakeDbType(1, 0, 1));
        if (c.typeCount > 9) system.types[9] = EventTestSupport::MakeDbType(0, 1, 1);
        basic.byteSettings[5] = c.shadowsOn;
        map.events.clear();
        Game_Event& ev = Walker("small.png");
        ev.pageOptions = {c.shadow};
        MapView_CharSprite sprite(&ev);
        EXPECT_EQ(sprite.shadowIndex, -1);
        EXPECT_EQ(ev.loadedShadow, c.shadow);
        EventHost.Run().characterGraphicsChanged = 0;  // as at the end of a frame
        ClearScreen();
        sprite.Draw();
        EXPECT_EQ(Errors().Read(), c.shown) << "reported once, not every frame";
        EXPECT_EQ(DatabaseErrorFlag, c.shown.empty() ? 0 : 1);
        EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 70, 80), SheetCellColour(0, 0))) << "the character still shows";
    }
}

// Only an opacity of exactly 0 skips a character. Below 0 it is drawn: the blend settings
// hold its opacity at 0, a blend kind that keeps the blend mode draws it as the mode stands,
// and a flash adds its colour at full strength.
TEST_F(CharSpriteTest, OnlyAnOpacityOfExactlyZeroSkipsTheCharacter) {
    struct Case {
        int32_t fadeTarget;  // the opacity is 255 plus this
        int16_t blendMode;
        int32_t flashCounter;
        uint32_t colour;  // drawn at (70, 80)
    };
    const uint32_t cellColour = SheetCellColour(0, 0);
    const std::vector<Case> cases = {
        {-300, 5, 0, cellColour},  // the mode the screen was cleared with: opaque
        {-255, 5, 0, 0},
        {-300, 0, 0, 0},  // alpha held at 0
        {-300, 0, 10, 0xFF0000u & cellColour},  // the flash's pass alone
        {-255, 0, 10, 0},
    };
    WriteCellSheet("small.png", 3, 4, 24, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fadeTarget) + " blend " + std::to_string(c.blendMode) + " flash " +
                     std::to_string(c.flashCounter));
        map.events.clear();
        Game_Event& ev = Walker("small.png");
        ev.blendMode = c.blendMode;
        ev.flashColour = 200 << 16 | 100 << 8 | 100;  // red at full strength
        ev.flashDuration = 10;
        ev.flashCounter = c.flashCounter;
        ev.SetOpacityFade(c.fadeTarget, 0);
        MapView_CharSprite sprite(&ev);
        ClearScreen();
        sprite.Draw();
        EXPECT_EQ(sprite.opacity, 255 + c.fadeTarget);
        EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 70, 80), c.colour))
            << std::hex << ImagePixel(SoftScreen(), 70, 80);
    }
}

// Without a graphic the sprite counts a full row of the plain kind, whatever the character's
// directions: the chip info the variable operation+ reads.
TEST_F(CharSpriteTest, AGraphicTakenAwayCountsAFullPlainRow) {
    struct Case {
        uint8_t patterns;
        bool eight;
        int32_t columns;
    };
    WriteCellSheet("small.png", 3, 4, 24, 32);
    const std::vector<Case> cases = {{3, false, 6}, {3, true, 6}, {5, false, 10}, {5, true, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.patterns) + " patterns, eight directions " + std::to_string(c.eight));
        basic.byteSettings[7] = c.patterns;
        map.events.clear();
        Game_Event& ev = Walker("small.png");
        ev.eightDirectionGraphics = c.eight;
        MapView_CharSprite sprite(&ev);
        ev.SetGraphicName("");
        sprite.Draw();
        EXPECT_EQ(sprite.graphicIndex, -1);
        EXPECT_EQ(sprite.GetChipInfo(0), c.columns);
    }
}

// A one-piece image that is missing leaves the sprite without a graphic but not hidden: the
// next graphic the character is given shows. A missing sheet hides it for good.
TEST_F(CharSpriteTest, AMissingOnePieceImageDoesNotHideTheSprite) {
    WriteCellSheet("one$.png", 1, 1, 30, 40);
    Game_Event& ev = Walker("gone$.png");
    MapView_CharSprite sprite(&ev);
    EXPECT_FALSE(sprite.hidden);
    EXPECT_EQ(sprite.graphicIndex, -1);
    if (EventHost.run) EventHost.Run().characterGraphicsChanged = 0;  // as at the end of a frame
    sprite.Draw();
    EXPECT_EQ(Errors().size(), 1u) << "reported once, not every frame";
    ev.SetGraphicName("one$.png");
    ClearScreen();
    sprite.Draw();
    EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 70, 80), SheetCellColour(0, 0)));

    // A missing overlay on a one-piece image is left out; the image still draws.
    ev.overlayNames = {"gone$.png"};
    ev.overlaysChanged = 1;
    ClearScreen();
    sprite.Draw();
    EXPECT_FALSE(sprite.hidden);
    ASSERT_EQ(sprite.overlayIndexes.size(), 1u);
    EXPECT_EQ(sprite.overlayIndexes[0], -1);
    EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 70, 80), SheetCellColour(0, 0)));
}

// After a sprite, flashing or not, the brightness is the screen's colour tone again: what
// the map view draws next is toned like the rest of the map.
TEST_F(CharSpriteTest, TheColourToneBrightnessFollowsEachSprite) {
    struct Case {
        std::array<int16_t, 3> tone;
        int32_t flash;
        std::array<int, 3> brightness;
    };
    WriteCellSheet("small.png", 3, 4, 24, 32);
    const std::vector<Case> cases = {
        {{-100, 0, 50}, 0, {155, 255, 255}},
        {{-100, 0, 50}, 10, {155, 255, 255}},
        {{0, -255, 0}, 10, {255, 0, 255}},
        {{0, 0, 0}, 10, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tone[0]) + " " + std::to_string(c.tone[1]) + " flash " + std::to_string(c.flash));
        map.events.clear();
        Game_Event& ev = Walker("small.png");
        ev.flashColour = 0xFF0000;
        ev.flashCounter = c.flash;
        ev.flashDuration = 10;
        systemState.toneCurrent = c.tone;
        MapView_CharSprite sprite(&ev);
        MxLib::DrawBrightnessSet(7, 7, 7);
        sprite.Draw();
        const MxLib::DRAW_SETTINGS& settings = MxLib::DrawSettingsGet();
        EXPECT_EQ(settings.brightR, c.brightness[0]);
        EXPECT_EQ(settings.brightG, c.brightness[1]);
        EXPECT_EQ(settings.brightB, c.brightness[2]);
    }
    systemState.toneCurrent = {};
}

TEST_F(CharSpriteTest, OverlaysMustMatchTheBaseAndTilesTakeNone) {
    WriteCellSheet("small.png", 3, 4, 24, 32);
    WritePng("Data/hat.png", 72, 128, [](int x, int y) { return (y % 32) < 8 ? 0xFFF00000u : 0u; });
    WritePng("Data/odd.png", 74, 128, [](int, int) { return 0xFF00FF00u; });
    Game_Event& ev = Walker("small.png");
    ev.overlayNames = {"hat.png", "odd.png"};
    ev.overlaysChanged = 1;
    MapView_CharSprite sprite(&ev);
    ASSERT_EQ(sprite.overlayIndexes.size(), 2u);
    EXPECT_NE(sprite.overlayIndexes[0], -1);
    EXPECT_EQ(sprite.overlayIndexes[1], -1);
    EXPECT_EQ(ev.overlayNames[1], "") << "cleared so the report does not repeat";
    auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "重ねキャラチップのサイズがベースと異なります！ > 横74 縦128 (ベース 72 x 128)");
    EXPECT_EQ(shown[0].message, "odd.png");
    ClearScreen();
    sprite.Draw();
    EXPECT_EQ(ImagePixel(SoftScreen(), 75, 65), 0xF00000u) << "the hat over the cell";
    EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 75, 90), SheetCellColour(0, 0)));

    ev.overlayNames = {"hat.png"};
    ev.tileGraphic = 3;
    map.baseImageName = "small.png";
    DeleteErrorLog();
    MapView_CharSprite tile(&ev);
    shown = Errors().Read();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "タイル画像には重ねキャラチップは使えません！");
    EXPECT_EQ(ev.overlayNames[0], "");
    EXPECT_EQ(tile.overlayIndexes[0], -1);
}

// The drawing a sprite makes, done again by the slow reference renderer under the same
// settings, step by step.
class CharSpriteReference {
public:
    CharSpriteReference() {
        EXPECT_EQ(MxLib::MemImgScreenInit(&image, CharSpriteTest::kWidth, CharSpriteTest::kHeight, 1), 0);
        MxLib::MemImgClear(&image, nullptr, 0);
    }
    ~CharSpriteReference() { MxLib::MemImgTerminate(&image); }
    // The rectangle (x, y, w, h) of a graph drawn at (dx, dy), one texel per pixel.
    void Blit(int handle, int x, int y, int w, int h, int dx, int dy) {
        const int part = MxLib::GraphDerive(x, y, w, h, handle);
        MxLib::MemImgReferenceBlit(&image, &MxLib::GraphRecordGet(part, 0)->image, dx, dy, 1, nullptr);
        MxLib::GraphDelete(part);
    }
    void Stretch(int handle, int x, int y, int w, int h, int x1, int y1, int x2, int y2) {
        const int part = MxLib::GraphDerive(x, y, w, h, handle);
        const int rect[4] = {x1, y1, x2, y2};
        MxLib::MemImgReferenceStretchBlit(&image, &MxLib::GraphRecordGet(part, 0)->image, rect, 1, nullptr);
        MxLib::GraphDelete(part);
    }
    MxLib::MEMIMG image{};
};

void ExpectSameFrame(const MxLib::MEMIMG& drawn, const MxLib::MEMIMG& reference) {
    int differences = 0;
    for (int y = 0; y < CharSpriteTest::kHeight; ++y)
        for (int x = 0; x < CharSpriteTest::kWidth; ++x)
            if (ImagePixel(drawn, x, y) != ImagePixel(reference, x, y) && ++differences <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << ImagePixel(drawn, x, y) << " vs "
                              << ImagePixel(reference, x, y);
    EXPECT_EQ(differences, 0);
}

TEST_F(CharSpriteTest, HalfHiddenShadowedFlashingSpriteMatchesTheReference) {
    WriteCellSheet("small.png", 3, 4, 24, 32);
    WriteCellSheet("shadow.png", 3, 4, 20, 10);
    system.types[9] = EventTestSupport::MakeDbType(0, 1, 3);
    system.types[9].data[2].strings = {"shadow.png"};
    // The event stands on a bush chip.
    map.mapData.Tile(0, 2, 2) = MapTestSupport::kSpecial;
    Game_Event& ev = Walker("small.png");
    ASSERT_TRUE(map.IsHalfHideAt(4, 4));
    ev.direction = 6;
    ev.pattern = 1;
    ev.pageOptions = {2};
    ev.flashColour = 200 << 16 | 100 << 8 | 50;
    ev.flashDuration = 60;
    ev.flashCounter = 30;
    MapView_CharSprite sprite(&ev);
    ASSERT_NE(sprite.shadowIndex, -1);
    EXPECT_EQ(ev.loadedShadow, 2);
    ClearScreen();
    sprite.Draw();

    CharSpriteReference ref;
    const int cell = GraphicCache.HandleAt(sprite.graphicIndex, 2 * 3 + 1 + 1);
    const int shadow = GraphicCache.HandleAt(sprite.shadowIndex, 2 * 3 + 1 + 1);
    MxLib::BlendModeSet(1, 85);
    ref.Stretch(shadow, 0, 0, 20, 10, 80 - 10, 96 - 10, 80 + 10, 96);
    MxLib::DrawBrightnessSet(255, 255, 255 - 63);
    ref.Blit(cell, 0, 16, 24, 16, 68, 80);
    MxLib::BlendModeSet(1, 255);
    ref.Blit(cell, 0, 0, 24, 16, 68, 64);
    MxLib::BlendModeSet(2, 255);
    MxLib::DrawBrightnessSet(127, 0, 0);
    ref.Blit(cell, 0, 16, 24, 16, 68, 80);
    ref.Blit(cell, 0, 0, 24, 16, 68, 64);
    MxLib::DrawBrightnessSet(255, 255, 255);
    ExpectSameFrame(SoftScreen(), ref.image);
}

// A sheet smaller than its grid has cells of no pixels: nothing of the character shows, but
// the sprite goes on to draw its shadow.
TEST_F(CharSpriteTest, ASheetSmallerThanItsCellsStillDrawsItsShadow) {
    WritePng("Data/tiny.png", 2, 2, [](int, int) { return 0xFFFF0000u; });
    WriteCellSheet("shadow.png", 3, 4, 20, 10);
    system.types[9] = EventTestSupport::MakeDbType(0, 1, 3);
    system.types[9].data[1].strings = {"shadow.png"};
    Game_Event& ev = Walker("tiny.png");
    ev.direction = 2;
    ev.pageOptions = {1};
    MapView_CharSprite sprite(&ev);
    ASSERT_FALSE(sprite.hidden);
    ASSERT_NE(sprite.shadowIndex, -1);
    EXPECT_EQ(sprite.cellWidth, 0);
    ClearScreen();
    sprite.Draw();
    // The shadow's cell 1 stretched to (70, 86)-(90, 96) about the feet at (80, 96).
    EXPECT_TRUE(NearColour(ImagePixel(SoftScreen(), 80, 90), SheetCellColour(0, 0)))
        << std::hex << ImagePixel(SoftScreen(), 80, 90);
}

// Zoomed, the two parts of a half-hidden sprite are graphs of their own, each stretched over
// its rectangle: a row lands where its part's stretch puts it.
TEST_F(CharSpriteTest, ZoomedHalfHiddenSpriteStretchesEachPartOnItsOwn) {
    WriteCellSheet("small.png", 3, 4, 24, 32);
    map.mapData.Tile(0, 2, 2) = MapTestSupport::kSpecial;
    map.zoom.currentX = 60;
    map.zoom.currentY = 70;
    Game_Event& ev = Walker("small.png");
    ASSERT_TRUE(map.IsHalfHideAt(4, 4));
    ev.direction = 2;
    ev.pageOptions = {255};
    const int32_t savedTile = TileSize;
    for (const int tile : {32, 16}) {
        for (const int zoom : {70, 80, 120, 150}) {
            SCOPED_TRACE(testing::Message() << "tile " << tile << ", zoom " << zoom);
            TileSize = tile;
            map.zoom.currentZoom = zoom;
            MapView_CharSprite sprite(&ev);
            ClearScreen();
            sprite.Draw();
            // The lower half tile under a third of the opacity, the rest of the cell above it.
            const int sx = sprite.screenX, sy = sprite.screenY, half = tile / 2;
            const int x = sx + (sx - 60) * (zoom - 100) / 100, y = sy + (sy - 70) * (zoom - 100) / 100;
            const int ax = 12 * zoom / 100, ay = 32 * zoom / 100, lower = half * zoom / 100;
            CharSpriteReference ref;
            const int cell = GraphicCache.HandleAt(sprite.graphicIndex, 1);
            MxLib::BlendModeSet(1, 85);
            ref.Stretch(cell, 0, 32 - half, 24, half, x - ax, y - lower, x + ax, y);
            MxLib::BlendModeSet(1, 255);
            ref.Stretch(cell, 0, 0, 24, 32 - half, x - ax, y - ay, x + ax, y - lower);
            ExpectSameFrame(SoftScreen(), ref.image);
        }
    }
    TileSize = savedTile;
}

TEST_F(CharSpriteTest, ZoomedRisingSpriteMatchesTheReference) {
    WriteCellSheet("small.png", 3, 4, 24, 32);
    WriteCellSheet("shadow.png", 3, 4, 20, 10);
    system.types[9] = EventTestSupport::MakeDbType(0, 1, 1);
    system.types[9].data[0].strings = {"shadow.png"};
    map.zoom.currentZoom = 150;
    map.zoom.currentX = 60;
    map.zoom.currentY = 70;
    Game_Event& ev = Walker("small.png");
    ev.direction = 2;
    ev.pageOptions = {0};
    ev.altitude = 40;
    ev.blendMode = 1;
    ev.opacity = 200;
    ev.pulseColour = 100 << 16 | 160 << 8 | 100;
    ev.pulsePeriod = 20;
    ev.pulseCounter = 5;  // mode 0: |5 - 20| x 1000 / 20 = 750
    MapView_CharSprite sprite(&ev);
    ClearScreen();
    sprite.Draw();

    // Feet at (80, 96 - 40) before the zoom; the depth stays at 96.
    const int x = 80 + (80 - 60) * 50 / 100, y = 56 + (56 - 70) * 50 / 100, depth = 96 + (96 - 70) * 50 / 100;
    const int ax = 12 * 150 / 100, ay = 32 * 150 / 100, sax = 10 * 150 / 100, say = 10 * 150 / 100;
    const int a = std::min(40 / 4, 4 * sax / 5), b = std::min(40 / 8, sax / 2);
    const int green = int(double(60 * 750 / 1000) * 2.55);
    CharSpriteReference ref;
    const int cell = GraphicCache.HandleAt(sprite.graphicIndex, 1);
    const int shadow = GraphicCache.HandleAt(sprite.shadowIndex, 1);
    MxLib::BlendModeSet(2, 200);
    ref.Stretch(shadow, 0, 0, 20, 10, x - sax + a, depth - say + b, x + sax - a, depth - b);
    ref.Stretch(cell, 0, 0, 24, 32, x - ax, y - ay, x + ax, y);
    MxLib::BlendModeSet(2, 255);
    MxLib::DrawBrightnessSet(0, green, 0);
    ref.Stretch(cell, 0, 0, 24, 32, x - ax, y - ay, x + ax, y);
    MxLib::DrawBrightnessSet(255, 255, 255);
    ExpectSameFrame(SoftScreen(), ref.image);
}

}  // namespace
