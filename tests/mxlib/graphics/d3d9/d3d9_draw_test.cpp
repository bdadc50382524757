#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/thread.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/rect_clip.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The evaluator follows the fixture.
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_draw.h"
#include "mxlib/graphics/d3d9/d3d9_evaluator.h"
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_texture.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/model/model.h"

namespace d3d9_draw_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

constexpr int kScreen = 16, kImage = 8, kAt = 4;

using TestSupport::TextureMake;

// The top-left kScreen x kScreen pixels of the back buffer.
std::vector<uint32_t> BackBufferRead() {
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_SceneEnd();
    IDirect3DSurface9* back = D3D9GfxStateGet().backBuffer;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    IDirect3DSurface9* memory = nullptr;
    std::vector<uint32_t> out;
    if (D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory,
                                            nullptr) != S_OK)
        return out;
    EXPECT_EQ(D3D9Api_GetRenderTargetData(back, memory), S_OK);
    D3DLOCKED_RECT locked;
    if (memory->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
        for (int y = 0; y < kScreen; ++y) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < kScreen; ++x) out.push_back(row[x] | 0xFF000000u);
        }
        memory->UnlockRect();
    }
    memory->Release();
    return out;
}

struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct PlainVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// A hardware graph of kImage x kImage pixels in the pieces of a plan, with the record the front
// end would keep for it.
struct TestGraph {
    TestSupport::OrigBlock block;
    std::vector<uint64_t> record = std::vector<uint64_t>(kGraphRecordDataSize / 8 + 1);
    explicit TestGraph(const std::vector<GRAPH_ORIG_PIECE>& plan) : block(plan, 0, 1) {}
    GRAPH_RECORD* Record() { return reinterpret_cast<GRAPH_RECORD*>(record.data()); }
};
// Four pieces of unequal sizes, and one.
const std::vector<GRAPH_ORIG_PIECE> kFourPieces = {
    {nullptr, 0, 0, 5, 5, 8, 8}, {nullptr, 5, 0, 3, 5, 4, 8}, {nullptr, 0, 5, 5, 3, 8, 4}, {nullptr, 5, 5, 3, 3, 4, 4}};
const std::vector<GRAPH_ORIG_PIECE> kOnePiece = {{nullptr, 0, 0, kImage, kImage, kImage, kImage}};

class D3D9DrawTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        savedSoft_ = MemImgState;
        MemImgTablesInit();
        for (int i = 0; i < kScreen * kScreen; ++i)
            background_.push_back(0xFF000000u | uint32_t(i * 7 % 256) << 16 | uint32_t(i * 13 % 256) << 8 |
                                  uint32_t(255 - i % 256));
        const uint32_t alphas[8] = {0, 255, 128, 1, 254, 64, 200, 255};
        for (int i = 0; i < kImage * kImage; ++i)
            image_.push_back(alphas[i % 8] << 24 | uint32_t(i * 37 % 256) << 16 | uint32_t(i * 91 % 256) << 8 |
                             uint32_t(i * 5 % 256));
        opaque_ = image_;
        for (uint32_t& p : opaque_) p |= 0xFF000000u;
        backgroundTexture_ = TextureMake(background_, kScreen);
        imageTexture_ = TextureMake(image_, kImage);
        opaqueTexture_ = TextureMake(opaque_, kImage);
        ASSERT_EQ(D3D9Gfx_StateZEnableSet(0), 0);
    }
    void TearDown() override {
        for (IDirect3DTexture9* t : {backgroundTexture_, imageTexture_, opaqueTexture_})
            if (t) t->Release();
        if (!IsSkipped()) MemImgState = savedSoft_;  // saved only once the device started
        D3D9NativeTest::TearDown();
    }

    struct Case {
        int mode, param;
        uint32_t bright;
        bool opaque;  // a graph without an alpha channel
    };

    // The draw settings as the draw preparation sets them for a transparent draw of the graph,
    // through the standard pixel shaders while `shaders_` is set.
    void Settings(int mode, IDirect3DTexture9* texture, bool textureAlpha, bool useColour) {
        const int none[6] = {};
        D3D9Gfx_DrawSettingTextureSet(texture);
        D3D9Gfx_DrawSettingBlendModeSet(mode, 0, none, 0, textureAlpha ? 1 : 0);
        D3D9Gfx_DrawSettingDiffuseColorUseSet(useColour ? 1 : 0);
        D3D9Gfx_DrawSettingDiffuseAlphaUseSet(mode != 0);
        // As the draw preparation does: a change of the shader choice rebuilds the record.
        D3D9DeviceState& state = D3D9DeviceStateGet();
        if (shaders_ != (state.pixelShader && state.pixelShaderStandard)) state.blendChanged = 1;
        D3D9Gfx_DrawStateApply(nullptr, 0, 1, shaders_ ? 1 : 0);
    }

    static void Quad(float left, float top, float size, uint32_t colour) {
        // Pixel centres lie on whole coordinates: the quad's edges go half a pixel up and left.
        const float x0 = left - 0.5f, y0 = top - 0.5f, x1 = x0 + size, y1 = y0 + size;
        const TexturedVertex corners[4] = {{x0, y0, 0, 1, colour, 0, 0},
                                           {x1, y0, 0, 1, colour, 1, 0},
                                           {x0, y1, 0, 1, colour, 0, 1},
                                           {x1, y1, 0, 1, colour, 1, 1}};
        const int order[6] = {0, 1, 2, 3, 2, 1};
        auto* at = static_cast<TexturedVertex*>(D3D9Gfx_VertexBatchAppend(6, D3DPT_TRIANGLELIST));
        ASSERT_NE(at, nullptr);
        for (int i = 0; i < 6; ++i) at[i] = corners[order[i]];
    }

    void BackgroundDraw() {
        Settings(0, backgroundTexture_, false, false);
        Quad(0, 0, kScreen, 0xFFFFFFFFu);
    }

    std::vector<uint32_t> DevicePicture(const Case& c) {
        BackgroundDraw();
        Settings(c.mode, c.opaque ? opaqueTexture_ : imageTexture_, !c.opaque, (c.bright & 0xFFFFFF) != 0xFFFFFF);
        Quad(kAt, kAt, kImage, uint32_t(c.mode == 0 ? 255 : c.param) << 24 | (c.bright & 0xFFFFFF));
        return BackBufferRead();
    }

    std::vector<uint32_t> SoftPicture(const Case& c) {
        return SoftPicture(c, c.opaque ? opaque_ : image_, kImage, kAt);
    }
    // The software renderer's picture of a `size` x `size` image at (at, at) over the background.
    std::vector<uint32_t> SoftPicture(const Case& c, std::vector<uint32_t> image, int size, int at) {
        std::vector<uint32_t> screen = background_;
        MEMIMG dest{}, source{};
        MemImgInit(&dest, kScreen, kScreen, kScreen * 4, 0, 1, 0, 0, 0, screen.data());
        MemImgInit(&source, size, size, size * 4, 0, 1, 0, 1, 0, image.data());
        const MX_RECT area{0, 0, kScreen, kScreen};
        MemImgDrawAreaSet(&area);
        MemImgBlendModeSet(c.mode, c.param);
        MemImgDrawBrightSet(c.bright);
        MemImgBlit(&dest, &source, at, at, 1, nullptr);
        MemImgTerminate(&source);
        MemImgTerminate(&dest);
        return screen;
    }

    // What the evaluator makes of the record the back end applied, over each pixel of the image.
    std::vector<uint32_t> EvaluatedPicture(const Case& c) {
        const D3D9BlendInfo& applied = D3D9DeviceStateGet().blend;
        TestSupport::StageInputs in{};
        in.diffuse = TestSupport::FromArgb(uint32_t(c.mode == 0 ? 255 : c.param) << 24 | (c.bright & 0xFFFFFF));
        in.specular = TestSupport::FromArgb(0xFFFFFFFFu);
        in.factor = TestSupport::FromArgb(applied.textureFactor);
        std::vector<uint32_t> screen = background_;
        const std::vector<uint32_t>& image = c.opaque ? opaque_ : image_;
        for (int y = 0; y < kImage; ++y)
            for (int x = 0; x < kImage; ++x) {
                in.texel = TestSupport::FromArgb(image[size_t(y * kImage + x)]);
                uint32_t& p = screen[size_t((kAt + y) * kScreen + kAt + x)];
                p = TestSupport::PixelBlend(applied, in, p);
            }
        return screen;
    }

    // The textures of `graph` made and filled with the kImage x kImage `pixels`, its draw pieces
    // laid out as the front end lays them out.
    // With `given`, that image goes in instead of the pixels.
    void GraphMake(TestGraph* graph, const std::vector<uint32_t>& pixels, bool alpha,
                   const BASEIMAGE* given = nullptr) {
        TestSupport::OrigBlock& b = graph->block;
        b.orig.desc[kDescAlpha] = uint8_t(alpha);
        b.orig.width = b.orig.height = kImage;
        ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&b.orig, 0), 0) << folder_.ReadLog();
        BASEIMAGE image{};
        ColorFormatSetArgb8(&image.colorFormat);
        image.width = image.height = kImage, image.pitch = kImage * 4;
        image.pixels = const_cast<uint32_t*>(pixels.data());
        for (const GRAPH_ORIG_PIECE& p : b.pieces)
            ASSERT_EQ(D3D9Gfx_PieceImageBlt(&b.orig, p, {0, 0, p.usedWidth, p.usedHeight},
                                            {p.x, p.y, p.x + p.usedWidth, p.y + p.usedHeight}, given ? given : &image,
                                            nullptr, 0, 0),
                      0)
                << folder_.ReadLog();
        GRAPH_RECORD* r = graph->Record();
        r->orig = &b.orig;
        r->width = r->height = kImage;
        r->widthF = r->heightF = float(kImage);
        r->drawPieceCount = GraphDrawPiecesFill(&b.orig, 0, 0, 0, kImage, kImage, 0, 0, float(kImage), float(kImage),
                                                GraphDrawPiecesGet(r), kGraphDrawPiecesInRecord);
        ASSERT_EQ(r->drawPieceCount, int(b.pieces.size()));
    }

    // The front end's settings for a copy over the whole screen (opaque, or alpha blending at
    // 255), and the background drawn.
    void CopySettings(int mode = 0) {
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.blendMode = mode, s.blendParam = 255, s.drawMode = 0, s.alphaTestMode = -1;
        s.brightR = s.brightG = s.brightB = 255;
        s.drawArea = {0, 0, kScreen, kScreen};
        for (int k = 0; k < 4; ++k) s.drawAreaF[k] = k < 2 ? 0.0f : float(kScreen);
        s.stateChanged = 1;
        D3D9Gfx_DiffuseColorRefresh();
        BackgroundDraw();
    }

    // The background with `image` (kImage square) copied at (kAt, kAt), mirrored left to right
    // when asked; where `blend` is given, only its pixels above 128 are copied.
    std::vector<uint32_t> CopyPicture(const std::vector<uint32_t>& image, bool mirror,
                                      const std::vector<uint32_t>* blend = nullptr) const {
        std::vector<uint32_t> out = background_;
        CopyOnto(&out, image, mirror, blend, kAt);
        return out;
    }
    // `image` copied onto `out` at (at, at), as CopyPicture does.
    static void CopyOnto(std::vector<uint32_t>* out, const std::vector<uint32_t>& image, bool mirror,
                         const std::vector<uint32_t>* blend, int at) {
        for (int y = 0; y < kImage; ++y)
            for (int x = 0; x < kImage; ++x) {
                const size_t from = size_t(y * kImage + (mirror ? kImage - 1 - x : x));
                if (blend && ((*blend)[from] & 0xFF) <= 128) continue;
                (*out)[size_t((at + y) * kScreen + at + x)] = image[from] | 0xFF000000u;
            }
    }

    MEMIMG_STATE savedSoft_{};
    bool shaders_ = false;
    std::vector<uint32_t> background_, image_, opaque_;
    IDirect3DTexture9* backgroundTexture_ = nullptr;
    IDirect3DTexture9* imageTexture_ = nullptr;
    IDirect3DTexture9* opaqueTexture_ = nullptr;
};

