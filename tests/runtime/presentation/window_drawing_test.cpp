// The windows drawn by the layer over the headless platform: the choice frame's nine pieces
// and the key-wait cursor's frames, read back pixel by pixel from the presented frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/image/base_image.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/presentation/choice_window.h"
#include "runtime/presentation/message_window.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/shell_test_fixture.h"
#include "support/layer_folder.h"

namespace {

constexpr int kDrawScreenW = 640;
constexpr int kDrawScreenH = 480;

// An image whose 10 x 10 cells (or `cellH` tall) each have a colour of their own.
MxLib::HANDLE_ID CellImage(int columns, int rows, int cellH) {
    MxLib::BASEIMAGE image{};
    EXPECT_EQ(MxLib::BaseImageCreateArgb8(columns * 10, rows * cellH, &image), 0);
    for (int y = 0; y < rows * cellH; ++y)
        for (int x = 0; x < columns * 10; ++x)
            MxLib::BaseImagePixelSet(&image, x, y, 40 + 80 * (x / 10), 40 + 60 * (y / cellH), 200, 255);
    const MxLib::HANDLE_ID handle = MxLib::GraphCreateFromBaseImage(&image);
    MxLib::BaseImageRelease(&image);
    return handle;
}

uint32_t CellColour(int cx, int cy) {
    return uint32_t(40 + 80 * cx) << 16 | uint32_t(40 + 60 * cy) << 8 | 200u;
}

}  // namespace

class WindowDrawingTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(layer_.Enter("window_draw_"));
        ASSERT_EQ(MxLib::ScreenModeSet(kDrawScreenW, kDrawScreenH, 32, 0), 0);
        MxLib::RunInBackgroundSet(1);
        ASSERT_EQ(MxLib::LibraryStart(), 0);
        keptSystem = SystemState;
        keptWords = BasicInfo.wordSettings;
        keptSystemDb = SystemDatabase;
        // The windows built here read their images (system database type 10: the key-wait
        // cursor, the choice frame and cursor) as a game without them has them: empty names.
        SystemDatabase = Game_Database();
        SystemDatabase.kind = 2;
        SystemDatabase.types.resize(11);
        SystemDatabase.typeInfos.resize(11);
        SystemDatabase.types[10].fieldCodes = {2000, 1000};
        SystemDatabase.types[10].data.assign(3, Game_DbData{{1}, {""}});
        ScreenWidth = kDrawScreenW;
        ScreenHeight = kDrawScreenH;
        ScreenScale = 1;
        TileSize = 32;
        BasicInfo.wordSettings.assign(16, 0);
        BasicInfo.wordSettings[15] = 230;
        MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, 0);
    }
    void TearDown() override {
        SystemState = keptSystem;
        BasicInfo.wordSettings = keptWords;
        SystemDatabase = keptSystemDb;
        layer_.Leave();
        ShellTest::TearDown();
    }
    uint32_t Presented(int x, int y) {
        return platform_.display.Presents().back().pixels[size_t(y) * kDrawScreenW + size_t(x)] & 0xFFFFFFu;
    }

    TestSupport::LayerFolder layer_;
    Game_SystemState keptSystem;
    std::vector<int16_t> keptWords;
    Game_Database keptSystemDb;
};

