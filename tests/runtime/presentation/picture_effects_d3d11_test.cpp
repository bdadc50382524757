// A picture's private copy on Direct3D 11: the copy a filter works on shows what the shared image
// shows, texels with partial alpha included.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graph_derive.h"
#include "runtime/presentation/picture.h"
#include "runtime/shell/game_ini.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"

namespace picture_effects_d3d11_test {

using namespace MxLib;
using d3d11_layer_test::Close;
using d3d11_layer_test::kSize;
using d3d11_layer_test::PixelGraph;
using d3d11_layer_test::ScreenPixels;

using PictureCopyD3D11Test = d3d11_layer_test::D3D11LayerPathTest;

TEST_F(PictureCopyD3D11Test, APrivateCopyShowsWhatTheSharedImageShows) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(HardwareRenderGet(), 1);
    const int32_t savedSoft = IniSettings.softModeFlag;
    IniSettings.softModeFlag = 0;
    const uint32_t alphas[4] = {0, 255, 128, 64};
    std::vector<uint32_t> texels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texels.push_back(alphas[(x * 3 + y) % 4] << 24 | uint32_t(x * 30) << 16 | uint32_t(y * 30) << 8 | 0x80u);
    const HANDLE_ID shared = PixelGraph(8, 8, texels);
    ASSERT_GT(shared, 0);
    const HANDLE_ID cell = GraphDerive(0, 0, 8, 8, shared);
    Game_Picture p;
    p.handle = shared;
    p.cells = {cell};
    p.divX = p.divY = 1;
    p.cellWidthTarget = p.cellHeightTarget = 8;
    p.imageWidth = p.imageHeight = 8;
    p.MakePrivateCopy();
    ASSERT_NE(p.privateHandle, -1);
    ASSERT_EQ(p.handle, p.privateHandle);
    // The copy leaves the draw settings as a draw without blending would.
    int mode = -1, param = -1;
    ASSERT_EQ(BlendModeGet(&mode, &param), 0);
    EXPECT_EQ(mode, 0);

    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(BoxDraw(0, 0, kSize, kSize, 0x204060u, 1), 0);
    ASSERT_EQ(GraphDraw(4, 4, shared, 1), 0);
    ASSERT_EQ(GraphDraw(20, 4, p.handle, 1), 0);
    const std::vector<uint32_t> screen = ScreenPixels();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t direct = screen[size_t((4 + y) * kSize + 4 + x)];
            const uint32_t copied = screen[size_t((4 + y) * kSize + 20 + x)];
            EXPECT_TRUE(Close(direct, copied, 1)) << x << ", " << y << std::hex << ": " << direct << " " << copied;
        }
    p.DropPrivateCopy();
    EXPECT_EQ(p.handle, shared);
    EXPECT_EQ(GraphDelete(cell), 0);
    EXPECT_EQ(GraphDelete(shared), 0);
    IniSettings.softModeFlag = savedSoft;
}

}  // namespace picture_effects_d3d11_test
#endif