// Textures the back end made itself, drawn through the state cache, the blend record and the
// batch, read back: the software renderer's picture in each of its blend modes.
TEST_F(D3D9DrawTest, DrawsMatchTheSoftwareRendererInItsBlendModes) {
    const Case cases[] = {
        {0, 255, 0xFFFFFF, true},   {0, 255, 0x80C0FF, true},  {0, 255, 0xFFFFFF, false},  {1, 255, 0xFFFFFF, false},
        {1, 128, 0xFFFFFF, false},  {1, 200, 0xC08040, false}, {2, 255, 0xFFFFFF, false},  {2, 100, 0xFFFFFF, false},
        {3, 255, 0xFFFFFF, false},  {3, 150, 0x80FF80, false}, {4, 255, 0xFFFFFF, true},   {4, 128, 0xFFFFFF, true},
        {10, 255, 0xFFFFFF, false}, {10, 90, 0xFFFFFF, false}, {11, 255, 0xFFFFFF, false}, {11, 128, 0x40A0FF, false},
    };
    ASSERT_EQ(GraphicsStateGet().shadersUsable, 1) << "the standard shaders were not made";
    for (const bool shaders : {false, true})
        for (const Case& c : cases) {
            shaders_ = shaders;
            const std::vector<uint32_t> soft = SoftPicture(c), device = DevicePicture(c);
            EXPECT_EQ(D3D9DeviceStateGet().pixelShader != nullptr, shaders) << "mode " << c.mode;
            std::string where;
            const int worst = TestSupport::WorstChannel(soft, device, kScreen, false, &where);
            const bool copy = c.mode == 0 && c.opaque && c.bright == 0xFFFFFF;
            EXPECT_LE(worst, copy ? 0 : 3)
                << (shaders ? "shaders, " : "stages, ") << "mode " << c.mode << " param " << c.param << " bright "
                << std::hex << c.bright << std::dec << ": worst at " << where;
        }
}

// The standard pixel shaders draw what the stage programs draw, in every blend mode.
TEST_F(D3D9DrawTest, StandardShadersDrawWhatTheStagesDraw) {
    for (int mode = 0; mode < kD3D9BlendModeCount; ++mode) {
        if (mode == 32) continue;
        for (const Case& c : {Case{mode, 160, 0xFFFFFF, false}, Case{mode, 100, 0x60C0FF, true}}) {
            shaders_ = false;
            const std::vector<uint32_t> stages = DevicePicture(c);
            shaders_ = true;
            const std::vector<uint32_t> shaded = DevicePicture(c);
            ASSERT_NE(D3D9DeviceStateGet().pixelShader, nullptr) << "mode " << mode;
            std::string where;
            EXPECT_LE(TestSupport::WorstChannel(stages, shaded, kScreen, false, &where), 1)
                << "mode " << mode << (c.opaque ? " opaque" : "") << ": worst at " << where;
        }
    }
}