TEST_F(WindowDrawingTest, TheChoiceFrameIsDrawnFromNinePieces) {
    SystemState.choiceSpacingX = 14;
    SystemState.choiceSpacingY = 14;
    Game_ChoiceWindow choice;
    const MxLib::HANDLE_ID whole = CellImage(3, 3, 10);
    ASSERT_NE(whole, -1);
    choice.windowPieces = {whole};
    for (int cy = 0; cy < 3; ++cy)
        for (int cx = 0; cx < 3; ++cx) choice.windowPieces.push_back(MxLib::GraphDerive(cx * 10, cy * 10, 10, 10, whole));
    choice.windowReady = 1;
    choice.pieceWidth = choice.pieceHeight = 10;
    choice.alpha = 255;
    choice.placed = 1;
    choice.openDelay = 1;  // the rows are not drawn yet
    choice.selectedRow = -1;
    choice.windowLeft = 100;
    choice.windowTop = 50;
    choice.windowWidth = 60;
    choice.windowHeight = 40;
    choice.Draw();
    ASSERT_EQ(MxLib::FramePresent(), 0);

    // The frame spans (100 - 14, 50) to (100 + 60 + 14, 50 + 2 x 14 + 40) = (86, 50)-(174, 118).
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    const Probe probes[] = {
        {86, 50, CellColour(0, 0)},   {95, 59, CellColour(0, 0)},   {96, 50, CellColour(1, 0)},
        {163, 59, CellColour(1, 0)},  {164, 50, CellColour(2, 0)},  {173, 59, CellColour(2, 0)},
        {86, 60, CellColour(0, 1)},   {86, 107, CellColour(0, 1)},  {130, 84, CellColour(1, 1)},
        {173, 100, CellColour(2, 1)}, {86, 117, CellColour(0, 2)},  {130, 117, CellColour(1, 2)},
        {173, 117, CellColour(2, 2)}, {85, 50, 0},                  {174, 80, 0},
        {130, 49, 0},                 {130, 118, 0},
    };
    for (const Probe& p : probes) EXPECT_EQ(Presented(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(WindowDrawingTest, TheKeyWaitCursorShowsItsFrameUnderTheText) {
    SystemState.keyWaitCursorX = 100;
    SystemState.messageWindowY = -1;
    Game_MessageWindow message;
    message.cursorGraphic = CellImage(1, 2, 8);  // 10 x 16: two frames of 10 x 8
    ASSERT_NE(message.cursorGraphic, -1);
    message.cursorReady = 1;
    message.cursorFrameCount = 2;
    message.cursorWidth = 10;
    message.cursorHeight = 16;
    message.openDelay = 1;
    for (const int frame : {0, 1}) {
        MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, 0);
        message.waitingMark = 1;
        message.cursorCounter = frame * 5 + 4;
        message.Draw();
        ASSERT_EQ(MxLib::FramePresent(), 0);
        // Left at sys 5 less half the width, top at 14.2 fifteenths of the height (454).
        const uint32_t colour = Presented(95, 454);
        EXPECT_NEAR(int(colour >> 16), 40, 1) << frame;
        EXPECT_NEAR(int(colour >> 8 & 0xFF), 40 + 60 * frame, 1) << frame;
        EXPECT_EQ(Presented(104, 461) >> 8 & 0xFF, colour >> 8 & 0xFF) << frame;
        EXPECT_EQ(Presented(94, 454), 0u) << frame;
        EXPECT_EQ(Presented(95, 462), 0u) << frame;
        EXPECT_EQ(Presented(105, 454), 0u) << frame;
    }
    // Without the waiting mark nothing is drawn.
    MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, 0);
    message.waitingMark = 0;
    message.Draw();
    ASSERT_EQ(MxLib::FramePresent(), 0);
    EXPECT_EQ(Presented(95, 454), 0u);
}

// The cursor's blend follows Game.ini's "SoftModeFlag", whatever renderer draws: these tests
// draw in software with the flag at 0, as a machine without hardware drawing does.
TEST_F(WindowDrawingTest, TheKeyWaitCursorBlendFollowsTheSoftModeFlag) {
    struct Case {
        int32_t softModeFlag;
        int mode;
        int param;
        bool opaque;  // the cell's blue 200 reaches the screen whole
    };
    const Case cases[] = {{0, 0, 255, true}, {1, 1, 254, false}, {2, 1, 254, false}};
    const Game_IniSettings keptIni = IniSettings;
    SystemState.keyWaitCursorX = 100;
    SystemState.messageWindowY = -1;
    Game_MessageWindow message;
    message.cursorGraphic = CellImage(1, 1, 8);
    ASSERT_NE(message.cursorGraphic, -1);
    message.cursorReady = 1;
    message.cursorFrameCount = 1;
    message.cursorWidth = 10;
    message.cursorHeight = 8;
    message.openDelay = 1;  // no text pass, which would set its own blend after the cursor
    message.waitingMark = 1;
    for (const Case& c : cases) {
        IniSettings.softModeFlag = c.softModeFlag;
        MxLib::BlendModeSet(2, 7);
        MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, 0);
        message.Draw();
        int mode = -1;
        int param = -1;
        MxLib::BlendModeGet(&mode, &param);
        EXPECT_EQ(mode, c.mode) << c.softModeFlag;
        EXPECT_EQ(param, c.param) << c.softModeFlag;
        ASSERT_EQ(MxLib::FramePresent(), 0);
        const uint32_t blue = Presented(95, 454) & 0xFFu;
        EXPECT_EQ(blue == 200u, c.opaque) << c.softModeFlag << " " << blue;
        EXPECT_GT(blue, 190u) << c.softModeFlag;
    }
    IniSettings = keptIni;
    MxLib::BlendModeSet(0, 255);
}
