// The screen filters and the screen mask as the presented frames of a headless game run show
// them: a red picture, then the finished-frame hue filter, then the mask over the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxlib/graphics/mask_screen.h"
#include "platform/headless_display.h"
#include "runtime/presentation/graphic_test_support.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/screen_mask.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_run_fixture.h"

namespace {

struct FrameColours {
    int red = 0, green = 0, redRightOfColumn8 = 0;
    std::vector<uint8_t> mask;
};

class ScreenFilterFrameTest : public GameRunFixture {};

TEST_F(ScreenFilterFrameTest, FiltersAndTheMaskShowInThePresentedFrames) {
    WriteGame();
    GraphicTestSupport::WritePng("Data/red.png", 16, 16, [](int, int) { return 0xFFFF0000u; });
    // Mask image: columns 0-7 let draws through, the rest block them.
    GraphicTestSupport::WritePng("Data/shade.png", 64, 64,
                                 [](int x, int) { return x < 8 ? 0xFF000000u : 0xFFFFFFFFu; });
    std::vector<FrameColours> seen;
    int frames = 0;
    GameMainFrameLimit = 16;
    GameMainFrameHook = [&](Game_Application&) {
        ++frames;
        const auto& shown = static_cast<Platform::HeadlessDisplay&>(Platform::Displays()).Presents();
        FrameColours c;
        if (!shown.empty()) {
            const auto& f = shown.back();
            const int width = f.request.srcWidth;
            for (size_t i = 0; i < f.pixels.size(); ++i) {
                const uint32_t p = f.pixels[i] & 0xFFFFFF;
                c.red += p == 0xFF0000;
                c.green += p == 0x00FD00;
                c.redRightOfColumn8 += p == 0xFF0000 && int(i % size_t(width)) >= 8;
            }
        }
        const MxLib::MASK_SCREEN_STATE& m = MxLib::MaskScreenStateGet();
        if (m.buffer) c.mask.assign(m.buffer, m.buffer + m.pitch * 16);
        seen.push_back(c);
        if (frames == 2) {
            Game_Picture& p = PictureTable.pictures.emplace_back();
            p.number = 1;
            p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x1000000, 0, false, 0, "red.png");
            PictureTable.RebuildPictureIndex();
        } else if (frames == 5) {
            SystemState.SetScreenFilter(6, 120, 0, 0, 0);  // the finished frame's hue turned by 120
        } else if (frames == 8) {
            SystemState.SetScreenFilter(-1, 0, 0, 0, 0);
            ScreenMask.Fill(255);
            ScreenMask.DrawMaskImage(0, 0, 0, 0, "shade.png");
            PictureTable.pictures.back().maskMode = 1;
        } else if (frames == 11) {
            RebuildScreenMask();
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_GT(seen[4].red, 0) << "the picture shows red";
    EXPECT_EQ(seen[4].green, 0);
    EXPECT_EQ(seen[7].red, 0) << "the hue filter turns it green";
    EXPECT_EQ(seen[7].green, seen[4].red);
    EXPECT_GT(seen[10].red, 0) << "the masked picture shows where the mask lets it";
    EXPECT_EQ(seen[10].redRightOfColumn8, 0);
    // Replayed from its log, the mask holds the same bytes and the frame looks the same.
    EXPECT_EQ(seen[14].mask, seen[10].mask);
    EXPECT_EQ(seen[14].red, seen[10].red);
    EXPECT_EQ(seen[14].redRightOfColumn8, 0);
}

}  // namespace