// Every blend mode of the table, drawn on the device, gives what the stage evaluator makes of
// the record that was applied (modes outside the software renderer's set included).
TEST_F(D3D9DrawTest, EveryBlendModeDrawsWhatItsRecordSays) {
    for (int mode = 0; mode < kD3D9BlendModeCount; ++mode) {
        if (mode == 32) continue;  // the user's own equation: its codes are tested on their own
        for (const Case& c : {Case{mode, 160, 0xFFFFFF, false}, Case{mode, 100, 0x60C0FF, true}}) {
            const std::vector<uint32_t> device = DevicePicture(c), evaluated = EvaluatedPicture(c);
            std::string where;
            const int worst = TestSupport::WorstChannel(evaluated, device, kScreen, false, &where);
            EXPECT_LE(worst, 2) << "mode " << mode << (c.opaque ? " opaque" : "") << ": worst at " << where;
        }
    }
}

// Compare before send: an equal value reaches the device only while the force flag is up, and
// an unchanged setting flushes nothing.
TEST_F(D3D9DrawTest, SettersSendOnlyChanges) {
    struct Case {
        const char* name;
        int (*set)(int);
        int first, second;
        const char* call;
    };
    const Case cases[] = {
        {"cull mode", &D3D9Gfx_StateCullModeSet, 1, 2, "SetRenderState"},
        {"fill mode", &D3D9Gfx_StateFillModeSet, D3DFILL_WIREFRAME, D3DFILL_SOLID, "SetRenderState"},
        {"z function", &D3D9Gfx_StateZFuncSet, D3DCMP_LESS, D3DCMP_ALWAYS, "SetRenderState"},
        {"draw mode", &D3D9Gfx_StateDrawModeSet, 1, 0, "SetSamplerState"},
    };
    for (const Case& c : cases) {
        c.set(c.first);
        Quad(0, 0, 2, 0xFFFFFFFFu);  // pending vertices
        D3D9Calls().calls.clear();
        EXPECT_EQ(c.set(c.first), 0);
        EXPECT_EQ(D3D9Calls().calls.size(), 0u) << c.name;
        D3D9DeviceStateGet().force = 1;
        c.set(c.first);
        D3D9DeviceStateGet().force = 0;
        EXPECT_GT(D3D9Calls().Count(c.call), 0) << c.name;
        EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 0) << c.name << ": forced sets do not flush";
        D3D9Calls().calls.clear();
        c.set(c.second);
        EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 1) << c.name << ": a change draws what was queued";
        c.set(c.first);
    }
    D3D9Gfx_StateDrawModeSet(0);
    EXPECT_EQ(D3D9Gfx_StateDrawModeSet(3), -1);
}

// Sprites of one texture and one setting gather into one draw call.
TEST_F(D3D9DrawTest, SpritesOfOneSettingGoOutInOneCall) {
    BackgroundDraw();
    D3D9Gfx_VertexBatchFlush(0);
    Settings(1, imageTexture_, true, false);
    D3D9Calls().calls.clear();
    for (int i = 0; i < 50; ++i) {
        Settings(1, imageTexture_, true, false);
        Quad(float(i % 8), float(i / 8), 4, 0x80FFFFFFu);
    }
    D3D9Gfx_VertexBatchFlush(0);
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 1);
    EXPECT_EQ(D3D9Calls().Count("SetTexture"), 0);
    EXPECT_EQ(D3D9Calls().Count("SetTextureStageState"), 0);
}

// The batch draws when the next quadrangle would reach its capacity (389 textured quadrangles
// fit: 2334 + 6 reaches 2340), when the primitive changes, and drops what it gathers while the
// skip flag is up or the application ends.
TEST_F(D3D9DrawTest, TheBatchDrawsWhenFullOrWhenThePrimitiveChanges) {
    Settings(1, imageTexture_, true, false);
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Calls().calls.clear();
    for (int i = 0; i < 389; ++i) Quad(0, 0, 2, 0xFFFFFFFFu);
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 0);
    Quad(0, 0, 2, 0xFFFFFFFFu);
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 1);
    EXPECT_EQ(D3D9DeviceStateGet().batch.count, 6);
    ASSERT_NE(D3D9Gfx_VertexBatchAppend(2, D3DPT_LINELIST), nullptr);
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 2);
    D3D9Gfx_VertexBatchFlush(0);
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 3);
    D3D9DeviceStateGet().batch.skip = 1;
    Quad(0, 0, 2, 0xFFFFFFFFu);
    D3D9Gfx_VertexBatchFlush(0);
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 3);
    EXPECT_EQ(D3D9DeviceStateGet().batch.count, 0);
    D3D9DeviceStateGet().batch.skip = 0;
    // So does a flush while the application ends.
    EndRequestSet();
    Quad(0, 0, 2, 0xFFFFFFFFu);
    D3D9Gfx_VertexBatchFlush(0);
    EndRequestClear();
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 3);
    EXPECT_EQ(D3D9DeviceStateGet().batch.count, 0);
}

// The first flush after the state set-up draws nothing (no point at the origin).
TEST_F(D3D9DrawTest, TheFirstBatchHoldsNoStrayPoint) {
    ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
    D3D9Gfx_SceneEnd();
    ASSERT_EQ(D3D9Api_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), S_OK);
    D3D9Calls().calls.clear();
    EXPECT_EQ(D3D9Gfx_VertexBatchFlush(0), 0);
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 0);
    const std::vector<uint32_t> picture = BackBufferRead();
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture[0], 0xFF102030u);
}

// Untextured drawing in every software blend mode: the one-stage programs of each kind.
TEST_F(D3D9DrawTest, UntexturedDrawsMatchTheSoftwareRenderer) {
    struct Case {
        int mode, param;
        uint32_t colour;
    };
    const Case cases[] = {{0, 255, 0x3080C0}, {1, 128, 0xFF8040},  {2, 200, 0x204080}, {3, 100, 0x80FF20},
                          {4, 255, 0x80C0FF}, {10, 150, 0x3060FF}, {11, 90, 0xC04020}};
    for (const bool shaders : {false, true})
        for (const Case& c : cases) {
            shaders_ = shaders;
            BackgroundDraw();
            Settings(c.mode, nullptr, false, true);
            const PlainVertex corners[4] = {{kAt - 0.5f, kAt - 0.5f, 0, 1, 0},
                                            {kAt + kImage - 0.5f, kAt - 0.5f, 0, 1, 0},
                                            {kAt - 0.5f, kAt + kImage - 0.5f, 0, 1, 0},
                                            {kAt + kImage - 0.5f, kAt + kImage - 0.5f, 0, 1, 0}};
            auto* at = static_cast<PlainVertex*>(D3D9Gfx_VertexBatchAppend(6, D3DPT_TRIANGLELIST));
            ASSERT_NE(at, nullptr);
            const int order[6] = {0, 1, 2, 3, 2, 1};
            for (int i = 0; i < 6; ++i) {
                at[i] = corners[order[i]];
                at[i].colour = uint32_t(c.mode == 0 ? 255 : c.param) << 24 | c.colour;
            }
            const std::vector<uint32_t> device = BackBufferRead();
            std::vector<uint32_t> soft = background_;
            MemImgBlendModeSet(c.mode, c.param);
            MemImgDrawBrightSet(0xFFFFFF);
            for (int y = kAt; y < kAt + kImage; ++y)
                for (int x = kAt; x < kAt + kImage; ++x)
                    MemImgReferencePrimitivePixel(1, &soft[size_t(y * kScreen + x)], 0xFF000000u | c.colour);
            std::string where;
            EXPECT_LE(TestSupport::WorstChannel(soft, device, kScreen, false, &where), 3)
                << (shaders ? "shaders, " : "stages, ") << "mode " << c.mode << ": worst at " << where;
        }
}

