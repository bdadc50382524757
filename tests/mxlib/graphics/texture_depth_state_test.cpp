/*
 * Checks that the texture address modes and the depth-buffer switch flush the pending vertex batch
 * only when a value actually changes. The fixture installs a D3D11 back end whose batch flush only
 * counts calls. TearDown restores the software API and removes the back end before the base
 * fixture tears down.
 */
#include "mxlib/graphics/texture_depth_state.h"

#include "graphics_fixture.h"
#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {
namespace {

// A global, because the flush lambda captures nothing and can only count through shared state.
int g_flushes = 0;

// Counts the batch flushes that reach a back end.
class TextureDepthStateTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        Start(64, 48, 32);
        backend.VertexBatchFlush = [](int) {
            ++g_flushes;
            return 0;
        };
        GfxBackendSet(kGraphicsApiD3D11, &backend);
        GraphicsApiType = kGraphicsApiD3D11;
        // Reset last, so that only flushes caused by the test body are counted.
        g_flushes = 0;
    }
    void TearDown() override {
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D11, nullptr);
        GfxTest::GraphicsFixture::TearDown();
    }
    GFX_BACKEND backend;
};

TEST_F(TextureDepthStateTest, AddressModesFlushOnlyOnChange) {
    DRAW_SETTINGS& s = DrawSettingsGet();
    EXPECT_EQ(s.textureAddressU[15], 3);
    // Cleared so the check at the end shows that the first change set it again.
    s.stateChanged = 0;
    // Stage -1 means every stage. The identical second call changes nothing, so the flush count
    // stays at one.
    ASSERT_EQ(TextureAddressModeSet(1, 2, -1), 0);
    ASSERT_EQ(TextureAddressModeSet(1, 2, -1), 0);
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(s.stateChanged, 1);
    // Every stage now holds U 1 and V 2, which this line packs as 12.
    for (int i = 0; i < kTextureStages; ++i) EXPECT_EQ(s.textureAddressU[i] * 10 + s.textureAddressV[i], 12);
    // One stage; an unchanged stage; a stage past the last does nothing.
    ASSERT_EQ(TextureAddressModeSet(4, 4, 7), 0);
    // Stage 6 already holds 1 and 2, so only stage 7's change flushes.
    ASSERT_EQ(TextureAddressModeSet(1, 2, 6), 0);
    ASSERT_EQ(TextureAddressModeSet(5, 5, 16), 0);
    EXPECT_EQ(g_flushes, 2);
    EXPECT_EQ(s.textureAddressU[7], 4);
    EXPECT_EQ(s.textureAddressV[8], 2);
    // All stages again: one differs, so every stage is set.
    ASSERT_EQ(TextureAddressModeSet(1, 2, -1), 0);
    EXPECT_EQ(g_flushes, 3);
    EXPECT_EQ(s.textureAddressU[7], 1);
}

TEST_F(TextureDepthStateTest, DepthBufferSwitchFlushesOnChange) {
    DRAW_SETTINGS& s = DrawSettingsGet();
    EXPECT_EQ(s.depth3D[0], 0);
    // Switching to 0 matches the default, so nothing is flushed.
    ASSERT_EQ(ZBufferUseSet(0), 0);
    EXPECT_EQ(g_flushes, 0);
    ASSERT_EQ(ZBufferUseSet(1), 0);
    ASSERT_EQ(ZBufferUseSet(1), 0);
    EXPECT_EQ(g_flushes, 1);
    EXPECT_EQ(s.depth3D[0], 1);
}

}  // namespace
}  // namespace MxLib
