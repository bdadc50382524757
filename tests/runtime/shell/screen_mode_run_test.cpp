// The screen mode set through system value 138 in a running game: a switch into or out of
// full screen ends the layer's graphics and starts them again, and the game's cached
// graphics and picture images are made again in new handles; a switch between two window
// forms keeps them.
#include <gtest/gtest.h>

#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "platform/services.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/shell/game_run_fixture.h"
#include "support/image_writer.h"

namespace {

using ScreenModeRunTest = GameRunFixture;

// The size of a graph, or (-1, -1) for a handle that names none.
std::pair<int, int> GraphSize(int32_t handle) {
    int w = -1, h = -1;
    if (MxLib::GraphSizeGet(handle, &w, &h) != 0) return {-1, -1};
    return {w, h};
}

TEST_F(ScreenModeRunTest, LeavingOrEnteringFullScreenMakesTheGraphicsAgain) {
    WriteGame();
    Platform::Files().CreateDirectory("Data/Picture");
    const TestSupport::DataBytes png = TestSupport::EncodePng(TestSupport::RgbaImage(64, 32, 0xFF2040A0u));
    ASSERT_TRUE(TestSupport::WriteWholeFile("Data/Picture/sheet.png", png.data(), png.size()));

    struct Step {
        int32_t mode;         // written to value 138
        bool remade;          // the graphics are in new handles afterwards
        int32_t windowFlag;   // WindowModeFlag afterwards
        int32_t layerWindow;  // the layer's window mode afterwards
    };
    const Step steps[] = {
        {2, true, 0, 0},                                      // full screen
        {0, true, 1, 1},                                      // back to a window
        {1, false, 1, 1},                                     // maximised without frame: still a window
        {2, true, 0, 0},  {1, true, 1, 1}, {3, false, 1, 1},  // not a mode: nothing
    };
    GameMainFrameLimit = 4;
    bool checked = false;
    GameMainFrameHook = [&](Game_Application&) {
        if (checked) return;
        checked = true;
        ASSERT_TRUE(GraphicCache.LoadGraphic(2, 2, 0, "Picture/sheet.png"));
        const int32_t entry = GraphicCache.FindIndex("Picture/sheet.png");
        const int32_t picture = PictureImageCache.Append(
            "Picture/sheet.png", 1, 1, MxLib::GraphLoad((DataFolderPath + "Picture/sheet.png").c_str(), 0));
        PictureImageCache.DeriveCells(picture);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.mode);
            const int32_t whole = GraphicCache.HandleAt(entry, 0), cell = GraphicCache.HandleAt(entry, 4);
            const int32_t image = PictureImageCache.handles[size_t(picture)];
            VariableStore.WriteIntVariable(9000000 + 138, step.mode, nullptr);
            EXPECT_EQ(WindowModeFlag, step.windowFlag);
            EXPECT_EQ(MxLib::WindowStateGet().windowMode, step.layerWindow);
            const int32_t nowWhole = GraphicCache.HandleAt(entry, 0), nowCell = GraphicCache.HandleAt(entry, 4);
            const int32_t nowImage = PictureImageCache.handles[size_t(picture)];
            EXPECT_EQ(GraphSize(nowWhole), std::make_pair(64, 32));
            EXPECT_EQ(GraphSize(nowCell), std::make_pair(32, 16)) << "the last of the 2 x 2 cells";
            EXPECT_EQ(GraphSize(nowImage), std::make_pair(64, 32));
            if (step.remade) {
                EXPECT_EQ(GraphSize(whole), std::make_pair(-1, -1)) << "the layer's graphics ended";
                EXPECT_NE(nowImage, image);
            } else {
                EXPECT_EQ(nowWhole, whole);
                EXPECT_EQ(nowCell, cell);
                EXPECT_EQ(nowImage, image);
            }
        }
    };
    const int32_t savedMaximized = WindowMaximized;
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(checked);
    WindowMaximized = savedMaximized;
}

// Value 138 with 1 sends the system's maximise command, as the window's caption button does:
// the window covers the work area (no window manager need honour a show request); 0 restores it.
TEST_F(ScreenModeRunTest, AMaximisedWindowIsMaximisedByTheSystemsCommand) {
#ifdef _WIN32
    // Wine here keeps an unmanaged window at its size whatever maximises it (a show request
    // or the system command alike): there is nothing to see.
    GTEST_SKIP() << "an unmanaged window under Wine is not maximised";
#endif
    WriteGame();
    GameMainFrameLimit = 3;
    bool checked = false;
    GameMainFrameHook = [&](Game_Application&) {
        if (checked) return;
        checked = true;
        Platform::WindowService* window = Platform::Installed().window;
        ASSERT_NE(window, nullptr);
        const Platform::DesktopInfo desktop = window->Desktop();
        const auto coversWorkArea = [&] {
            const Platform::WindowRects r = window->Rects();
            return r.windowLeft == desktop.workLeft && r.windowTop == desktop.workTop &&
                   r.windowRight == desktop.workRight && r.windowBottom == desktop.workBottom;
        };
        ASSERT_FALSE(coversWorkArea());
        VariableStore.WriteIntVariable(9000000 + 138, 1, nullptr);
        EXPECT_TRUE(coversWorkArea());
        EXPECT_EQ(VariableStore.ReadIntVariable(9000000 + 138, nullptr), 1);
        VariableStore.WriteIntVariable(9000000 + 138, 0, nullptr);
        EXPECT_FALSE(coversWorkArea());
        EXPECT_EQ(VariableStore.ReadIntVariable(9000000 + 138, nullptr), 0);
    };
    const int32_t savedMaximized = WindowMaximized;
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(checked);
    WindowMaximized = savedMaximized;
}

}  // namespace