// An 8 x 8 graph in four pieces of unequal sizes, filled by the transfer and drawn through the
// back end's GraphDraw and ExtendDraw with the draw preparation reading the front end's
// settings: the software renderer's picture (of the image, or of it doubled and mirrored).
TEST_F(D3D9DrawTest, GraphsOfSeveralPiecesDrawWhatTheSoftwareRendererDraws) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);  // the transfer's surfaces belong to the main thread
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    TestGraph graphs[2] = {TestGraph(kFourPieces), TestGraph(kFourPieces)};  // with alpha, opaque
    for (int opaque = 0; opaque < 2; ++opaque) {
        GraphMake(&graphs[opaque], opaque ? opaque_ : image_, !opaque);
        if (HasFatalFailure()) return;
    }
    const GFX_BACKEND& backend = D3D9Gfx_BackendGet();
    // The image doubled, and doubled and mirrored left to right, as ExtendDraw over the screen draws it.
    auto doubled = [](const std::vector<uint32_t>& image, bool mirror) {
        std::vector<uint32_t> out;
        for (int y = 0; y < kScreen; ++y)
            for (int x = 0; x < kScreen; ++x)
                out.push_back(image[size_t(y / 2 * kImage + (mirror ? kScreen - 1 - x : x) / 2)]);
        return out;
    };
    const Case cases[] = {
        {0, 255, 0xFFFFFF, true},  {0, 255, 0x80C0FF, false}, {1, 128, 0xFFFFFF, false},
        {2, 200, 0xC08040, false}, {3, 150, 0xFFFFFF, false}, {4, 128, 0xFFFFFF, true},
    };
    for (const Case& c : cases)
        // GraphDraw, ExtendDraw, ExtendDraw mirrored, GraphDraw across the draw area's corner.
        for (int form = 0; form < 4; ++form) {
            DRAW_SETTINGS& s = DrawSettingsGet();
            s.blendMode = c.mode, s.blendParam = c.param, s.drawMode = 0;
            s.brightR = uint8_t(c.bright >> 16), s.brightG = uint8_t(c.bright >> 8), s.brightB = uint8_t(c.bright);
            s.drawArea = {0, 0, kScreen, kScreen};
            for (int k = 0; k < 4; ++k) s.drawAreaF[k] = k < 2 ? 0.0f : float(kScreen);
            s.stateChanged = 1;
            backend.DiffuseColorRefresh();
            BackgroundDraw();
            GRAPH_RECORD* graph = graphs[c.opaque ? 1 : 0].Record();
            const std::vector<uint32_t>& image = c.opaque ? opaque_ : image_;
            std::vector<uint32_t> soft;
            if (form == 0 || form == 3) {
                const int at = form == 0 ? kAt : -3;
                ASSERT_EQ(backend.GraphDraw(at, at, float(at), float(at), graph, nullptr, 1, 1), 0);
                soft = SoftPicture(c, image, kImage, at);
            } else {
                const int left = form == 2 ? kScreen : 0, right = form == 2 ? 0 : kScreen;
                ASSERT_EQ(backend.GraphExtendDraw(left, 0, right, kScreen, float(left), 0, float(right), float(kScreen),
                                                  graph, nullptr, 1, 1),
                          0);
                soft = SoftPicture(c, doubled(image, form == 2), kScreen, 0);
            }
            const std::vector<uint32_t> device = BackBufferRead();
            std::string where;
            const int worst = TestSupport::WorstChannel(soft, device, kScreen, false, &where);
            const bool copy = c.mode == 0 && c.opaque && c.bright == 0xFFFFFF;
            // The device subtracts a little more than the software renderer (its rounding of the scaled
            // source): over the whole screen that reaches 4.
            const int tolerance = copy ? 0 : c.mode == 3 ? 4 : 3;
            EXPECT_LE(worst, tolerance) << "form " << form << ", mode " << c.mode << " param " << c.param << " bright "
                                        << std::hex << c.bright << std::dec << ": worst at " << where;
        }
    // Nothing to stretch over: refused.
    EXPECT_EQ(backend.GraphExtendDraw(4, 0, 4, kScreen, 4, 0, 4, float(kScreen), graphs[0].Record(), nullptr, 1, 1),
              -1);
    DrawSettingsGet() = savedSettings;
}

// One graph drawn white, then tinted with only the brightness changed as its setter changes
// it, opaque and as a sprite with its alpha: read back, the second copy is tinted as the
// software renderer tints it.
TEST_F(D3D9DrawTest, AGraphDrawnWhiteThenTintedIsTinted) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    TestGraph graphs[2] = {TestGraph(kOnePiece), TestGraph(kOnePiece)};  // with alpha, opaque
    for (int opaque = 0; opaque < 2; ++opaque) {
        GraphMake(&graphs[opaque], opaque ? opaque_ : image_, !opaque);
        if (HasFatalFailure()) return;
    }
    const GFX_BACKEND& backend = D3D9Gfx_BackendGet();
    for (int opaque = 0; opaque < 2; ++opaque) {
        SCOPED_TRACE(opaque ? "opaque" : "with alpha");
        CopySettings();
        GRAPH_RECORD* graph = graphs[opaque].Record();
        ASSERT_EQ(backend.GraphDraw(0, 0, 0, 0, graph, nullptr, 1, 1), 0);
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.brightR = 255, s.brightG = 64, s.brightB = 0;
        backend.DiffuseColorRefresh();
        ASSERT_EQ(backend.GraphDraw(kImage, kImage, float(kImage), float(kImage), graph, nullptr, 1, 1), 0);
        const std::vector<uint32_t> device = BackBufferRead();
        const std::vector<uint32_t> soft =
            SoftPicture(Case{0, 255, 0xFF4000, opaque != 0}, opaque ? opaque_ : image_, kImage, kImage);
        ASSERT_EQ(device.size(), soft.size());
        int worst = 0;
        for (int y = kImage; y < kScreen; ++y)
            for (int x = kImage; x < kScreen; ++x)
                for (int shift = 0; shift < 24; shift += 8) {
                    const size_t i = size_t(y * kScreen + x);
                    worst = std::max(worst, std::abs(int(device[i] >> shift & 0xFF) - int(soft[i] >> shift & 0xFF)));
                }
        EXPECT_LE(worst, 3);
        s.brightR = s.brightG = s.brightB = 255;
        backend.DiffuseColorRefresh();
    }
    DrawSettingsGet() = savedSettings;
}

// Graphs onto four corners, one piece or several: an upright rectangle half a pixel up and left of
// whole pixels, and its mirror, copy the image exactly; the front end's last flag (integer corners)
// is read by neither body, so whole-pixel corners give one picture whichever it says; a
// quadrangle that is no parallelogram goes out as one indexed strip draw of its grid.
TEST_F(D3D9DrawTest, ModifyDrawsPlaceTheImageOnItsCorners) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    TestGraph graphs[2] = {TestGraph(kOnePiece), TestGraph(kFourPieces)};
    for (TestGraph& g : graphs) {
        GraphMake(&g, opaque_, false);
        if (HasFatalFailure()) return;
    }
    const GFX_BACKEND& backend = D3D9Gfx_BackendGet();
    const float l = kAt, t = kAt, r = kAt + kImage, b = kAt + kImage, h = 0.5f;
    for (TestGraph& g : graphs) {
        const char* which = g.block.pieces.size() == 1 ? "one piece" : "four pieces";
        std::vector<uint32_t> whole[2];
        for (const int flag : {0, 1}) {
            SCOPED_TRACE(flag ? "integer-corner flag" : "no flag");
            CopySettings();
            ASSERT_EQ(backend.GraphModifyDrawF(l - h, t - h, r - h, t - h, l - h, b - h, r - h, b - h, g.Record(),
                                               nullptr, 1, flag),
                      0);
            EXPECT_EQ(BackBufferRead(), CopyPicture(opaque_, false)) << which << ", float corners";
            CopySettings();
            ASSERT_EQ(backend.GraphModifyDrawF(r - h, t - h, l - h, t - h, r - h, b - h, l - h, b - h, g.Record(),
                                               nullptr, 1, flag),
                      0);
            EXPECT_EQ(BackBufferRead(), CopyPicture(opaque_, true)) << which << ", mirrored";
            CopySettings();
            ASSERT_EQ(backend.GraphModifyDrawF(l, t, r, t, l, b, r, b, g.Record(), nullptr, 1, flag), 0);
            whole[flag] = BackBufferRead();
        }
        EXPECT_EQ(whole[1], whole[0]) << which << ", whole-pixel corners";
        EXPECT_NE(whole[0], background_) << which << ", whole-pixel corners";
    }
    // The bottom-right corner a pixel further out: a grid of 8 x 8 vertices in one strip draw,
    // whose left column still shows the image's first column.
    CopySettings();
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Calls().calls.clear();
    ASSERT_EQ(backend.GraphModifyDrawF(l - h, t - h, r - h, t - h, l - h, b - h, r + h, b - h, graphs[0].Record(),
                                       nullptr, 1, 0),
              0);
    EXPECT_EQ(D3D9Calls().Count("DrawIndexedPrimitiveUP"), 1);
    EXPECT_EQ(D3D9Calls().Count("DrawPrimitiveUP"), 0);
    const std::vector<uint32_t> picture = BackBufferRead();
    for (int y = 0; y < kImage; ++y)
        EXPECT_EQ(picture[size_t((kAt + y) * kScreen + kAt)], opaque_[size_t(y * kImage)]) << "row " << y;
    // Grids too thin to make a strip, or too wide for one index list, are refused.
    EXPECT_EQ(D3D9Gfx_StripIndexDraw(picture.data(), 1, 8), -1);
    EXPECT_EQ(D3D9Gfx_StripIndexDraw(picture.data(), 8, 1), -1);
    EXPECT_EQ(D3D9Gfx_StripIndexDraw(picture.data(), 600, 2), -1);
    DrawSettingsGet() = savedSettings;
}

// A caller's quads of a one-piece graph: each at its own corners with its own texture
// coordinates; a graph of several pieces is refused.
TEST_F(D3D9DrawTest, QuadrangleListsDrawEachQuad) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    TestGraph one(kOnePiece), four(kFourPieces);
    GraphMake(&one, opaque_, false);
    GraphMake(&four, opaque_, false);
    if (HasFatalFailure()) return;
    // The left half in place, the right half mirrored into its own place.
    const float l = kAt - 0.5f, m = l + kImage / 2, r = l + kImage, t = kAt - 0.5f, b = t + kImage;
    const float quads[32] = {l, t, 0.0f, 0.0f, m, t, 0.5f, 0.0f, l, b, 0.0f, 1.0f, m, b, 0.5f, 1.0f,
                             m, t, 1.0f, 0.0f, r, t, 0.5f, 0.0f, m, b, 1.0f, 1.0f, r, b, 0.5f, 1.0f};
    GRAPH_QUAD_LIST list{2, quads, 0, 1};
    CopySettings();
    ASSERT_EQ(D3D9Gfx_BackendGet().QuadrangleGraphDrawF(&list, one.Record(), nullptr), 0);
    std::vector<uint32_t> expected = CopyPicture(opaque_, false);
    for (int y = 0; y < kImage; ++y)
        for (int x = kImage / 2; x < kImage; ++x)
            expected[size_t((kAt + y) * kScreen + kAt + x)] = opaque_[size_t(y * kImage + kImage * 3 / 2 - 1 - x)];
    EXPECT_EQ(BackBufferRead(), expected);
    EXPECT_EQ(D3D9Gfx_BackendGet().QuadrangleGraphDrawF(&list, four.Record(), nullptr), -1);
    DrawSettingsGet() = savedSettings;
}

// A blend graph as a wipe (border range 0): the graph shows where the blend graph is above the
// border parameter, as the software renderer's blend table says, whether the blend graph is cut
// as the graph is or lies in one piece, opaque or alpha-blended, and through every draw.
TEST_F(D3D9DrawTest, BlendGraphsShowTheGraphWhereTheyPassTheBorder) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    const MEMIMG_STATE savedTable = MemImgState;
    MemImgBlendGraphTableSet(128, 0);
    std::vector<uint32_t> wipe;
    for (int i = 0; i < kImage * kImage; ++i) {
        const uint32_t v = (i * 7 + i / kImage * 3) % 5 < 2 ? 255u : i % 3 == 0 ? 0u : 100u;
        wipe.push_back(v << 24 | v * 0x010101u);  // the device reads the blend value from alpha
        // The software renderer takes the graph where its table gives the whole weight, and
        // leaves the screen where it gives none.
        ASSERT_EQ(MemImgState.blendGraphTable[v], v > 128 ? 255 : 0) << v;
    }
    MemImgState = savedTable;
    TestGraph graph(kFourPieces), sameCut(kFourPieces), whole(kOnePiece);
    GraphMake(&graph, opaque_, false);
    GraphMake(&sameCut, wipe, true);
    GraphMake(&whole, wipe, true);
    if (HasFatalFailure()) return;
    DrawSettingsGet().blendBorderParam = 128;
    DrawSettingsGet().blendBorderRange = 0;
    const GFX_BACKEND& backend = D3D9Gfx_BackendGet();
    const std::vector<uint32_t> expected = CopyPicture(opaque_, false, &wipe);
    const float l = kAt, t = kAt, r = kAt + kImage, b = kAt + kImage;
    for (const int mode : {0, 1})
        for (TestGraph* blend : {&sameCut, &whole})
            for (int form = 0; form < 3; ++form) {
                CopySettings(mode);
                GRAPH_RECORD* g = graph.Record();
                GRAPH_RECORD* bg = blend->Record();
                const int result =
                    form == 0   ? backend.GraphDraw(kAt, kAt, l, t, g, bg, 1, 1)
                    : form == 1 ? backend.GraphExtendDraw(kAt, kAt, kAt + kImage, kAt + kImage, l, t, r, b, g, bg, 1, 1)
                                : backend.GraphModifyDrawF(l, t, r, t, l, b, r, b, g, bg, 1, 0);
                ASSERT_EQ(result, 0) << form;
                EXPECT_EQ(D3D9DeviceStateGet().batch.textureMode, 2);
                std::string where;
                EXPECT_EQ(TestSupport::WorstChannel(expected, BackBufferRead(), kScreen, false, &where), 0)
                    << "mode " << mode << ", " << (blend == &whole ? "one-piece" : "same-cut") << " blend graph, form "
                    << form << ": " << where;
            }
    // Without a blend graph the next draw is plain again.
    CopySettings();
    ASSERT_EQ(backend.GraphDraw(kAt, kAt, l, t, graph.Record(), nullptr, 1, 1), 0);
    EXPECT_EQ(D3D9DeviceStateGet().batch.textureMode, 1);
    EXPECT_EQ(BackBufferRead(), CopyPicture(opaque_, false));
    DrawSettingsGet() = savedSettings;
}

// A blend graph has no standard shader, so every draw through one builds the blend record again
// and each draw is prepared anew: the same graph drawn twice in a row through the same blend
// graph keeps both draws, the first one drawn before the record is built for the second.
TEST_F(D3D9DrawTest, TheSameBlendGraphDrawTwiceInARowShowsBoth) {
    ASSERT_EQ(GraphicsStateGet().shadersUsable, 1) << "the standard shaders were not made";
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    std::vector<uint32_t> wipe;
    for (int i = 0; i < kImage * kImage; ++i) {
        const uint32_t v = i % 3 == 0 ? 0u : 255u;
        wipe.push_back(v << 24 | v * 0x010101u);
    }
    TestGraph graph(kOnePiece), blend(kOnePiece);
    GraphMake(&graph, opaque_, false);
    GraphMake(&blend, wipe, true);
    if (HasFatalFailure()) return;
    DrawSettingsGet().blendBorderParam = 128;
    DrawSettingsGet().blendBorderRange = 0;
    const GFX_BACKEND& backend = D3D9Gfx_BackendGet();
    std::vector<uint32_t> expected = background_;
    CopyOnto(&expected, opaque_, false, &wipe, 0);
    CopyOnto(&expected, opaque_, false, &wipe, kImage);
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CopySettings(mode);
        for (const int at : {0, kImage})
            ASSERT_EQ(backend.GraphDraw(at, at, float(at), float(at), graph.Record(), blend.Record(), 1, 1), 0);
        std::string where;
        EXPECT_EQ(TestSupport::WorstChannel(expected, BackBufferRead(), kScreen, false, &where), 0) << where;
    }
    DrawSettingsGet() = savedSettings;
}

// A piece whose texture a rebuild could not make draws nothing, through every graph draw, and
// puts no vertex into the batch, which then takes the next graph as ever; a cube map's piece
// draws with its cube texture in the textured layout, and lets it go when the graph goes.
TEST_F(D3D9DrawTest, APieceDrawsWithItsOwnTextureOrNotAtAll) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    TestGraph bare[2] = {TestGraph(kOnePiece), TestGraph(kFourPieces)};
    TestGraph kept(kOnePiece);
    for (TestGraph* g : {&bare[0], &bare[1], &kept}) {
        GraphMake(g, opaque_, false);
        if (HasFatalFailure()) return;
    }
    for (TestGraph& g : bare) ASSERT_EQ(D3D9Gfx_GraphOrigTextureRelease(&g.block.orig), 0);
    const GFX_BACKEND& backend = D3D9Gfx_BackendGet();
    const float l = kAt - 0.5f, t = kAt - 0.5f, r = l + kImage, b = t + kImage;
    const float quads[16] = {l, t, 0, 0, r, t, 1, 0, l, b, 0, 1, r, b, 1, 1};
    const GRAPH_QUAD_LIST list{1, quads, 0, 1};
    struct Draw {
        const char* name;
        std::function<void(GRAPH_RECORD*)> draw;
    };
    const Draw draws[] = {
        {"own size", [&](GRAPH_RECORD* g) { backend.GraphDraw(kAt, kAt, float(kAt), float(kAt), g, nullptr, 1, 1); }},
        {"clipped", [&](GRAPH_RECORD* g) { backend.GraphDraw(-2, -3, -2.0f, -3.0f, g, nullptr, 1, 1); }},
        {"stretched",
         [&](GRAPH_RECORD* g) {
             backend.GraphExtendDraw(kAt, kAt, kAt + 10, kAt + 9, float(kAt), float(kAt), float(kAt + 10),
                                     float(kAt + 9), g, nullptr, 1, 1);
         }},
        {"four corners", [&](GRAPH_RECORD* g) { backend.GraphModifyDrawF(l, t, r, t, l, b, r, b, g, nullptr, 1, 0); }},
        {"bent", [&](GRAPH_RECORD* g) { backend.GraphModifyDrawF(l, t, r, t, l, b, r + 2, b, g, nullptr, 1, 0); }},
        {"rotated", [&](GRAPH_RECORD* g) { backend.GraphRotateDraw(8, 8, 8, 8, 1.0, 0.5, g, nullptr, 1, 0, 0, 1); }},
        {"rotated fast",
         [&](GRAPH_RECORD* g) { backend.GraphRotateFastDraw(8, 8, 8, 8, 1.0f, 0.5f, g, nullptr, 1, 0, 0, 0); }},
        {"quad list", [&](GRAPH_RECORD* g) { backend.QuadrangleGraphDrawF(&list, g, nullptr); }},
    };
    const D3D9DeviceState& state = D3D9DeviceStateGet();
    for (TestGraph& g : bare)
        for (const Draw& d : draws) {
            SCOPED_TRACE(std::string(d.name) + (g.block.pieces.size() == 1 ? ", one piece" : ", four pieces"));
            CopySettings();
            D3D9Gfx_VertexBatchFlush(0);
            d.draw(g.Record());
            EXPECT_EQ(state.batch.count, 0);
            EXPECT_EQ(BackBufferRead(), background_);
        }
    CopySettings();
    ASSERT_EQ(backend.GraphDraw(kAt, kAt, float(kAt), float(kAt), bare[0].Record(), nullptr, 1, 1), 0);
    ASSERT_EQ(backend.GraphModifyDrawF(l, t, r, t, l, b, r, b, kept.Record(), nullptr, 1, 0), 0);
    EXPECT_EQ(BackBufferRead(), CopyPicture(opaque_, false)) << "the next graph";

    TestGraph cube(kOnePiece);
    GRAPH_ORIG& orig = cube.block.orig;
    orig.desc[kDescCube] = 1;
    orig.width = orig.height = kImage;
    ASSERT_EQ(D3D9Gfx_GraphOrigTextureCreate(&orig, 0), 0) << folder_.ReadLog();
    IDirect3DBaseTexture9* faces = D3D9Gfx_PieceTextureGet(&orig.pieces[0])->cube;
    ASSERT_NE(faces, nullptr);
    GRAPH_RECORD* record = cube.Record();
    record->orig = &orig;
    record->width = record->height = kImage;
    record->widthF = record->heightF = float(kImage);
    record->drawPieceCount = GraphDrawPiecesFill(&orig, 0, 0, 0, kImage, kImage, 0, 0, float(kImage), float(kImage),
                                                 GraphDrawPiecesGet(record), kGraphDrawPiecesInRecord);
    CopySettings();
    D3D9Gfx_VertexBatchFlush(0);
    ASSERT_EQ(backend.GraphDraw(kAt, kAt, float(kAt), float(kAt), record, nullptr, 1, 1), 0);
    EXPECT_EQ(state.drawTexture, faces);
    EXPECT_EQ(state.blend.stages[0].texture, static_cast<void*>(faces));
    EXPECT_EQ(state.batch.textureMode, 1);
    EXPECT_EQ(state.batch.count, 6);
    D3D9Gfx_VertexBatchFlush(0);
    ASSERT_EQ(D3D9Gfx_GraphOrigTextureRelease(&orig), 0);
    EXPECT_EQ(state.drawTexture, nullptr);
    EXPECT_EQ(state.blend.stages[0].texture, nullptr);
    DrawSettingsGet() = savedSettings;
}

// The model part's deferred draw goes out before the batch takes a graph and before a state
// changes.
TEST_F(D3D9DrawTest, ThePendingModelDrawGoesFirst) {
    static int flushes;
    flushes = 0;
    D3D9Gfx_PendingModelDrawFlushHookSet([] { return ++flushes, 0; });
    Settings(1, imageTexture_, true, false);
    const int afterSettings = flushes;
    EXPECT_GT(afterSettings, 0);
    Quad(0, 0, 2, 0xFFFFFFFFu);
    EXPECT_EQ(flushes, afterSettings + 1);
    D3D9Gfx_PendingModelDrawFlushHookSet(nullptr);
    Quad(0, 0, 2, 0xFFFFFFFFu);
    EXPECT_EQ(flushes, afterSettings + 1);
    D3D9Gfx_PendingModelDrawFlushHookSet(&MV1_PendingDrawFlush);
}

// A render-target graph as the draw screen: what is drawn into it, what is filled into it and
// what is copied into it from the back screen comes back when it is drawn; a graph that is no
// render target is not filled (2).
TEST_F(D3D9DrawTest, RenderTargetGraphsTakeDrawsFillsAndScreenCopies) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    TestGraph target(kOnePiece), plain(kOnePiece);
    target.block.orig.desc[kDescDrawable] = 1;
    GraphMake(&target, opaque_, false);
    GraphMake(&plain, opaque_, false);
    if (HasFatalFailure()) return;
    const GFX_BACKEND& backend = D3D9Gfx_BackendGet();
    // The image drawn as the graph's only content, then the graph on the screen.
    CopySettings();
    ASSERT_EQ(D3D9Gfx_DrawScreenSet(0, target.Record(), nullptr), 0);
    EXPECT_EQ(D3D9DeviceStateGet().drawTexture, nullptr) << "the graph is not drawn with while drawn into";
    Settings(0, opaqueTexture_, false, false);
    Quad(0, 0, kImage, 0xFFFFFFFFu);
    ASSERT_EQ(D3D9Gfx_DrawScreenSet(0, nullptr, target.Record()), 0);
    CopySettings();
    ASSERT_EQ(backend.GraphDraw(kAt, kAt, kAt, kAt, target.Record(), nullptr, 1, 1), 0);
    EXPECT_EQ(BackBufferRead(), CopyPicture(opaque_, false)) << "drawn into";

    ASSERT_EQ(backend.GraphFill(target.Record(), 0x10, 0x80, 0xF0, 255), 0);
    EXPECT_EQ(backend.GraphFill(plain.Record(), 0x10, 0x80, 0xF0, 255), 2);
    CopySettings();
    ASSERT_EQ(backend.GraphDraw(kAt, kAt, kAt, kAt, target.Record(), nullptr, 1, 1), 0);
    EXPECT_EQ(BackBufferRead(), CopyPicture(std::vector<uint32_t>(kImage * kImage, 0xFF1080F0u), false)) << "filled";

    // The screen's top-left corner copied in, then drawn back at (kAt, kAt).
    CopySettings();
    ASSERT_EQ(
        backend.DrawScreenToGraphCopy(target.Record(), nullptr, 0, 0, 0, kScreen, kScreen, 0, 0, kImage, kImage, 0, 0),
        0);
    std::vector<uint32_t> corner;
    for (int i = 0; i < kImage * kImage; ++i) corner.push_back(background_[size_t(i / kImage * kScreen + i % kImage)]);
    CopySettings();
    ASSERT_EQ(backend.GraphDraw(kAt, kAt, kAt, kAt, target.Record(), nullptr, 1, 1), 0);
    EXPECT_EQ(BackBufferRead(), CopyPicture(corner, false)) << "copied from the screen";
    DrawSettingsGet() = savedSettings;
}

// Which compressed images go into a graph as they are: a hardware graph takes its own DXT kind
// (never BC7, which no texture of this back end holds), a software graph decodes every compressed
// kind.
TEST_F(D3D9DrawTest, CompressedImagesAreDecodedUnlessTheTextureTakesThem) {
    TestSupport::OrigBlock block(kOnePiece, 0, 1);
    const D3D9GfxState& g = D3D9GfxStateGet();
    block.orig.formatIndex = -1;
    for (int i = 0; i < kD3D9TextureFormatCount; ++i)
        if (g.textureFormats[i] == D3DFMT_DXT3) block.orig.formatIndex = i;
    if (block.orig.formatIndex < 0) GTEST_SKIP() << "no DXT3 texture kind on this device";
    struct Case {
        int hardware, kind, alphaKind, decode, alphaDecode;
    };
    const Case cases[] = {{1, 3, -1, 0, 0}, {1, 1, 3, 1, 0}, {1, 5, 2, 1, 1}, {1, 0, 6, 0, 1},
                          {1, 7, 3, 1, 0},  {0, 3, 7, 1, 1}, {0, 0, 8, 0, 0}};
    for (const Case& c : cases) {
        block.orig.desc[kDescHardware] = uint8_t(c.hardware);
        int decode = -1, alphaDecode = -1;
        ASSERT_EQ(
            D3D9Gfx_BackendGet().CompressedImageConvertCheck(&block.orig, c.kind, &decode, c.alphaKind, &alphaDecode),
            0);
        EXPECT_EQ(decode, c.decode) << c.hardware << " " << c.kind;
        EXPECT_EQ(alphaDecode, c.alphaDecode) << c.hardware << " " << c.alphaKind;
    }
    block.orig.desc[kDescHardware] = 1;
}

// The preparation for the user's shaders: the draw texture let go, alpha test and blending from
// the draw settings (blend mode 3 as a reverse subtraction where the device has it), and the
// vertex input of 2D vertices or of a user declaration; without a user pixel shader it reports -1.
TEST_F(D3D9DrawTest, ShaderDrawsTakeTheirSettingsAndVertexInput) {
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    struct Case {
        int mode, testMode, testRef, declaration;
        int func, ref, src, dest, op;
    };
    const D3D9BlendModeRow& alpha = D3D9BlendModeTable[1];
    const Case cases[] = {
        {1, -1, 0, -1, D3DCMP_GREATER, 0, alpha.src, alpha.dest, alpha.op},
        {3, D3DCMP_GREATEREQUAL, 40, 0, D3DCMP_GREATEREQUAL, 40, D3DBLEND_SRCALPHA, D3DBLEND_ONE,
         D3DBLENDOP_REVSUBTRACT},
    };
    ASSERT_EQ(D3D9GfxStateGet().blendOp, 1);
    for (const Case& c : cases) {
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.blendMode = c.mode, s.blendParam = 255, s.alphaTestMode = c.testMode, s.alphaTestRef = c.testRef;
        s.stateChanged = 1;
        D3D9Gfx_DrawSettingTextureSet(imageTexture_);
        EXPECT_EQ(D3D9Gfx_ShaderDrawPrepare(0, c.declaration, 1, 1), -1) << c.mode;
        const D3D9DeviceState& state = D3D9DeviceStateGet();
        EXPECT_EQ(state.drawTexture, nullptr);
        EXPECT_EQ(state.blend.alphaTestEnable, 1);
        EXPECT_EQ(state.blend.alphaFunc, c.func);
        EXPECT_EQ(state.blend.alphaRef, c.ref);
        EXPECT_EQ(state.blend.srcBlend, c.src) << c.mode;
        EXPECT_EQ(state.blend.destBlend, c.dest) << c.mode;
        EXPECT_EQ(state.blend.blendOp, c.op) << c.mode;
        if (c.declaration < 0) {
            EXPECT_EQ(state.fvf, DWORD(0x2C4));
        } else {
            EXPECT_EQ(state.vertexDeclaration, D3D9StandardShadersGet().declarations[10 + c.declaration]);
        }
        EXPECT_EQ(state.blendChanged, 1) << "the next plain draw rebuilds its record";
    }
    DrawSettingsGet() = savedSettings;
}

// The maximum-brightness volume is made at start-up where shaders run; one the device refuses is
// logged and left out, and a later attempt makes it.
TEST_F(D3D9DrawTest, TheBrightnessVolumeComesWithTheShaders) {
    ASSERT_EQ(GraphicsStateGet().shadersUsable, 1);
    EXPECT_NE(D3D9GfxStateGet().brightnessVolume, nullptr);
    D3D9Calls().failures["CreateVolumeTexture"] = 1;
    EXPECT_EQ(D3D9Gfx_MaxBrightnessVolumeCreate(), -1);
    EXPECT_EQ(D3D9GfxStateGet().brightnessVolume, nullptr);
    EXPECT_NE(
        folder_.ReadLog().find("RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗"),
        std::string::npos);
    EXPECT_EQ(D3D9Gfx_MaxBrightnessVolumeCreate(), 0);
    EXPECT_NE(D3D9GfxStateGet().brightnessVolume, nullptr);
}

// A multisampled render-target graph takes images and draws through its multisampled target, with
// a depth surface of its own (the screen is not multisampled), and what it holds is resolved into
// its texture when the draw screen changes; a cube-map render target takes an image's six faces.
TEST_F(D3D9DrawTest, MultisampledAndCubeRenderTargetsGetTheirSurfaces) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    TestGraph sampled(kOnePiece), cube(kOnePiece);
    sampled.block.orig.desc[kDescDrawable] = 1;
    sampled.block.orig.desc[kDescMultiSample] = 4;
    GraphMake(&sampled, background_, false);
    if (HasFatalFailure()) return;
    ASSERT_EQ(D3D9GfxStateGet().multisampleCount, 0);
    if (sampled.block.orig.desc[kDescMultiSample] == 0) GTEST_SKIP() << "the device has no multisampled target";
    const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(&sampled.block.pieces[0]);
    ASSERT_NE(t->multisample, nullptr);
    EXPECT_NE(t->depth, nullptr);
    EXPECT_EQ(D3D9Gfx_RenderTargetGraphCheck(sampled.Record()), 0);
    // The image it was given is in the target drawn into: left again without a draw, it shows.
    CopySettings();
    ASSERT_EQ(D3D9Gfx_DrawScreenSet(0, sampled.Record(), nullptr), 0);
    ASSERT_EQ(D3D9Gfx_DrawScreenSet(0, nullptr, sampled.Record()), 0);
    CopySettings();
    ASSERT_EQ(D3D9Gfx_BackendGet().GraphDraw(kAt, kAt, kAt, kAt, sampled.Record(), nullptr, 1, 1), 0);
    EXPECT_EQ(BackBufferRead(),
              CopyPicture(std::vector<uint32_t>(background_.begin(), background_.begin() + kImage * kImage), false));
    CopySettings();
    ASSERT_EQ(D3D9Gfx_DrawScreenSet(0, sampled.Record(), nullptr), 0);
    Settings(0, opaqueTexture_, false, false);
    Quad(0, 0, kImage, 0xFFFFFFFFu);
    ASSERT_EQ(D3D9Gfx_DrawScreenSet(0, nullptr, sampled.Record()), 0);
    CopySettings();
    ASSERT_EQ(D3D9Gfx_BackendGet().GraphDraw(kAt, kAt, kAt, kAt, sampled.Record(), nullptr, 1, 1), 0);
    EXPECT_EQ(BackBufferRead(), CopyPicture(opaque_, false));

    // Six faces of one colour each go into the six faces of a cube map.
    cube.block.orig.desc[kDescDrawable] = 1;
    cube.block.orig.desc[kDescCube] = 1;
    std::vector<uint32_t> faces;
    for (int f = 0; f < 6; ++f) faces.insert(faces.end(), kImage * kImage, 0xFF000000u | uint32_t(f * 40 + 10) << 8);
    BASEIMAGE cubeImage{};
    ColorFormatSetArgb8(&cubeImage.colorFormat);
    cubeImage.width = cubeImage.height = kImage, cubeImage.pitch = kImage * 4;
    cubeImage.pixels = faces.data();
    cubeImage.cubeFaces = 6;
    GraphMake(&cube, opaque_, false, &cubeImage);
    if (HasFatalFailure()) return;
    const D3D9GraphTexture* c = D3D9Gfx_PieceTextureGet(&cube.block.pieces[0]);
    EXPECT_NE(c->cube, nullptr);
    EXPECT_EQ(c->texture, nullptr);
    for (int f = 0; f < 6; ++f) {
        IDirect3DSurface9* face = c->surfaces[f];
        ASSERT_NE(face, nullptr);
        IDirect3DSurface9* memory = nullptr;
        ASSERT_EQ(
            D3D9Api_CreateOffscreenPlainSurface(kImage, kImage, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr),
            S_OK);
        ASSERT_EQ(D3D9Api_GetRenderTargetData(face, memory), S_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + 5 * locked.Pitch);
        EXPECT_EQ(row[3], 0xFF000000u | uint32_t(f * 40 + 10) << 8) << "face " << f;
        memory->UnlockRect();
        memory->Release();
    }
    DrawSettingsGet() = savedSettings;
}

// A DXT1 image goes into a DXT1 texture block by block and draws as its colours; a standard image
// sent after it is refused with its log line and leaves the blocks as they were.
TEST_F(D3D9DrawTest, CompressedImagesGoIntoTexturesOfTheirKindAsTheyAre) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    TestGraph dxt(kOnePiece);
    dxt.block.orig.formatIndex = -1;
    for (int i = 0; i < kD3D9TextureFormatCount; ++i)
        if (D3D9GfxStateGet().textureFormats[i] == D3DFMT_DXT1) dxt.block.orig.formatIndex = i;
    if (dxt.block.orig.formatIndex < 0) GTEST_SKIP() << "no DXT1 texture kind on this device";
    // Four 4 x 4 blocks of one colour each (both end colours alike, every index 0): red, green,
    // blue, white in the order top-left, top-right, bottom-left, bottom-right.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    uint8_t blocks[32] = {};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) blocks[i * 8 + k] = uint8_t(k % 2 ? colours[i] >> 8 : colours[i]);
    BASEIMAGE image{};
    image.colorFormat.formatType = 1;
    image.width = image.height = kImage, image.pitch = kImage * 2;
    image.pixels = blocks;
    GraphMake(&dxt, opaque_, false, &image);
    if (HasFatalFailure()) return;
    const uint32_t argb[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    std::vector<uint32_t> decoded;
    for (int y = 0; y < kImage; ++y)
        for (int x = 0; x < kImage; ++x) decoded.push_back(argb[(y / 4) * 2 + x / 4]);
    for (const bool refused : {false, true}) {
        if (refused) {
            const GRAPH_ORIG_PIECE& p = dxt.block.pieces[0];
            BASEIMAGE plain{};
            ColorFormatSetArgb8(&plain.colorFormat);
            plain.width = plain.height = kImage, plain.pitch = kImage * 4;
            plain.pixels = opaque_.data();
            ASSERT_EQ(D3D9Gfx_PieceImageBlt(&dxt.block.orig, p, {0, 0, kImage, kImage}, {0, 0, kImage, kImage}, &plain,
                                            nullptr, 0, 0),
                      0);
            EXPECT_NE(
                folder_.ReadLog().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"),
                std::string::npos);
        }
        CopySettings();
        ASSERT_EQ(D3D9Gfx_BackendGet().GraphDraw(kAt, kAt, kAt, kAt, dxt.Record(), nullptr, 1, 1), 0);
        EXPECT_EQ(BackBufferRead(), CopyPicture(decoded, false)) << (refused ? "after the refusal" : "");
    }
    DrawSettingsGet() = savedSettings;
}

// A piece that an image fills whole goes over in one UpdateTexture from a pooled texture; pieces
// with a repeated column or row go level by level through pooled surfaces.
TEST_F(D3D9DrawTest, WholePiecesGoOverInOneTextureUpdate) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    struct AsyncEnd {
        ~AsyncEnd() { AsyncLoadTerm(); }
    } asyncEnd;
    TestGraph whole(kOnePiece), cut(kFourPieces);
    D3D9Calls().calls.clear();
    GraphMake(&whole, opaque_, false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(D3D9Calls().Count("UpdateTexture"), 1);
    EXPECT_EQ(D3D9Calls().Count("UpdateSurface"), 0);
    D3D9Calls().calls.clear();
    GraphMake(&cut, opaque_, false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(D3D9Calls().Count("UpdateTexture"), 0);
    EXPECT_GT(D3D9Calls().Count("UpdateSurface"), 4);
}

}  // namespace d3d9_draw_test
#endif
